// The offline reconstruction from recorded files and the DV3 coordinate
// files: their writer, their reader and the two 2-D input readers.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <limits>

#include "calib3d/CMetr3D.h"
#include "calib3d/Calib3DHost.h"

namespace {
Calib3DHost* Host() { return GetCalib3DHost(); }
// Clamping to kCalibCameras keeps each slot index inside the per-camera arrays. Without a host the
// result is 0, so loops over the slots don't run and their bodies can use Host() untested.
int32_t SourceSlots()
{
    Calib3DHost* h = Host();
    return h ? std::clamp(h->SourceCount(), 0, kCalibCameras) : 0;
}
// No result exceeds kMaxTargets3D. An unlisted mode gives 0, so the 2-D readers then store frames
// without points.
int32_t TargetsOfMode(int32_t mode)
{
    switch (mode) {
    case 1:
        return 1;
    case 2:
        return 3;
    case 3:
    case 4:
        return 12;
    default:
        return 0;
    }
}
// Returns the lowest active slot, or -1 when none is active. That source supplies the reference
// frame number and the time written to the DV3 line.
int32_t FirstActiveFile()
{
    for (int32_t i = 0; i < SourceSlots(); ++i)
        if (Host()->IsSourceActive(i))
            return i;
    return -1;
}
}  // namespace

// Swaps a three-letter extension and otherwise appends: "run.avi" gives "run.dvt", but "run.mpeg"
// gives "run.mpeg.dvt". The result may name a file that doesn't exist, so callers have to test it
// or handle a failed open.
QString CMetr3D::MakeDvtPath(const QString& videoPath)
{
    const int n = int(videoPath.size());
    const QString base = n >= 4 && videoPath[n - 4] == QLatin1Char('.') ? videoPath.left(n - 4) : videoPath;
    const QString lower = base + QStringLiteral(".dvt");
    if (QFileInfo::exists(lower))
        return lower;
    // Recordings name their tracking files ".DVT": find one in any case.
    const QFileInfo info(lower);
    const QString name = info.fileName();
    const QDir dir = info.dir();
    if (dir.exists()) {
        // The name filter is a wildcard pattern, so a name containing "?" could also match other
        // files. The comparison below accepts only the same name, ignoring case.
        const QStringList found = dir.entryList({name}, QDir::Files);
        for (const QString& f : found)
            if (f.compare(name, Qt::CaseInsensitive) == 0)
                return dir.filePath(f);
    }
    return lower;
}

// Needs at least two active sources, since a point in space takes two rays. A single active source
// that is unusable, or that lacks its DVT file in DVT mode, makes the whole answer false.
bool CMetr3D::AreTrackingDataAvailable() const
{
    Calib3DHost* host = Host();
    if (!host)
        return false;
    int32_t on = 0;
    for (int32_t i = 0; i < SourceSlots(); ++i) {
        if (!host->IsSourceActive(i))
            continue;
        ++on;
        if (!host->IsFileSourceUsable(i))
            return false;
        const QString video = host->VideoPath(i);
        if (dataFromDvt_ && !video.isEmpty() && !QFileInfo::exists(MakeDvtPath(video)))
            return false;
    }
    return on >= 2;
}

// Takes the shortest usable active source: files of 500 and 480 frames give 480, so frame indices
// stop where one camera runs out. The -1 start marks "nothing seen yet" and ends as 0.
void CMetr3D::UpdateFrameCount()
{
    Calib3DHost* host = Host();
    int32_t count = -1;
    if (host)
        for (int32_t i = 0; i < SourceSlots(); ++i)
            if (host->IsSourceActive(i) && host->IsFileSourceUsable(i)) {
                const int32_t n = host->FileFrameCount(i);
                count = count < 0 ? n : std::min(count, n);
            }
    frameCount_ = std::max(count, 0);
}

