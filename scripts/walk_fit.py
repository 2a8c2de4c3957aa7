# What the judges of the walks through the guides share
# (scripts/walk-scene-fit.py, scripts/walk-3d-fit.py): the simulated scene's
# path as tools/sim_scene_path prints it, and the one unknown that matches a
# recorded file to it, the scene time of the file's first record.
import bisect


def mean(values):
    return sum(values) / len(values) if values else 1e18


class ScenePath:
    """tools/sim_scene_path's lines: a time, then the numbers of that moment."""

    def __init__(self, path_file):
        self.rows = [[float(v) for v in line.split()] for line in open(path_file) if line.strip()]
        self.times = [r[0] for r in self.rows]

    def at(self, t, column):
        """Number `column` (1 the first after the time) at t, between the lines."""
        i = min(max(bisect.bisect_left(self.times, t), 1), len(self.times) - 1)
        a, b = self.rows[i - 1], self.rows[i]
        f = (t - a[0]) / (b[0] - a[0]) if b[0] > a[0] else 0.0
        return a[column] + (b[column] - a[column]) * f


def fit_offset(errors, records, low, high):
    """The offset from low to high (seconds) whose errors(offset, records)
    are least on average: a coarse search over a tenth of the records, then
    a fine one round its best."""
    best = (1e18, low)
    offset = low
    while offset <= high:
        m = mean(errors(offset, records[::10]))
        if m < best[0]:
            best = (m, offset)
        offset += 0.01
    centre = best[1]
    offset = centre - 0.01
    while offset <= centre + 0.01:
        m = mean(errors(offset, records))
        if m < best[0]:
            best = (m, offset)
        offset += 0.0005
    return best[1]
