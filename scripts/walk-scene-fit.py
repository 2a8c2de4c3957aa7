# Judges the objects a track file recorded against where the simulated
# cameras' scene put them, for the walks through the guides
# (scripts/led-tracking-check, scripts/colour-markers-check): the scene's
# path (tools/sim_scene_path's lines: t, then x y of each LED and marker in
# frame pixels, y down) is matched to the track file's records by the one
# unknown, the scene time of the first record, searched between two
# monotonic clock readings taken round the click on Record; then every
# found object's distance from its place is measured.
#
#   python3 walk-scene-fit.py TRACK-FILE PATH-FILE FROM TO COLUMNS NAMES
#
# COLUMNS: the path file's object columns the track file's objects are, in
# order ("0,1,2": the three LEDs; "4,3": marker 1 of the file is the
# scene's magenta, ...; 0-2 LEDs, 3 the yellow, 4 the magenta marker).
# NAMES: what the report calls them ("LED 1,LED 2,LED 3"). It prints lines
# "FIGURE text" and "MISS text" for the walk; "FIT offset" the scene time
# of the first record.
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from walk_fit import ScenePath, fit_offset, mean  # noqa: E402

track, path_file, t_from, t_to = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
columns = [int(c) for c in sys.argv[5].split(',')]
names = sys.argv[6].split(',')
HEIGHT = 480  # the track file's y counts from the frame's bottom edge
out = []

data = open(track, 'rb').read()
count, kind, n = struct.unpack_from('<Iii', data, 4)
size = 12 + 8 * n
records = []
for i in range(min(count, (len(data) - 32) // size if size else 0)):
    t = struct.unpack_from('<d', data, 32 + i * size + 4)[0]
    pts = struct.unpack_from('<' + 'f' * (2 * n), data, 32 + i * size + 12)
    records.append((t, pts))
if n != len(columns) or not records:
    print(f'MISS {track}: {len(records)} records of {n} objects, not of {len(columns)}')
    sys.exit(0)

path = ScenePath(path_file)


def place(t, column):
    return path.at(t, 1 + 2 * column), path.at(t, 2 + 2 * column)


def errors(offset, subset):
    e = []
    for t, pts in subset:
        for j, c in enumerate(columns):
            x, y = pts[2 * j], pts[2 * j + 1]
            if x < 0 or y < 0:
                continue
            px, py = place(t + offset, c)
            e.append(math.hypot(x - px, (HEIGHT - y) - py))
    return e


# The first record's scene time.
offset = fit_offset(errors, records, t_from, t_to)
print(f'FIT {offset:.4f}')
for j, c in enumerate(columns):
    found, e = 0, []
    for t, pts in records:
        x, y = pts[2 * j], pts[2 * j + 1]
        if x < 0 or y < 0:
            continue
        found += 1
        px, py = place(t + offset, c)
        e.append(math.hypot(x - px, (HEIGHT - y) - py))
    e.sort()
    share = found / len(records)
    if not e:
        print(f'MISS {names[j]} was not found in any of the {len(records)} records')
        continue
    p99 = e[min(len(e) - 1, int(0.99 * len(e)))]
    print(f'FIGURE {names[j]}: found in {found} of {len(records)} records; position error mean {mean(e):.2f} px, '
          f'99 % within {p99:.2f} px, largest {e[-1]:.2f} px')
    if share < 0.99:
        print(f'MISS {names[j]} was found in only {found} of {len(records)} records')
    if mean(e) > 0.5 or p99 > 2.0:
        print(f'MISS {names[j]} lies {mean(e):.2f} px from where the scene has it on average (99 % within {p99:.2f} px)')