// Appends to the source's list and relies on targetCount_, frameCount_ and the valid flags in
// points_ being set beforehand. A malformed line ends the reading but keeps the earlier frames;
// AreFrameNumbersAligned then rejects the indices this source lacks.
void CMetr3D::Load2DFromDvt(QTextStream& in, int32_t source, int32_t width, int32_t height)
{
    // The DVT holds 0..1023 words (x (w - 1) / 1023 back to pixels), or
    // pixels for a square frame.
    const double scale = width != height && width > 1 ? double(width - 1) / 1023.0 : 1.0;
    std::vector<Frame2D>& list = frames2D_[size_t(source)];
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty())
            continue;
        const QStringList parts = line.split(QLatin1Char(','));
        if (parts.size() < 2)
            break;
        bool ok = false;
        Frame2D f;
        const int number = parts[0].trimmed().toInt(&ok);
        // The smallest int has no 0-based number: a damaged line.
        if (!ok || number == std::numeric_limits<int>::min())
            break;
        // The file counts frames from 1, the stored frames from 0.
        f.frameNumber = number - 1;
        f.time = parts[1].trimmed().toDouble(&ok);
        if (!ok)
            break;
        // The line carries coordinates just for the source's valid targets, packed without gaps.
        // With targets 0 and 2 of three valid, "1,0.0,100,200,300,400" gives 100,200 to target 0
        // and 300,400 to target 2, while target 1 stays (0, 0). A short line leaves its remaining
        // targets at (0, 0) too.
        int next = 2;
        for (int32_t j = 0; j < targetCount_; ++j) {
            cv::Point2f p(0, 0);
            if (points_[size_t(source)][size_t(j)].valid && next + 1 < parts.size()) {
                p.x = float(parts[next].trimmed().toDouble() * scale);
                p.y = float(parts[next + 1].trimmed().toDouble() * scale);
                next += 2;
            }
            f.points.push_back(p);
        }
        list.push_back(std::move(f));
        if (int32_t(list.size()) >= frameCount_)
            break;
    }
}

// Stores one entry per frame index even when a read fails, because the reconstruction looks frames
// up by position. A failed read leaves its points at (0, 0), which later count as missing.
void CMetr3D::Load2DFromAvi(int32_t source)
{
    Calib3DHost* host = Host();
    if (!host)
        return;
    std::vector<Frame2D>& list = frames2D_[size_t(source)];
    std::vector<float> xy;
    std::vector<uint8_t> on;
    for (int32_t f = 0; f < frameCount_; ++f) {
        Frame2D frame;
        frame.points.assign(size_t(targetCount_), cv::Point2f(0, 0));
        xy.clear();
        on.clear();
        if (host->ReadFileFrame(source, f, frame.frameNumber, frame.time, xy, on)) {
            // xy is packed for the switched-on targets, so next counts pairs taken while j counts
            // targets.
            size_t next = 0;
            for (int32_t j = 0; j < targetCount_; ++j) {
                if (size_t(j) < on.size() && on[size_t(j)] && 2 * next + 1 < xy.size()) {
                    frame.points[size_t(j)] = {xy[2 * next], xy[2 * next + 1]};
                    ++next;
                }
            }
        }
        list.push_back(std::move(frame));
    }
    host->EndFileFrameReads(source);
}

// The frame count and target count come first because both readers size and limit their lists by
// them. A DVT file that can't be opened adds no frames for its source.
void CMetr3D::Load2DData()
{
    Calib3DHost* host = Host();
    UpdateFrameCount();
    for (int32_t i = 0; i < SourceSlots(); ++i) {
        targetCount_ = TargetsOfMode(host->TrackingMode());
        if (!host->IsSourceActive(i) || !host->IsFileSourceUsable(i))
            continue;
        if (dataFromDvt_) {
            QFile f(MakeDvtPath(host->VideoPath(i)));
            if (f.open(QIODevice::ReadOnly | QIODevice::Text)) {
                QTextStream in(&f);
                int32_t w = 0, h = 0;
                host->FrameSize(i, w, h);
                Load2DFromDvt(in, i, w, h);
            }
        } else {
            Load2DFromAvi(i);
        }
    }
    UpdateEnabledTargets();
}

// Compares the number stored at position f across the sources, so rays from different moments
// aren't combined. With numbers 0, 1, 2 in one source and 0, 2, 3 in another, only position 0
// passes.
bool CMetr3D::AreFrameNumbersAligned(int32_t f) const
{
    Calib3DHost* host = Host();
    const int32_t first = FirstActiveFile();
    if (first < 0 || size_t(f) >= frames2D_[size_t(first)].size())
        return false;
    const int32_t number = frames2D_[size_t(first)][size_t(f)].frameNumber;
    for (int32_t i = 0; i < SourceSlots(); ++i) {
        if (!host->IsSourceActive(i) || !host->IsFileSourceUsable(i))
            continue;
        if (size_t(f) >= frames2D_[size_t(i)].size() || frames2D_[size_t(i)][size_t(f)].frameNumber != number)
            return false;
    }
    return true;
}

