# Judges a 3-D calibration file and the 3-D coordinates reconstructed with
# it against the simulated room they were made in, for the walk through
# docs/3d-tracking.md (scripts/3d-tracking-check).
#
#   python3 walk-3d-fit.py KCF-FILE BOARD-FILE [DV3-FILE PATH-FILE FROM TO]
#
# KCF-FILE: the calibration. BOARD-FILE: tools/sim_scene_path's board lines
# of the first camera of the board demo (its world-to-camera pose, the
# board's positions). The calibration is judged by each camera's
# reprojection error (below 0.5 px, the limit under which the calibration
# takes a board's corners) and its lens against the demo's, and the
# reconstruction's frame is found: the board as the reference snapshot saw
# it, one of the board's positions (or that position turned half round,
# when the corners were found from the board's other end).
#
# DV3-FILE: the coordinates (frame, time, then x y z valid of each LED);
# PATH-FILE: tools/sim_scene_path's lines of the LED demo's first camera,
# the LEDs' world positions (mm) last; FROM, TO: the monotonic clock's
# seconds round the click on Record, between which the scene time of the
# file's first line (its own time plus an offset) is searched. Each LED's
# 3-D position is then compared with where the room had it, in the
# reconstruction's frame (its x the board's columns, y its rows).
#
# Prints "FIGURE text" and "MISS text" lines for the walk.
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from walk_fit import ScenePath, fit_offset, mean  # noqa: E402

LENS = (800.0, 800.0, 320.0, 240.0)  # fx fy cx cy of the demo's cameras
# With a DV3 file the calibration was judged before: only its misses again.
quiet = len(sys.argv) >= 7


def say(kind, text, calibration=False):
    if not (kind == 'FIGURE' and calibration and quiet):
        print(f'{kind} {text}')


def matmul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(len(b))) for j in range(len(b[0]))] for i in range(len(a))]


def pose44(m12):
    return [m12[0:4], m12[4:8], m12[8:12], [0.0, 0.0, 0.0, 1.0]]


def inverse44(m):
    r = [[m[j][i] for j in range(3)] for i in range(3)]
    t = [-sum(r[i][k] * m[k][3] for k in range(3)) for i in range(3)]
    return [r[0] + [t[0]], r[1] + [t[1]], r[2] + [t[2]], [0.0, 0.0, 0.0, 1.0]]


def apply(m, p):
    return [sum(m[i][k] * p[k] for k in range(3)) + m[i][3] for i in range(3)]


def rodrigues(v):
    theta = math.sqrt(sum(x * x for x in v))
    if theta < 1e-12:
        return [[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]]
    k = [x / theta for x in v]
    c, s, w = math.cos(theta), math.sin(theta), 1 - math.cos(theta)
    return [[c + k[0] * k[0] * w, k[0] * k[1] * w - k[2] * s, k[0] * k[2] * w + k[1] * s],
            [k[1] * k[0] * w + k[2] * s, c + k[1] * k[1] * w, k[1] * k[2] * w - k[0] * s],
            [k[2] * k[0] * w - k[1] * s, k[2] * k[1] * w + k[0] * s, c + k[2] * k[2] * w]]


def rotation_angle(a, b):
    # The angle of a^T b, degrees.
    tr = sum(a[k][i] * b[k][i] for i in range(3) for k in range(3))
    return math.degrees(math.acos(max(-1.0, min(1.0, (tr - 1) / 2))))


# ---------------------------------------------------------------- the KCF
data = open(sys.argv[1], 'rb').read()
if not data.startswith(b'Zorvan calibration file 3D'):
    say('MISS', f'{sys.argv[1]} is not a 3-D calibration file')
    sys.exit(0)
at, snapshots, square, cams = 26, 10, 24.88, {}
while at + 4 <= len(data):
    tag = struct.unpack_from('<i', data, at)[0]
    at += 4
    if tag == 1070:
        _, _, square, snapshots = struct.unpack_from('<iifi', data, at)
        at += 31
    elif tag == 1067:
        at += 4
    elif tag == 1068:
        at += 5
    elif tag == 1069:
        at += 4 + 8 * struct.unpack_from('<i', data, at)[0]
    elif tag == 1056:
        c = struct.unpack_from('<i', data, at)[0]
        cams.setdefault(c, {})['K'] = struct.unpack_from('<9d', data, at + 4)
        cams[c]['dist'] = struct.unpack_from('<4d', data, at + 76)
        at += 108
    elif tag == 1057:
        c = struct.unpack_from('<i', data, at)[0]
        cams.setdefault(c, {})['first'] = struct.unpack_from('<6d', data, at + 4)
        at += 4 + (snapshots + 1) * 48
    elif tag == 1058:
        c, first, average = struct.unpack_from('<idd', data, at)
        cams.setdefault(c, {})['error'] = average
        at += 20
    elif tag == 1059:
        cams.setdefault('pairs', []).append(struct.unpack_from('<i', data, at)[0])
        at += 76
    elif tag == 1064:
        at += 4 + struct.unpack_from('<i', data, at)[0]
    else:
        say('MISS', f'{sys.argv[1]}: an unknown record {tag} at byte {at - 4}')
        break
