# The walks through the guides (scripts/first-session-check and the demos'
# checks beside it) share this: the built program started as scripts/run
# starts it for a new user (a fresh home folder, a demo's devices file), on
# an X server of the walk's own, driven only from outside with X input
# (xdotool) and judged by what a user can see and find: the screen (through
# tools/screen_look), the window names and the files.
#
# A walk sets WALK (its name, as in "scripts/WALK-check") and WALK_TITLE
# (what its report calls it), sources this file and calls
#   walk_begin "$@"          its options (--pictures DIR), tools, own screen
#   walk_start DEVICES-FILE  the program as a new user starts it
# and then its steps with the helpers below; it ends with walk_end.
#
# MORVEXA_BUILD_DIR names the build (default build/); the program and
# screen_look must be built. The exit status is 0 when every check passed;
# the home folder of a failed run is kept and named.

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${MORVEXA_BUILD_DIR:-$ROOT/build}"
PROGRAM="$BUILD_DIR/bin/morvexa"
LOOK_TOOL="$BUILD_DIR/bin/screen_look"
PICTURES=""

# The walk again on an X server of its own, the guide's size (1600x1000).
# The server picks a free display number itself and says it once it is
# ready: walks started at once (as ctest starts them) never take the same
# number, as xvfb-run -a can let them, whose loser cannot connect.
walk_own_screen() {
  local number_file xserver number rc=0 i
  number_file="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
  xserver=$!
  for i in $(seq 1 300); do
    [ -s "$number_file" ] && break
    kill -0 "$xserver" 2>/dev/null || break
    sleep 0.1
  done
  number="$(tr -dc 0-9 <"$number_file")"
  rm -f "$number_file"
  if [ -z "$number" ]; then
    echo "$WALK-check: the X server of the walk did not start" >&2
    kill "$xserver" 2>/dev/null || true
    exit 2
  fi
  trap 'kill "$xserver" 2>/dev/null || true' EXIT
  env DISPLAY=":$number" MORVEXA_WALK_SCREEN=1 "$0" "$@" || rc=$?
  kill "$xserver" 2>/dev/null || true
  wait "$xserver" 2>/dev/null || true
  trap - EXIT
  exit "$rc"
}

# Options, tools and a screen of the walk's own, the guide's size (1600x1000):
# the keys go to this program only. The walk runs again on it.
walk_begin() {
  while [ $# -gt 0 ]; do
    case "$1" in
      --pictures) PICTURES="$(mkdir -p "$2" && cd "$2" && pwd)"; shift 2 ;;
      *) echo "usage: scripts/$WALK-check [--pictures DIR]" >&2; exit 2 ;;
    esac
  done
  local tool
  for tool in "$PROGRAM" "$LOOK_TOOL"; do
    [ -x "$tool" ] || { echo "$WALK-check: $tool is not built (scripts/build)" >&2; exit 2; }
  done
  for tool in xdotool Xvfb ffprobe python3; do
    command -v "$tool" >/dev/null || { echo "$WALK-check: $tool is missing (scripts/setup)" >&2; exit 2; }
  done
  if [ -z "${MORVEXA_WALK_SCREEN:-}" ]; then
    local args=()
    [ -n "$PICTURES" ] && args=(--pictures "$PICTURES")
    walk_own_screen "${args[@]}"
  fi
  STARTED=$(date +%s)
  home="$(mktemp -d "${TMPDIR:-/tmp}/morvexa-$WALK-check.XXXXXX")"
  mkdir -p "$home/run" "$home/shots"
  chmod 700 "$home/run"
  # What the walk says is kept with its home folder as well (a test run that
  # keeps no output leaves it there), and a command that ends the walk
  # unexpectedly names itself and its line.
  exec > >(tee -a "$home/walk.log") 2>&1
  set -E
  trap 'say "ended by line $LINENO of ${BASH_SOURCE[0]##*/}: $BASH_COMMAND"' ERR
  trap walk_finish EXIT
}

FAILURES=()
FIGURES=()
program_pid=""
walk_finish() {
  local status=$?
  if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then
    kill -TERM "$program_pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.2; done
    kill -KILL "$program_pid" 2>/dev/null || true
  fi
  if [ "$status" -eq 0 ]; then rm -rf "$home"; else echo "$WALK-check: kept $home" >&2; fi
}

