# How often a zone event may have counted an object's entries, by the
# track file, for the walks through the guides: the stays of object J (0
# the first) in the rectangle X0..X1, Y0..Y1 (frame pixels, y down from the
# top; the track file's y counts from the bottom of a HEIGHT-pixel frame)
# that last the zone's THRESHOLD frames or more each count once; a stay
# already under way at the first record may have counted within it, or
# not. Prints the least and the most count.
#
#   python3 walk-zone-stays.py TRACK-FILE J X0 Y0 X1 Y1 THRESHOLD [HEIGHT]
import struct
import sys

track, j = sys.argv[1], int(sys.argv[2])
x0, y0, x1, y1, threshold = (float(v) for v in sys.argv[3:8])
height = float(sys.argv[8]) if len(sys.argv) > 8 else 480.0
data = open(track, 'rb').read()
count, kind, n = struct.unpack_from('<Iii', data, 4)
size = 12 + 8 * n
count = min(count, (len(data) - 32) // size) if size else 0
stays, run = [], 0  # (first record, length)
for i in range(count):
    x, y = struct.unpack_from('<ff', data, 32 + i * size + 12 + 8 * j)
    if x >= 0 and y >= 0 and x0 <= x <= x1 and y0 <= height - y <= y1:
        run += 1
    elif run:
        stays.append((i - run, run))
        run = 0
if run:
    stays.append((count - run, run))
whole = sum(1 for first, length in stays if first > 0 and length >= threshold)
print(whole, whole + (1 if stays and stays[0][0] == 0 else 0))