for c in (0, 1):
    cam = cams.get(c, {})
    if 'error' not in cam or 'K' not in cam:
        say('MISS', f'the calibration file holds no results of camera {c + 1}')
        continue
    K = cam['K']
    say('FIGURE', f'camera {c + 1}: reprojection error {cam["error"]:.3f} px; focal length {K[0]:.1f} x {K[4]:.1f} px, '
        f'centre ({K[2]:.1f}, {K[5]:.1f}), k1 {cam["dist"][0]:.3f} (the demo\'s lens: 800, (320, 240), -0.1)', True)
    if not cam['error'] < 0.5:
        say('MISS', f'camera {c + 1}: the reprojection error {cam["error"]:.3f} px is not below 0.5 px')
    if abs(K[0] - LENS[0]) > 8 or abs(K[4] - LENS[1]) > 8 or abs(K[2] - LENS[2]) > 6 or abs(K[5] - LENS[3]) > 6:
        say('MISS', f'camera {c + 1}: the lens found is not the demo\'s')
say('FIGURE', f'camera pairs calibrated: {len(cams.get("pairs", []))}', True)

# ------------------------------------------------ the reconstruction frame
camera, positions = None, []
for line in open(sys.argv[2]):
    v = line.split()
    if v and v[0] == 'camera':
        camera = pose44([float(x) for x in v[1:13]])
    elif v and v[0] == 'position':
        positions.append(pose44([float(x) for x in v[2:14]]))
first = cams.get(0, {}).get('first')
if camera is None or not positions or first is None:
    say('MISS', 'the board positions or the reference view are missing')
    sys.exit(0)
R = rodrigues(first[0:3])
t = first[3:6]
# The board turned half round about its middle ((cornersY - 1) / 2 and
# (cornersX - 1) / 2 squares: 1.5 and 3).
half = [[-1.0, 0.0, 0.0, 3 * square], [0.0, -1.0, 0.0, 6 * square], [0.0, 0.0, 1.0, 0.0], [0.0, 0.0, 0.0, 1.0]]
best = None
for k, board in enumerate(positions):
    for turned in (False, True):
        b = matmul(board, half) if turned else board
        m = matmul(camera, b)
        moved = math.dist([m[i][3] for i in range(3)], t)
        angle = rotation_angle([row[0:3] for row in m[0:3]], R)
        if best is None or moved + angle < best[0]:
            best = (moved + angle, k, turned, moved, angle, b)
_, k, turned, moved, angle, reference = best
say('FIGURE', f'the reference snapshot saw the board at its position {k}{" turned half round" if turned else ""} '
    f'(within {moved:.1f} mm and {angle:.2f} degrees)', True)
if moved > 5 or angle > 1:
    say('MISS', f'the reference view ({moved:.1f} mm, {angle:.2f} degrees from the nearest board position) '
        'is not where the board was')
if len(sys.argv) < 7:
    sys.exit(0)

# ------------------------------------------------------------ the DV3 file
dv3, path_file, t_from, t_to = sys.argv[3], sys.argv[4], float(sys.argv[5]), float(sys.argv[6])
to_board = inverse44(reference)
frames = []
for line in open(dv3):
    v = line.strip().split(',')
    if len(v) < 2 + 4 * 3:
        continue
    frames.append((float(v[1]), [(float(v[2 + 4 * j]), float(v[3 + 4 * j]), float(v[4 + 4 * j]), v[5 + 4 * j] == '1')
                                 for j in range(3)]))
if len(frames) < 30:
    say('MISS', f'{dv3} holds {len(frames)} frames with three LEDs')
    sys.exit(0)
path = ScenePath(path_file)


def expected(t, j):
    w = [path.at(t, 11 + 3 * j + c) for c in range(3)]
    p = apply(to_board, w)
    return (p[1], p[0], p[2])  # the reconstruction's x is the board's y (Grid is Vertical off)


def errors(offset, subset):
    e = []
    for t, leds in subset:
        for j, (x, y, z, valid) in enumerate(leds):
            if valid:
                e.append(math.dist((x, y, z), expected(t + offset, j)))
    return e


t0 = frames[0][0]
offset = fit_offset(errors, frames, t_from - t0 - 1.0, t_to - t0 + 1.0)
names = ('LED 1 (red)', 'LED 2 (green)', 'LED 3 (blue)')
for j in range(3):
    e = sorted(math.dist(leds[j][0:3], expected(t + offset, j)) for t, leds in frames if leds[j][3])
    found = len(e)
    if not e:
        say('MISS', f'{names[j]} has no 3-D position in any of the {len(frames)} frames')
        continue
    p99 = e[min(len(e) - 1, int(0.99 * len(e)))]
    say('FIGURE', f'{names[j]}: reconstructed in {found} of {len(frames)} frames; 3-D error mean {mean(e):.2f} mm, '
        f'99 % within {p99:.2f} mm, largest {e[-1]:.2f} mm')
    if found < 0.99 * len(frames):
        say('MISS', f'{names[j]} was reconstructed in only {found} of {len(frames)} frames')
    if mean(e) > 1.5 or p99 > 4.0:
        say('MISS', f'{names[j]} lies {mean(e):.2f} mm from where the room had it on average (99 % within {p99:.2f} mm)')
# The head-stage's own geometry: the LEDs' distances from one another.
for a, b in ((0, 1), (0, 2), (1, 2)):
    d = [math.dist(leds[a][0:3], leds[b][0:3]) - math.dist(expected(t + offset, a), expected(t + offset, b))
         for t, leds in frames if leds[a][3] and leds[b][3]]
    if d:
        say('FIGURE', f'distance of {names[a].split(" (")[0]} and {names[b].split(" (")[0]}: '
            f'{mean([abs(x) for x in d]):.2f} mm from the head-stage\'s on average')
