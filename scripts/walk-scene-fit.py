# Judges the objects a track file recorded against where the simulated
# cameras' scene put them, for the walks through the guides
# (scripts/led-tracking-check, scripts/colour-markers-check): the scene's
# path (tools/sim_scene_path's lines: t, then x y of each LED and marker in
# frame pixels, y down) is matched to the track file's records by the one
# unknown, the scene time of the first record, searched between two
# monotonic clock readings taken round the click on Record; then every
# found object's distance from its place is measured.
#
#   python3 walk-scene-fit.py TRACK-FILE PATH-FILE FROM TO COLUMNS NAMES [cut]
#
# COLUMNS: the path file's object columns the track file's objects are, in
# order ("0,1,2": the three LEDs; "4,3": marker 1 of the file is the
# scene's magenta, ...; 0-2 LEDs, 3 the yellow, 4 the magenta marker).
# NAMES: what the report calls them ("LED 1,LED 2,LED 3"). It prints lines
# "FIGURE text" and "MISS text" for the walk; "FIT offset" the scene time
# of the first record.
#
# Every found object lies on average within 0.5 px of its place, 99 % of
# them within 2 px. With "cut" the objects after the first are judged as
# the LED tracker measures them: each LED is searched in a window round
# where it is expected, in LED order, and an LED that also lies in an
# earlier LED's window, across its edge, is taken as it shows there, cut
# off by the edge; its own window's whole blob then counts as the same
# one and is dropped. Such a centre moves, along the window's rows or
# columns, towards the earlier LED, by up to about half the LED's size;
# how often depends on the window size the run settles on, a run's
# history. For those objects the judge holds to the bounds above only the
# part of the error such a cut cannot give (on each axis, what points away
# from every earlier object), to tighter ones, 0.25 px on average and
# 99 % within 0.75 px, and the whole error to the object's own lit disc
# (99 % within 3 px): a shift, a scale, an object taken for another or
# lost still shows.
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from walk_fit import ScenePath, fit_offset, mean  # noqa: E402

track, path_file, t_from, t_to = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
columns = [int(c) for c in sys.argv[5].split(',')]
names = sys.argv[6].split(',')
cut = len(sys.argv) > 7 and sys.argv[7] == 'cut'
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
        # With "cut" the first object alone, measured whole, fixes the time.
        for j, c in enumerate(columns[:1] if cut else columns):
            x, y = pts[2 * j], pts[2 * j + 1]
            if x < 0 or y < 0:
                continue
            px, py = place(t + offset, c)
            e.append(math.hypot(x - px, (HEIGHT - y) - py))
    return e


# The first record's scene time.
offset = fit_offset(errors, records, t_from, t_to)
print(f'FIT {offset:.4f}')


def sign(v):
    return 1.0 if v > 0 else -1.0 if v < 0 else 0.0


def uncut(ex, ey, place_xy, earlier):
    """What of the error (ex, ey) of an object at place_xy no cut by an
    earlier object's window gives: on each axis the part pointing away
    from that object, the least over the earlier objects."""
    return min(math.hypot(max(0.0, ex * sign(place_xy[0] - wx)), max(0.0, ey * sign(place_xy[1] - wy)))
               for wx, wy in earlier)


def p99(values):
    return values[min(len(values) - 1, int(0.99 * len(values)))]


for j, c in enumerate(columns):
    found, e, rest = 0, [], []
    for t, pts in records:
        x, y = pts[2 * j], pts[2 * j + 1]
        if x < 0 or y < 0:
            continue
        found += 1
        px, py = place(t + offset, c)
        ex, ey = x - px, (HEIGHT - y) - py
        e.append(math.hypot(ex, ey))
        if cut and j > 0:
            rest.append(uncut(ex, ey, (px, py), [place(t + offset, columns[k]) for k in range(j)]))
    e.sort()
    rest.sort()
    share = found / len(records)
    if not e:
        print(f'MISS {names[j]} was not found in any of the {len(records)} records')
        continue
    print(f'FIGURE {names[j]}: found in {found} of {len(records)} records; position error mean {mean(e):.2f} px, '
          f'99 % within {p99(e):.2f} px, largest {e[-1]:.2f} px')
    if share < 0.99:
        print(f'MISS {names[j]} was found in only {found} of {len(records)} records')
    if rest:
        print(f'FIGURE {names[j]}: the error no window edge explains: mean {mean(rest):.2f} px, '
              f'99 % within {p99(rest):.2f} px, largest {rest[-1]:.2f} px')
        if mean(rest) > 0.25 or p99(rest) > 0.75 or p99(e) > 3.0:
            print(f'MISS {names[j]} lies {mean(e):.2f} px from where the scene has it on average (99 % within '
                  f'{p99(e):.2f} px), {mean(rest):.2f} px (99 % within {p99(rest):.2f} px) of it not towards an '
                  f'earlier LED')
    elif mean(e) > 0.5 or p99(e) > 2.0:
        print(f'MISS {names[j]} lies {mean(e):.2f} px from where the scene has it on average (99 % within {p99(e):.2f} px)')