say() { printf '[%4ds] %s\n' "$(($(date +%s) - STARTED))" "$*"; }
# A check that failed: the walk goes on where it can.
miss() {
  FAILURES+=("$*")
  say "FAILED: $*"
  shot "failed-${#FAILURES[@]}"
}
# A step that failed: the walk cannot go on.
stop() {
  miss "$*"
  # What else is open: a message box the step did not expect names itself.
  say "windows shown: $(xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | sort -u | paste -sd '|')"
  report
  exit 1
}
report() {
  say "figures:"
  for f in "${FIGURES[@]}"; do echo "  $f"; done
  if [ ${#FAILURES[@]} -eq 0 ]; then
    say "$WALK_TITLE: every check passed"
  else
    say "$WALK_TITLE: ${#FAILURES[@]} check(s) failed:"
    for f in "${FAILURES[@]}"; do echo "  - $f"; done
  fi
}
figure() { FIGURES+=("$*"); say "$*"; }
look() { XDG_RUNTIME_DIR="$home/run" "$LOOK_TOOL" "$@" 2>/dev/null; }
# A picture of the whole screen, in the home folder (a failed run's record)
# and, for the guide's steps, in --pictures.
shot() {
  xdotool mousemove 1590 990
  sleep 0.4
  look shot "$home/shots/$1.png" || true
  if [ -n "$PICTURES" ] && [[ "$1" != failed-* ]]; then cp "$home/shots/$1.png" "$PICTURES/$1.png"; fi
}
# Runs "$@" until it succeeds, at most $1 seconds.
within() {
  local seconds=$1
  shift
  local until=$(($(date +%s) + seconds))
  while ! "$@"; do
    [ "$(date +%s)" -lt "$until" ] || return 1
    sleep 0.3
  done
}
# The first place of a look ("x y"), within 20 s.
AT=""
first_of() { AT="$(look "$@" | head -1 | cut -d' ' -f1,2)"; [ -n "$AT" ]; }
find_on_screen() { within 20 first_of "$@"; }
click_at() { xdotool mousemove $1 $2 click 1; sleep 0.5; }
click() {
  local what="$1"
  shift
  find_on_screen "$@" || stop "$what is not on the screen"
  click_at $AT
}
drag() {
  xdotool mousemove "$1" "$2" mousedown 1
  for k in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove $(($1 + ($3 - $1) * k / 10)) $(($2 + ($4 - $2) * k / 10))
    sleep 0.05
  done
  xdotool mouseup 1
  sleep 1
}
window_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
MAIN=""
# Keys to the main window: a menu through its letters as the menus underline
# them.
keys() {
  xdotool windowfocus --sync "$MAIN" 2>/dev/null || true
  for k in "$@"; do
    xdotool key --clearmodifiers "$k"
    sleep 0.5
  done
}
# The grids' text size and the video edit pane's counter font.
GRID=(--px 13)
COUNTER=(--font Arial --pt 15)

# The program started as scripts/run starts it on the devices file $1: a
# fresh home (no profile, no devices.ini in the configuration folder),
# nothing else of ours set; until its main window shows.
walk_start() {
  say "home $home"
  local ours unset_args=() v
  mapfile -t ours < <(env | sed -n 's/^\(MORVEXA_[A-Za-z0-9_]*\)=.*/\1/p')
  for v in "${ours[@]}" XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME QT_QPA_PLATFORM; do
    unset_args+=(-u "$v")
  done
  env "${unset_args[@]}" HOME="$home" XDG_RUNTIME_DIR="$home/run" MORVEXA_DEVICES="$1" GOMP_SPINCOUNT=10000 \
    "$PROGRAM" >"$home/program.log" 2>&1 &
  program_pid=$!
  within 90 eval 'MAIN="$(window_named "^Morvexa with Tracking")"; [ -n "$MAIN" ]' || stop "no main window"
  WINDOW_AT=$(date +%s)
  say "window up"
}

# The program ended as at the desktop's log-out and started again on the
# devices file $1, the same user in the same home (its profile and files).
walk_restart() {
  kill -TERM "$program_pid" 2>/dev/null || true
  within 60 eval '! kill -0 "$program_pid" 2>/dev/null' || stop "the program did not end at SIGTERM"
  program_pid=""
  walk_start "$1"
}

# A command of a menu by its text: the menu opened by its letter (alt+$1),
# the command clicked ($2).
menu_command() {
  keys "alt+$1"
  click "$2 in the menu" text "$2" --in 0,20,500,600
}

# The cameras' live pictures, 4:3 and at least 300 pixels wide, in VIDEOS
# ("x y w h" each, left to right); true once there are $1. With $2
# "--dark", the pictures of a dark arena (the LED and marker demos), found
# by their arena: a disc of 0.92 of the frame's height in its middle (the
# darkness round it shows black, as the view round a picture does).
VIDEOS=()
live_pictures() {
  if [ "${2:-}" = --dark ]; then
    mapfile -t VIDEOS < <(look pictures --min-width 200 --dark |
      awk '{ if ($3 > $4 * 0.9 && $3 < $4 * 1.1) { h = $4 / 0.92; w = h * 4 / 3
             printf "%d %d %d %d\n", $1 + $3 / 2 - w / 2, $2 + $4 / 2 - h / 2, w, h } }' | sort -n -k1,1)
  else
    mapfile -t VIDEOS < <(look pictures --min-width 300 |
      awk '{ if ($3 * 3 > $4 * 4 - 12 && $3 * 3 < $4 * 4 + 12) print }' | sort -n -k1,1)
  fi
  [ ${#VIDEOS[@]} -ge "$1" ]
}

# More than $3 pixels near the colour $1 (R,G,B) in the part $2 of the
# screen (X,Y,W,H): a tracker's marks, a track.
coloured() { [ "$(look count "$1" --tolerance 60 --in "$2")" -gt "$3" ]; }

# Adds the experiment $1 as the guide has it (View > Experiments, "Add Exper",
# the name typed, Enter); its folder in EXPERIMENT_FOLDER. $2, when given,
# is the picture taken with the dialog open.
add_experiment() {
  local name="$1" ey dialog
  keys alt+v x
  find_on_screen text Experiments --in 0,45,600,40 || stop "no Experiments pane"
  read -r _ ey <<<"$AT"
  click '"Add Exper"' icon list-add --in 0,$((ey + 10)),40,300
  within 20 eval 'dialog="$(window_named "^Add New Experiment$")"; [ -n "$dialog" ]' || stop "no Add New Experiment dialog"
  xdotool windowfocus --sync "$dialog" 2>/dev/null || true
  xdotool type --delay 40 "$name"
  [ -z "${2:-}" ] || shot "$2"
  xdotool key Return
  EXPERIMENT_FOLDER="$home/ZorvanData/$name"
  within 20 test -f "$EXPERIMENT_FOLDER/$name.tvxf" || stop "the experiment folder $EXPERIMENT_FOLDER was not made"
  within 10 eval '[ -z "$(window_named "^Add New Experiment$")" ]' || stop "the dialog stayed open"
  sleep 1
}

# The two videos' places (from VIDEOS): V1X V1Y V1W V1H, V2X V2Y V2W V2H,
# and a point of the first camera's frame (640x480) on the screen.
video_places() {
  read -r V1X V1Y V1W V1H <<<"${VIDEOS[0]}"
  read -r V2X V2Y V2W V2H <<<"${VIDEOS[1]}"
}
frame_x() { echo $((V1X + $1 * V1W / 640)); }
frame_y() { echo $((V1Y + $1 * V1H / 480)); }

# Tracker > Object Contour: the tracker's yellow box round the animal on
# both videos.
track_object_contour() {
  keys alt+r o
  both_tracked() {
    [ "$(look count 255,255,0 --tolerance 40 --in "$V1X,$V1Y,$V1W,$V1H")" -gt 40 ] &&
      [ "$(look count 255,255,0 --tolerance 40 --in "$V2X,$V2Y,$V2W,$V2H")" -gt 40 ]
  }
  within 30 both_tracked || miss "Object Contour: the animal is not tracked on both cameras"
}

# A pressed Rectangle button: fewer pixels of the toolbar's own colour round
# its image than round the Ellipse button's beside it.
rectangle_pressed() {
  local qx qy background plain_rect plain_ellipse
  xdotool mousemove 1590 990
  sleep 0.5
  read -r qx qy <<<"$RECTANGLE"
  background="$(look pixel $((qx - 30)) $((qy - 10)) | tr ' ' ',')"
  plain_rect="$(look count "$background" --tolerance 3 --in "$((qx - 11)),$((qy - 11)),22,22")"
  plain_ellipse="$(look count "$background" --tolerance 3 --in "$((qx - 36)),$((qy - 11)),22,22")"
  say "Rectangle button: $plain_rect plain pixels round it, $plain_ellipse round Ellipse"
  [ "$((plain_ellipse - plain_rect))" -ge 40 ]
}
# The arena's and the zone's outlines, as they show over a bright floor (a
# walk over a dark one sets its own).
ARENA_COLOUR="${ARENA_COLOUR:-255,128,128}"
ZONE_COLOUR="${ZONE_COLOUR:-235,178,227}"
arena_on() { [ "$(look count "$ARENA_COLOUR" --tolerance 24 --in "$1")" -gt 1500 ]; }
zone_on() { [ "$(look count "$ZONE_COLOUR" --tolerance 20 --in "$1")" -gt 300 ]; }

# The arena as the guides draw it (View > Source 1 > Scene, "Add arena", its
# row, Rectangle, a drag over the first video's frame from (40, 20) to
# (600, 460)), seen on both videos.
draw_arena() {
  keys alt+v 1 n
  find_on_screen text "Scenes 1" || stop "no Scenes 1 pane"
  read -r sx sy <<<"$AT"
  SCENE_BAR="$((sx - 60)),$((sy + 15)),560,28"
  SCENE_ROWS="$((sx - 60)),$((sy + 40)),560,200"
  # The Add buttons, left to right: arena, static zone, dynamic zone (greyed
  # until there is an arena).
  find_on_screen icon list-add --badge --in "$SCENE_BAR" || stop "the Scenes 1 toolbar has no Add arena button"
  read -r add_x add_y <<<"$(look icon list-add --badge --in "$SCENE_BAR" | sort -n -k1 | head -1 | cut -d" " -f1,2)"
  click_at $add_x $add_y
  click 'the Arena row' text Arena --bold --in "$SCENE_ROWS"
  find_on_screen icon draw-rectangle --in "$SCENE_BAR" || stop "no Rectangle button"
  RECTANGLE="$AT"
  click_at $RECTANGLE
  rectangle_pressed || miss "the Rectangle button does not look pressed once clicked"
  drag "$(frame_x 40)" "$(frame_y 20)" "$(frame_x 600)" "$(frame_y 460)"
  within 10 arena_on "$V1X,$V1Y,$V1W,$V1H" || miss "the arena is not drawn on the first video"
  within 10 arena_on "$V2X,$V2Y,$V2W,$V2H" || miss "the arena is not carried to the second camera"
}

# After draw_arena, the static zone ZS1.1 as the guides draw it ("Add static
# zone", its Shapes row, Rectangle again, a drag over the frame from
# (220, 140) to (420, 340)), seen on both videos.
draw_zone() {
  within 10 eval 'look icon list-add --badge --in "$((add_x + 13)),$((add_y - 12)),24,24" >/dev/null' ||
    miss "Add static zone stays greyed once the arena is drawn"
  click_at $((add_x + 25)) $add_y
  find_on_screen text "Zone ZS1.1" --bold --in "$SCENE_ROWS" || stop "Add static zone made no Zone ZS1.1"
  # Its Shapes row, below the zone's other rows.
  shapes_row() {
    local zone_y
    zone_y="$(look text "Zone ZS1.1" --bold --in "$SCENE_ROWS" | head -1 | cut -d' ' -f2)"
    [ -n "$zone_y" ] || return 1
    AT="$(look text Shapes --in "$SCENE_ROWS" | awk -v z="$zone_y" '$2 > z { print $1, $2; exit }')"
    [ -n "$AT" ]
  }
  for _ in 1 2 3 4 5 6; do
    shapes_row && break
    xdotool mousemove $((sx + 100)) $((sy + 150)) click 5
    sleep 0.5
  done
  shapes_row || stop "no Shapes row of Zone ZS1.1"
  click_at $AT
  # The arena's rectangle ended its tool: Rectangle chosen again, pressed.
  rectangle_pressed && miss "the Rectangle tool stayed chosen after the arena's rectangle was drawn"
  click_at $RECTANGLE
  rectangle_pressed || miss "the Rectangle button does not look pressed once clicked for the zone"
  drag "$(frame_x 220)" "$(frame_y 140)" "$(frame_x 420)" "$(frame_y 340)"
  within 10 zone_on "$V1X,$V1Y,$V1W,$V1H" || miss "the zone is not drawn on the first video"
  within 10 zone_on "$V2X,$V2Y,$V2W,$V2H" || miss "the zone is not carried to the second camera"
  arena_on "$V1X,$V1Y,$V1W,$V1H" || miss "the arena left the first video when the zone was drawn"
}

# A zone event of the zone ZS1.1 as the guides add it (View > Source 1 >
# Tracking Events, "Add Event", the zone chosen from its Zone row's list):
# Target Zone, Condition Present in Zone. EVENT_ROWS is where its rows are.
add_zone_event() {
  keys alt+v 1 e
  find_on_screen text "Events 1" || stop "no Events 1 pane"
  read -r tx ty <<<"$AT"
  EVENT_ROWS="$((tx - 60)),$((ty + 40)),560,200"
  click '"Add Event"' icon list-add --in "$((tx - 60)),$((ty + 15)),560,28"
  find_on_screen text Target --in "$EVENT_ROWS" || stop "the new event has no Target row"
  read -r _ target_y <<<"$AT"
  # The Target, Zone and Condition rows' values: Zone and Present in Zone are
  # the new event's, the zone is chosen from the list.
  find_on_screen text Zone --in "$((tx - 60)),$((target_y - 10)),560,20" || miss "the event's Target is not Zone"
  value_x="$(look text Zone --in "$((tx - 60)),$((target_y - 10)),560,20" | sort -n -k1 | tail -1 | cut -d' ' -f1)"
  local zone_y=$((target_y + 20))
  click_at "$((value_x + 60))" "$zone_y"
  click_at "$((value_x + 60))" "$zone_y"
  click 'the zone ZS1.1 in the list' text 'ZS1.1 "Zone 1.1"' --in "$((tx - 60)),$((zone_y - 10)),560,120"
  find_on_screen text 'ZS1.1 "Zone 1.1"' --in "$((tx - 60)),$((zone_y - 10)),560,20" || miss "the event's Zone is not ZS1.1"
  find_on_screen text "Present in Zone" --in "$EVENT_ROWS" || miss "the event's Condition is not Present in Zone"
}

# After add_zone_event, the value of the event's row $1 clicked open and $2
# chosen from its list; $3, when given, the picture taken with the list open.
choose_event_value() {
  local row_y choice
  find_on_screen text "$1" --in "$EVENT_ROWS" || stop "the event has no $1 row"
  read -r _ row_y <<<"$AT"
  click_at "$((value_x + 60))" "$row_y"
  click_at "$((value_x + 60))" "$row_y"
  find_on_screen text "$2" --in "$((tx - 60)),$((row_y - 10)),560,320" || stop "$2 is not in the $1 list"
  choice="$AT"
  [ -z "${3:-}" ] || shot "$3"
  click_at $choice
  find_on_screen text "$2" --in "$((tx - 60)),$((row_y - 10)),560,20" || miss "the event's $1 is not $2"
}

# Tracker > LED; true once the Tracking 1 pane shows its LEDs with none
# ticked (PANE: where its rows are).
led_mode() {
  keys alt+r l
  find_on_screen text "LED Properties (Active Objects: 0)" --bold --in 450,400,1150,600 || return 1
  read -r px py <<<"$AT"
  PANE="$((px - 120)),$((py - 10)),560,240"
}
# After led_mode, LED 1, LED 2 and LED 3 ticked in "LED Colors" (each row's
# check box stands at the start of the value column, where the Threshold
# row's value begins), the pane then counting three.
tick_leds() {
  local threshold_y value_x row_y led
  find_on_screen text Threshold --in "$PANE" || stop "no Threshold row in the tracking pane"
  read -r _ threshold_y <<<"$AT"
  find_on_screen text 130 --in "$((px - 120)),$((threshold_y - 10)),560,20" || stop "the Threshold row does not show 130"
  read -r value_x _ <<<"$AT"
  for led in 1 2 3; do
    find_on_screen text "LED $led" --in "$PANE" || stop "no LED $led row"
    read -r _ row_y <<<"$(look text "LED $led" --in "$PANE" | sort -n -k2 | tail -1 | cut -d' ' -f1,2)"
    click_at "$((value_x - 8))" "$row_y"
  done
  find_on_screen text "LED Properties (Active Objects: 3)" --bold --in "$PANE" ||
    miss "three LEDs ticked: the tracking pane does not show \"LED Properties (Active Objects: 3)\""
}

# Record on the DVR toolbar, until the first recording shows in the folder
# $1 (RECORDING_FROM: the clock's second then, RECORD_CLICKED and
# RECORD_SEEN: the monotonic clock's seconds, which the simulated cameras'
# scenes run on, at the click and when the recording showed). A numbered
# recording's File Name Options are confirmed as proposed (OK).
recording_shows() {
  local dialog
  dialog="$(window_named "^File Name Options$")"
  if [ -n "$dialog" ]; then
    xdotool windowfocus --sync "$dialog" 2>/dev/null || true
    xdotool key Return
    sleep 0.5
  fi
  ls "$1"/*.AVI >/dev/null 2>&1
}
start_recording() {
  local folder="$1" free_kib
  # The program keeps 10 GiB of the recording volume free and refuses to
  # start (C162) below that: a full machine is named as such, not as a fault
  # of Record.
  free_kib="$(df -Pk "$folder" | awk 'NR == 2 { print $4 }')"
  [ "$free_kib" -gt $((10 * 1024 * 1024 + 512 * 1024)) ] ||
    stop "the recording volume has $((free_kib / 1024)) MiB free; the program keeps 10 GiB free and refuses to record (C162)"
  find_on_screen icon media-record --in 0,22,1600,30 || stop "no Record on the DVR toolbar"
  local record_at="$AT"
  say "Record"
  RECORD_CLICKED="$(monotonic_now)"
  click_at $record_at
  within 30 recording_shows "$folder" || stop "Record made no recording in $folder"
  RECORD_SEEN="$(monotonic_now)"
  recording_from=$(date +%s)
}
monotonic_now() { python3 -c 'import time; print("%.3f" % time.monotonic())'; }
seconds_plus() { awk -v t="$1" -v d="$2" 'BEGIN { printf "%.3f", t + d }'; }
# Stop on the DVR toolbar.
stop_recording() {
  find_on_screen icon media-playback-stop --in 0,22,1600,30 || stop "no Stop on the DVR toolbar"
  click_at $AT
  say "Stop"
}
# The folder $1 holds $2 track files with their records counted (the count
# is written when the recording ends).
sessions_written() {
  local n=0 f
  for f in "$1"/*.tvtk; do [ -f "$f" ] && [ "$(od -An -tu4 -j4 -N4 "$f" | tr -d ' ')" -gt 0 ] && n=$((n + 1)); done
  [ "$n" -eq "$2" ]
}

# The Event Statistics pane's rows (STATS, the part of the screen they are in).
event_statistics() {
  find_on_screen text "Event Statistics" || return 1
  read -r esx esy <<<"$AT"
  STATS="$((esx - 60)),$((esy + 10)),580,150"
}
# The Event Statistics pane's Count column (event_statistics first), top to
# bottom, in COUNTS; true when two rows or more are read.
COUNTS=()
read_event_counts() {
  local cx cy
  first_of text Count --bold "${GRID[@]}" --min 0.85 --in "$STATS" || return 1
  read -r cx cy <<<"$AT"
  mapfile -t COUNTS < <(look read 9 99 999 "${GRID[@]}" --min 0.85 --in "$((cx - 25)),$((cy + 10)),50,80" |
    sort -n -k2 | awk '{ print $4 }')
  [ ${#COUNTS[@]} -ge 2 ]
}

# The program ends as at the desktop's log-out; the report, and the exit
# status of the walk.
walk_end() {
  kill -TERM "$program_pid" 2>/dev/null || true
  within 60 eval '! kill -0 "$program_pid" 2>/dev/null' || miss "the program did not end at SIGTERM"
  program_pid=""
  figure "run time $(($(date +%s) - STARTED)) s"
  report
  [ ${#FAILURES[@]} -eq 0 ]
}