// Leave-one-out test: each used pair's point is compared with the mean of the others. For points
// differing only in x, at 100, 101 and 130, the deviations are 15.5, 14 and 29.5; with tolerance 5
// the third is dropped and pairs falls from 3 to 2. Expects deviation_ preset to -1 for unused
// pairs, as WriteFileFrame does.
int32_t CMetr3D::FindOutlierPair(int32_t& pairs)
{
    // With two pairs both deviations are equal, so nothing tells which one is wrong.
    if (pairs <= 2)
        return -1;
    for (int32_t k = 0; k < kCalibPairs; ++k) {
        if (!pairUsed_[size_t(k)])
            continue;
        cv::Vec3d sum(0, 0, 0);
        int32_t n = 0;
        for (int32_t j = 0; j < kCalibPairs; ++j)
            if (j != k && pairUsed_[size_t(j)]) {
                sum += pairSum_[size_t(j)];
                ++n;
            }
        if (n == 0)
            continue;
        const cv::Vec3d mean = sum / double(n);
        const float dx = float(mean[0]) - float(pairSum_[size_t(k)][0]);
        const float dy = float(mean[1]) - float(pairSum_[size_t(k)][1]);
        const float dz = float(mean[2]) - float(pairSum_[size_t(k)][2]);
        deviation_[size_t(k)] = std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    int32_t o = -1;
    double largest = -1.0;
    for (int32_t k = 1; k < kCalibPairs; ++k)
        if (deviation_[size_t(k)] >= 0.0 && deviation_[size_t(k)] > largest) {
            largest = deviation_[size_t(k)];
            o = k;
        }
    for (int32_t j = 1; j < kCalibPairs; ++j) {
        if (j == o)
            continue;
        if (std::fabs(largest - deviation_[size_t(j)]) > tolerance_) {
            // The count drops with the rejected pair because the caller divides its sum by it.
            if (o >= 0)
                --pairs;
            return o;
        }
    }
    return -1;
}

// Call it only for an f that AreFrameNumbersAligned accepted, since the first active source is
// indexed without a test. last is the highest active slot.
bool CMetr3D::WriteFileFrame(Dv3File& file, int32_t f, int32_t last)
{
    Calib3DHost* host = Host();
    const int32_t first = FirstActiveFile();
    double time = 0.0;
    if (first >= 0)
        time = frames2D_[size_t(first)][size_t(f)].time;
    // The line is numbered from 1, while the frame kept in stored_ holds the 0-based f.
    file.BeginLine(f + 1, first >= 0 ? &time : nullptr);
    Frame3D frame;
    frame.frameNumber = f;
    frame.time = time;
    frame.points.assign(size_t(targetCount_), Point3D{});
    std::array<bool, kCalibCameras> usable{};
    for (int32_t i = 0; i < SourceSlots(); ++i)
        usable[size_t(i)] = host->IsSourceActive(i) && host->IsFileSourceUsable(i) &&
                            size_t(f) < frames2D_[size_t(i)].size();
    for (int32_t t = 0; t < targetCount_ && t < kMaxTargets3D; ++t) {
        if (!styles_[size_t(t)].enabled)
            continue;
        std::array<bool, kCalibCameras> counts{};
        for (int32_t i = 0; i < SourceSlots(); ++i) {
            if (!usable[size_t(i)])
                continue;
            const std::vector<cv::Point2f>& pts = frames2D_[size_t(i)][size_t(f)].points;
            if (size_t(t) >= pts.size())
                continue;
            const cv::Point2f p = pts[size_t(t)];
            // Both coordinates must be above zero, which filters out the (0, 0) of a missing
            // point.
            if (p.x > 1e-5f && p.y > 1e-5f) {
                counts[size_t(i)] = true;
                ComputeRay(i, p.x, p.y, centre_[size_t(i)], ray_[size_t(i)]);
            }
        }
        int32_t pairs = 0, views = 0;
        // These three arrays are shared with FindOutlierPair and must be cleared per target, or
        // pairs of the previous target would enter this one's mean.
        deviation_.fill(-1.0);
        pairSum_.fill({0, 0, 0});
        pairUsed_.fill(false);
        for (int32_t k = 0; k < kCalibPairs; ++k) {
            const int32_t a = pairs_[size_t(k)].first, b = pairs_[size_t(k)].second;
            // The unsigned comparison also rejects a negative camera index, which turns into a
            // huge number, before it can index counts.
            if (uint32_t(a) > uint32_t(last) || uint32_t(b) > uint32_t(last) || !counts[size_t(a)] ||
                !counts[size_t(b)])
                continue;
            // Counted before the tolerance test, so that a target seen by two cameras but rejected
            // can be told from one not seen.
            views += 2;
            cv::Vec3d mid;
            const float distance = MidpointOfRays(centre_[size_t(a)], ray_[size_t(a)], centre_[size_t(b)],
                                                  ray_[size_t(b)], mid);
            bool accept;
            if (usePairwise_ && hasF_[size_t(k)]) {
                const cv::Point2f pa = frames2D_[size_t(a)][size_t(f)].points[size_t(t)];
                const cv::Point2f pb = frames2D_[size_t(b)][size_t(f)].points[size_t(t)];
                // Points are stored with y from the bottom, while F_ is applied to y from the top:
                // at height 480, y 100 becomes 380. The residual of the epipolar equation isn't a
                // distance in millimetres, hence its own tolerance.
                const cv::Vec3d xa(pa.x, double(imageHeight_) - pa.y, 1.0);
                const cv::Vec3d xb(pb.x, double(imageHeight_) - pb.y, 1.0);
                accept = std::fabs(xb.dot(F_[size_t(k)] * xa)) < pairwiseTolerance_;
            } else {
                accept = distance < tolerance_;
            }
            if (accept) {
                pairUsed_[size_t(k)] = true;
                pairSum_[size_t(k)] = mid;
                ++pairs;
            }
        }
        Point3D out;
        if (pairs > 0) {
            // Must run before the division, as it lowers pairs when it rejects one. A result of -1
            // matches no k, so all used pairs are summed.
            const int32_t o = FindOutlierPair(pairs);
            cv::Vec3d sum(0, 0, 0);
            for (int32_t k = 0; k < kCalibPairs; ++k)
                if (pairUsed_[size_t(k)] && k != o)
                    sum += pairSum_[size_t(k)];
            out = OutputOf(sum / double(pairs));
            WidenBounds(out);
        } else {
            // These markers bypass WidenBounds; otherwise -10000 would stretch the bounds far
            // beyond the real tracks.
            const float s = views >= 2 ? kNoPairAgrees3D : kNotSeen3D;
            out = {s, s, s, 0};
        }
        output_[size_t(t)] = out;
        frame.points[size_t(t)] = out;
        // Disabled targets get no fields in the line, so a reader needs the same enabled set to
        // put the points back in their slots.
        file.AddPoint(out.x, out.y, out.z, out.valid != 0);
    }
    stored_.push_back(std::move(frame));
    return file.EndLine();
}

// Loads all 2-D points first, then writes one line per aligned frame. Misaligned frames are
// skipped but still reported to progress. If the output can't be opened, dataLoaded_ stays false;
// after a stop or a failed line it becomes true, with the frames computed so far in stored_.
bool CMetr3D::ReconstructFromFiles(const QString& path, const Progress& progress)
{
    Calib3DHost* host = Host();
    if (!host)
        return false;
    centre_.fill({0, 0, 0});
    ray_.fill({0, 0, 0});
    ClearData();
    Load2DData();
    dataLoaded_ = false;
    // Written beside the chosen name and put in its place only when whole:
    // a failure leaves the file that was there as it was.
    Dv3File file;
    if (!file.Open(QFile::encodeName(path).toStdString(), Dv3File::Mode::Replacing))
        return false;
    int32_t last = -1;
    for (int32_t i = 0; i < SourceSlots(); ++i)
        if (host->IsSourceActive(i))
            last = i;
    ResetBounds();
    bool stopped = false;
    for (int32_t f = 0; f < frameCount_; ++f) {
        // Nothing more is written after a line that failed.
        if (AreFrameNumbersAligned(f) && !WriteFileFrame(file, f, last))
            break;
        if (progress && !progress(f + 1, frameCount_)) {
            stopped = true;
            break;
        }
    }
    // A stopped run keeps the whole lines it wrote.
    const bool written = file.Close();
    dataLoaded_ = true;
    return written && !stopped;
}

// Replaces stored_ with the file's frames. A malformed line stops the reading and makes ok false,
// but the frames before it stay loaded and are counted in the result.
Dv3LoadResult CMetr3D::LoadFile(const QString& path)
{
    Dv3LoadResult result;
    stored_.clear();
    dataLoaded_ = false;
    UpdateFrameCount();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        result.error = QStringLiteral("Cannot open %1").arg(path);
        return result;
    }
    QTextStream in(&f);
    ResetBounds();
    int32_t count = -1;
    bool twelve = false;
    int32_t lineNumber = 0;
    auto fail = [&](int32_t line) {
        result.badLine = line;
        result.error = QStringLiteral("Malformed line %1 in %2").arg(line).arg(path);
    };
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        // Blank lines are counted as well, so badLine matches the line seen in a text editor.
        ++lineNumber;
        if (line.isEmpty())
            continue;
        const QStringList parts = line.split(QLatin1Char(','));
        if (count < 0) {
            // The first non-blank line fixes the layout: number, time, then x, y, z and valid per
            // target. 14 fields mean 3 targets; 62 would mean 15 and are cut to 12.
            if (parts.size() < 2 || (parts.size() - 2) % 4 != 0) {
                fail(lineNumber);
                break;
            }
            // At most the 12 targets a frame can hold.
            count = std::min<int32_t>(int32_t((parts.size() - 2) / 4), kMaxTargets3D);
            // Matching counts are taken to mean that the file was written with the present enabled
            // set.
            twelve = count == CountEnabledTargets();
        }
        // Later lines may be longer than the first, with the surplus ignored, but not shorter.
        if (parts.size() < 2 + 4 * count) {
            fail(lineNumber);
            break;
        }
        bool ok = true;
        Frame3D frame;
        frame.frameNumber = parts[0].toInt(&ok);
        bool ok2 = false;
        frame.time = parts[1].toDouble(&ok2);
        ok = ok && ok2;
        std::vector<Point3D> values;
        for (int32_t k = 0; k < count && ok; ++k) {
            Point3D p;
            bool a = false, b = false, c = false, d = false;
            p.x = parts[2 + 4 * k].toFloat(&a);
            p.y = parts[3 + 4 * k].toFloat(&b);
            p.z = parts[4 + 4 * k].toFloat(&c);
            p.valid = parts[5 + 4 * k].toInt(&d) != 0 ? 1 : 0;
            ok = a && b && c && d;
            values.push_back(p);
        }
        if (!ok) {
            fail(lineNumber);
            break;
        }
        // Spreads the packed points over the enabled slots: with targets 0 and 2 enabled, the
        // second point goes to slot 2 and slot 1 reads as not seen. Without a match, points keep
        // their position in the line.
        if (twelve) {
            frame.points.assign(kMaxTargets3D, Point3D{kNotSeen3D, kNotSeen3D, kNotSeen3D, 0});
            size_t next = 0;
            for (int32_t t = 0; t < kMaxTargets3D; ++t)
                if (styles_[size_t(t)].enabled && next < values.size())
                    frame.points[size_t(t)] = values[next++];
        } else {
            frame.points = values;
        }
        for (const Point3D& p : frame.points)
            if (p.valid)
                WidenBounds(p);
        stored_.push_back(std::move(frame));
    }
    // The points then sit in the first count slots, so those targets are switched on. Targets
    // already enabled beyond them stay enabled.
    if (!twelve && count > 0)
        for (int32_t t = 0; t < count; ++t)
            styles_[size_t(t)].enabled = 1;
    result.frames = int32_t(stored_.size());
    result.ok = result.badLine == 0;
    // An empty but readable file counts as loaded, and so does a damaged one that gave at least
    // one frame.
    dataLoaded_ = !stored_.empty() || result.ok;
    return result;
}
