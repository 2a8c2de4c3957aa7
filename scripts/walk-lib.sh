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

# Options, tools and a screen of the walk's own, the guide's size (1600x1000):
# the keys go to this program only. The walk runs again inside xvfb-run.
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
  for tool in xdotool xvfb-run ffprobe python3; do
    command -v "$tool" >/dev/null || { echo "$WALK-check: $tool is missing (scripts/setup)" >&2; exit 2; }
  done
  if [ -z "${MORVEXA_WALK_SCREEN:-}" ]; then
    local args=()
    [ -n "$PICTURES" ] && args=(--pictures "$PICTURES")
    exec env MORVEXA_WALK_SCREEN=1 xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" "$0" "${args[@]}"
  fi
  STARTED=$(date +%s)
  home="$(mktemp -d "${TMPDIR:-/tmp}/morvexa-$WALK-check.XXXXXX")"
  mkdir -p "$home/run" "$home/shots"
  chmod 700 "$home/run"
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

# The cameras' live pictures, 4:3 and at least 300 pixels wide, in VIDEOS
# ("x y w h" each, left to right and top to bottom); true once there are $1.
VIDEOS=()
live_pictures() {
  mapfile -t VIDEOS < <(look pictures --min-width 300 | awk '{ if ($3 * 3 > $4 * 4 - 12 && $3 * 3 < $4 * 4 + 12) print }')
  [ ${#VIDEOS[@]} -ge "$1" ]
}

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
