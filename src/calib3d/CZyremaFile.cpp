// The 3-D calibration file: a 26-byte header and tagged little-endian
// records (options, chain, per-camera intrinsics, extrinsics and errors,
// pair matrices, sides). Runs and saves write `name.tmp` and rename it over
// the file when it is complete; the reader checks every size against the
// bytes left and applies nothing from a file it cannot read whole.
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <algorithm>
#include <cstring>
#include <optional>

#include "calib3d/CZyrema.h"
#include "calib3d/Calib3DHost.h"
#include "platform/FileSteps.h"
#include "platform/MessageBox.h"

namespace {

// The header is written without its terminating zero, so the first tag starts at byte 26.
// LoadCalibrationFile searches the first line for the same text.
constexpr char kHeader[] = "Zorvan calibration file 3D";
constexpr size_t kHeaderSize = 26;

// These values are the file format itself, so renumbering one makes existing files unreadable.
// Both option tags are read, but only kTagOptions is written.
enum Tag : int32_t {
    kTagOptions = 1070,
    kTagOldOptions = 1044,
    kTagType = 1067,
    kTagChainSwitch = 1068,
    kTagChain = 1069,
    kTagIntrinsics = 1056,
    kTagExtrinsics = 1057,
    kTagErrors = 1058,
    kTagPair = 1059,
    kTagSides = 1064,
};

// The temporary name lies in the same directory as the target, so finishing a file is a rename and
// not a copy. The result is encoded for the C file calls.
QByteArray TmpPath(const QString& path) { return QFile::encodeName(path + QStringLiteral(".tmp")); }

// A cursor over the file's bytes that refuses to read past the end.
class Reader {
public:
    // Only a reference to the bytes is kept, so the array must outlive the reader.
    explicit Reader(const QByteArray& bytes) : data_(bytes) {}
    // The subtraction can't wrap, because pos_ advances only after a check against this value.
    size_t Left() const { return size_t(data_.size()) - pos_; }
    bool AtEnd() const { return Left() == 0; }
    bool Skip(size_t n)
    {
        if (n > Left())
            return false;
        pos_ += n;
        return true;
    }
    bool U8(uint8_t& v)
    {
        if (Left() < 1)
            return false;
        v = uint8_t(data_[qsizetype(pos_++)]);
        return true;
    }
    // The least significant byte comes first whatever the host's byte order: 2E 04 00 00 reads as
    // 0x42E, which is 1070. On failure neither the value nor the position changes.
    bool U32(uint32_t& v)
    {
        if (Left() < 4)
            return false;
        v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(uint8_t(data_[qsizetype(pos_ + size_t(i))])) << (8 * i);
        pos_ += 4;
        return true;
    }
    bool I32(int32_t& v)
    {
        uint32_t u;
        if (!U32(u))
            return false;
        v = int32_t(u);
        return true;
    }
    bool F32(float& v)
    {
        uint32_t u;
        if (!U32(u))
            return false;
        // The bit pattern is copied rather than converted, so the float comes back exactly as
        // PutF32 stored it.
        std::memcpy(&v, &u, 4);
        return true;
    }
    bool F64(double& v)
    {
        uint32_t lo, hi;
        // All eight bytes are checked up front, so a short tail fails before the low half is
        // consumed. The low word comes first, matching PutF64.
        if (Left() < 8 || !U32(lo) || !U32(hi))
            return false;
        const uint64_t u = uint64_t(lo) | (uint64_t(hi) << 32);
        std::memcpy(&v, &u, 8);
        return true;
    }

private:
    const QByteArray& data_;
    size_t pos_ = 0;
};

// Counterpart of Reader::U32. Shifting instead of copying memory keeps the file little-endian on
// any host.
void PutU32(QByteArray& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}
void PutI32(QByteArray& out, int32_t v) { PutU32(out, uint32_t(v)); }
void PutF32(QByteArray& out, float v)
{
    uint32_t u;
    std::memcpy(&u, &v, 4);
    PutU32(out, u);
}
void PutF64(QByteArray& out, double v)
{
    uint64_t u;
    std::memcpy(&u, &v, 8);
    PutU32(out, uint32_t(u));
    PutU32(out, uint32_t(u >> 32));
}
void PutU8(QByteArray& out, uint8_t v) { out.append(char(v)); }

// What a binary file holds, applied to the manager only once read whole.
struct LoadedCalibration {
    // The flags tell a record that was present from one that was missing, so a camera the file
    // doesn't mention keeps its current values when the data is applied.
    struct Camera {
        bool hasIntrinsics = false;
        cv::Matx33d K;
        cv::Vec4d dist;
        cv::Mat ext;
        bool hasErrors = false;
        double firstError = 0.0;
        double average = 0.0;
        int32_t errorCount = 0;
    };
    std::optional<std::array<int32_t, 8>> options;  // boardW, boardH, count, refDelay, snapDelay, pairwise, useAll, trials
    // The older options record has no use-all flag and no trial count. This flag keeps their
    // defaults from overwriting the current settings.
    bool oldOptions = false;
    float squareSize = 0.0f;
    bool gridVertical = false;
    // Stays -1 when the file has no type record or one other than 0 or 1. The manager's
    // calibration type is then left alone.
    int32_t type = -1;
    bool hasChainSwitch = false;
    bool chainByTrials = false;
    int32_t maxChainTrials = 10;
    bool hasChain = false;
    std::array<int32_t, 8> refIndex{};
    std::array<int32_t, 8> refCamera{};
    std::array<Camera, kCalibCameras> cameras;
    int32_t extrinsicsRecords = 0;
    bool anyPair = false;
    std::array<bool, kCalibPairs> pairValid{};
    std::array<cv::Matx33d, kCalibPairs> pairs{};
    bool hasSides = false;
    std::array<uint8_t, kCalibCameras> sides{};
    int32_t sideCount = 0;
};

}  // namespace

// ---- Writers ------------------------------------------------------------

bool CZyrema::WriteBytes(const void* data, size_t size)
{
    // The first failure ends the file: nothing after it is written.
    if (!file_ || writeFailed_) {
        // Writing with no open file also counts as a failure, so a later CloseCalibrationFile
        // reports it.
        writeFailed_ = true;
        return false;
    }
    // Flushing after each block brings a write error such as a full disk to light here, where it
    // can still stop the file from replacing the old one.
    if (platform::FileWrite(data, size, file_) != size || platform::FileFlush(file_) != 0) {
        writeFailed_ = true;
        return false;
    }
    return true;
}

// Starts a new file under the temporary name and writes the header. The record writers append to
// it, and nothing appears under the real name until CloseCalibrationFile succeeds.
bool CZyrema::CreateCalibrationFile(const QString& path)
{
    // A file still open from an earlier run is abandoned. Its temporary file must be removed
    // before filePath_ changes, since the name is derived from it.
    if (file_) {
        platform::FileClose(file_);
        std::remove(TmpPath(filePath_).constData());
        file_ = nullptr;
    }
    filePath_ = path;
    writeFailed_ = false;
    file_ = platform::FileOpen(TmpPath(path).toStdString(), "wb");
    if (!file_) {
        writeFailed_ = true;
        return false;
    }
    return WriteBytes(kHeader, kHeaderSize);
}

// Works back from stored rows to the snapshot count, the inverse of rowsFor in
// ReadBinaryCalibration. With 20 snapshots an ordinary camera has 21 rows and gives 21 - 1 = 20,
// while one inside a chain has 22 and gives 22 - 2 = 20.
int32_t CZyrema::ResultSnapshotCount() const
{
    // A camera inside a multi-reference chain holds one view more than the
    // others; the count follows from any other camera's rows.
    int32_t chainLength = 0;
    // Unused chain slots hold -1, so the used ones give the chain's length.
    for (int32_t v : referenceCamera_)
        chainLength += v != -1 ? 1 : 0;
    for (int32_t c = 0; c < kCalibCameras; ++c) {
        const cv::Mat& ext = extrinsics_[size_t(c)];
        if (ext.empty())
            continue;
        const int32_t p = referenceIndex_[size_t(c)];
        // Position 0 and the last position are the ends of the chain. In a chain of four,
        // positions 1 and 2 are inside and carry the extra row.
        const bool inside = calibrationType_ == 1 && p != 0 && p != chainLength - 1;
        return ext.rows - (inside ? 2 : 1);
    }
    // Reached only when no camera has extrinsics, so there are no rows to derive a count from.
    return snapshotCount_;
}

// These records must come before any camera record: the reader needs the snapshot count and the
// type to know how long an extrinsics record is. Field order and widths must match the kTagOptions
// case exactly, as records carry no length.
bool CZyrema::WriteSettingsRecords()
{
    QByteArray r;
    PutI32(r, kTagOptions);
    // The file stores squares and the manager stores inner corners, one fewer each way: 8 corners
    // are written as 9, and the reader subtracts 1 again.
    PutI32(r, cornersX + 1);
    PutI32(r, cornersY + 1);
    PutF32(r, squareSize);
    // The stored extrinsics' row count follows from the snapshot count they
    // were made with, not from a count the user chose later.
    PutI32(r, ResultSnapshotCount());
    PutI32(r, referenceDelay_);
    PutI32(r, snapshotDelay_);
    PutU8(r, pairwiseCalibration_ ? 1 : 0);
    PutU8(r, useAllPairwiseTrials_ ? 1 : 0);
    PutI32(r, pairwiseTrialCount_);
    PutU8(r, gridVertical_ ? 1 : 0);
    PutI32(r, kTagType);
    PutI32(r, calibrationType_ != 0 ? 1 : 0);
    PutI32(r, kTagChainSwitch);
    PutU8(r, switchChainPairByTrials_ ? 1 : 0);
    PutI32(r, maxChainTrials_);
    return WriteBytes(r.constData(), size_t(r.size()));
}

// Writes the entry count, then all eight positions, then all eight cameras. It must precede the
// camera records, because the reader uses the chain to find which cameras have an extra row.
bool CZyrema::WriteReferenceLinks()
{
    QByteArray r;
    PutI32(r, kTagChain);
    PutI32(r, 8);
    for (int32_t v : referenceIndex_)
        PutI32(r, v);
    for (int32_t v : referenceCamera_)
        PutI32(r, v);
    return WriteBytes(r.constData(), size_t(r.size()));
}

// Appends three records for one camera. The matrix goes out row by row, then four distortion
// values, which makes the 13 doubles the reader expects.
bool CZyrema::WriteCameraRecords(int32_t camera)
{
    QByteArray r;
    PutI32(r, kTagIntrinsics);
    PutI32(r, camera);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            PutF64(r, cameraMatrix_[size_t(camera)](i, j));
    for (int i = 0; i < 4; ++i)
        PutF64(r, distortion_[size_t(camera)][i]);
    PutI32(r, kTagExtrinsics);
    PutI32(r, camera);
    const cv::Mat& ext = extrinsics_[size_t(camera)];
    // No row count is stored. The reader computes it from the options, type and chain records, so
    // a matrix whose rows disagree with them would shift every record after it.
    for (int v = 0; v < ext.rows; ++v)
        for (int k = 0; k < 6; ++k)
            PutF64(r, ext.at<double>(v, k));
    PutI32(r, kTagErrors);
    PutI32(r, camera);
    const cv::Mat& errors = perViewErrors_[size_t(camera)];
    // Only the first view's error is kept in the file, followed by the average. The other per-view
    // errors are not restored by a load.
    PutF64(r, errors.empty() ? 0.0 : errors.at<double>(0, 0));
    PutF64(r, averageError_[size_t(camera)]);
    return WriteBytes(r.constData(), size_t(r.size()));
}

bool CZyrema::WritePairRecord(int32_t pair)
{
    QByteArray r;
    PutI32(r, kTagPair);
    PutI32(r, pair);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            PutF64(r, pairMatrix_[size_t(pair)](i, j));
    return WriteBytes(r.constData(), size_t(r.size()));
}

// The count is stored in front of the flags, so the reader can step over entries beyond its own
// number of sources.
bool CZyrema::WriteSideRecord()
{
    QByteArray r;
    const int32_t n = SourceCount();
    PutI32(r, kTagSides);
    PutI32(r, n);
    for (int32_t c = 0; c < n; ++c)
        PutU8(r, side_[size_t(c)]);
    return WriteBytes(r.constData(), size_t(r.size()));
}

// Turns the temporary file into the real one, or removes it if any step failed. This is the one
// place where the outcome of all earlier writes has to be checked.
bool CZyrema::CloseCalibrationFile()
{
    // With nothing open there is nothing to rename, and the answer is just whether an earlier
    // write failed.
    if (!file_)
        return !writeFailed_;
    // Closing can itself report a failed write, so its result counts before the rename.
    const bool closed = platform::FileClose(file_) == 0;
    file_ = nullptr;
    const QByteArray tmp = TmpPath(filePath_);
    if (!closed || writeFailed_) {
        writeFailed_ = true;
        std::remove(tmp.constData());
        return false;
    }
    if (platform::FileRename(tmp.toStdString(), QFile::encodeName(filePath_).toStdString()) != 0) {
        writeFailed_ = true;
        std::remove(tmp.constData());
        return false;
    }
    return true;
}

// Drops an unfinished file. Only the temporary name is removed, so a calibration already completed
// under filePath_ stays.
void CZyrema::DeleteCalibrationFile()
{
    if (file_) {
        platform::FileClose(file_);
        file_ = nullptr;
    }
    if (!filePath_.isEmpty())
        std::remove(TmpPath(filePath_).constData());
}

bool CZyrema::SaveCalibration(const QString& path)
{
    if (!calibrated_) {
        platform::ShowMessageBox(QStringLiteral("System is uncalibrated. No calibration data to save."),
                                 platform::MB_ICONWARNING);
        return false;
    }
    if (!CreateCalibrationFile(path))
        return false;
    // The writers' results can be ignored here: the first failure sets writeFailed_, later writes
    // do nothing, and CloseCalibrationFile returns false. The order does matter, with settings and
    // chain ahead of the cameras.
    WriteSettingsRecords();
    if (calibrationType_ == 1)
        WriteReferenceLinks();
    for (int32_t c = 0; c < SourceCount(); ++c)
        if (IsCameraOn(c) && !extrinsics_[size_t(c)].empty())
            WriteCameraRecords(c);
    if (pairwiseCalibrated_)
        for (int32_t k = 0; k < kCalibPairs; ++k)
            if (pairValid_[size_t(k)])
                WritePairRecord(k);
    WriteSideRecord();
    return CloseCalibrationFile();
}

// ---- Readers ------------------------------------------------------------

int32_t CZyrema::LoadCalibrationFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // The side record is optional in both forms, so the flags start from zero and don't carry over
    // from the previous calibration.
    side_.fill(0);
    const QByteArray first = f.readLine(501);
    if (first.isEmpty())
        return 1;
    if (!first.contains(kHeader)) {
        f.close();
        platform::ShowMessageBox(QStringLiteral("Not a Zorvan 3D calibration file"), platform::MB_ICONWARNING);
        return 0;
    }
    // The binary header has no line end: the first "line" runs into the
    // records, and the ninth line of a text file names the camera block.
    QByteArray last;
    // One line has been read already, so eight more reach the ninth. A shorter file leaves its
    // last line here, which sends it to the binary reader unless it holds the marker.
    for (int i = 0; i < 8 && !f.atEnd(); ++i)
        last = f.readLine(501);
    f.close();
    if (!last.contains("Camera calib param"))
        return ReadBinaryCalibration(path);

    if (ImportTextCalibration(path) != 1)
        return 0;
    // Written beside the text file and moved over it last, so a failed write
    // keeps the text form.
    if (!CreateCalibrationFile(path))
        return 0;
    WriteSettingsRecords();
    if (calibrationType_ == 1)
        WriteReferenceLinks();
    // Unlike SaveCalibration, this doesn't ask whether a camera is on. The binary file replaces
    // the text, so an imported camera left out here would be lost.
    for (int32_t c = 0; c < SourceCount(); ++c)
        if (!extrinsics_[size_t(c)].empty())
            WriteCameraRecords(c);
    if (pairwiseCalibrated_)
        for (int32_t k = 0; k < kCalibPairs; ++k)
            if (pairValid_[size_t(k)])
                WritePairRecord(k);
    WriteSideRecord();
    if (!CloseCalibrationFile())
        return 0;
    Calib3DHost* host = GetCalib3DHost();
    int32_t active = 0, withExtrinsics = 0;
    for (int32_t c = 0; c < SourceCount(); ++c) {
        // Without a host no source counts as active, so the comparison below passes.
        if (host && host->IsSourceActive(c)) {
            ++active;
            if (!extrinsics_[size_t(c)].empty())
                ++withExtrinsics;
        }
    }
    // By now the file has already been converted. Only the calibrated state is withdrawn, and the
    // imported matrices stay in memory.
    if (withExtrinsics < active) {
        calibrated_ = pairwiseCalibrated_ = false;
        return 2;
    }
    PreparePoses();
    calibrated_ = true;
    return 1;
}

// Parses the whole file into a LoadedCalibration and then copies it to the manager, so a truncated
// record can't leave half of the matrices replaced. Results are as for LoadCalibrationFile.
int32_t CZyrema::ReadBinaryCalibration(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // A calibration of 8 cameras with many views is far below this.
    constexpr qint64 kMaxSize = 64 * 1024 * 1024;
    // The file is read into memory in one piece, so its size is limited first. The same limit
    // bounds the error rows further down.
    if (f.size() > kMaxSize)
        return 0;
    const QByteArray bytes = f.readAll();
    f.close();
    // The calibrated state is dropped before parsing, so a refused file leaves the system
    // uncalibrated even though the old matrices are still there.
    calibrated_ = pairwiseCalibrated_ = false;
    Reader in(bytes);
    if (!in.Skip(kHeaderSize))
        return 0;

    LoadedCalibration L;
    L.refIndex.fill(-1);
    L.refCamera.fill(-1);
    const int32_t sources = SourceCount();
    // The count and type start from the manager's current settings and are replaced as records
    // arrive. A file without those records is therefore measured by the current settings.
    int32_t count = snapshotCount_;
    int32_t type = calibrationType_;
    auto chainLength = [&] {
        int32_t n = 0;
        for (int32_t v : L.refCamera)
            if (v != -1)
                ++n;
        return n;
    };
    // Wide: the count comes from the file and may be any 32-bit value.
    auto rowsFor = [&](int32_t camera) -> int64_t {
        // Gives the row count of a camera's extrinsics from what has been read so far. For a count
        // of 20 it is 21, or 22 for a camera between the ends of a multi-reference chain. The
        // camera number comes from the file, so it is range-checked before it is used as an index.
        if (type == 1 && camera >= 0 && camera < kCalibCameras) {
            const int32_t p = L.refIndex[size_t(camera)];
            const int32_t n = chainLength();
            if (p != 0 && p != n - 1)
                return int64_t(count) + 2;
        }
        return int64_t(count) + 1;
    };

    while (!in.AtEnd()) {
        int32_t tag = 0;
        if (!in.I32(tag))
            return 0;
        switch (tag) {
        case kTagOptions:
        case kTagOldOptions: {
            std::array<int32_t, 8> o{};
            uint8_t pairwise = 0, useAll = 0, vertical = 0;
            float square = 0;
            int32_t trials = 10;
            if (!in.I32(o[0]) || !in.I32(o[1]) || !in.F32(square) || !in.I32(o[2]) || !in.I32(o[3]) ||
                !in.I32(o[4]) || !in.U8(pairwise))
                return 0;
            // Only the newer record has these two fields, and they sit before the vertical flag.
            // For the older tag nothing is consumed here and trials keeps its default of 10.
            if (tag == kTagOptions && (!in.U8(useAll) || !in.I32(trials)))
                return 0;
            if (!in.U8(vertical))
                return 0;
            o[5] = pairwise;
            o[6] = useAll;
            o[7] = trials;
            L.oldOptions = tag == kTagOldOptions;
            L.options = o;
            L.squareSize = square;
            L.gridVertical = vertical != 0;
            // Takes effect at once, because extrinsics and error records further on are sized from
            // it.
            count = o[2];
            // A board is at least one square each way, as the text form asks.
            if (count < 0 || o[0] < 1 || o[1] < 1)
                return 0;
            break;
        }
        case kTagType: {
            int32_t t = 0;
            if (!in.I32(t))
                return 0;
            if (t == 0 || t == 1) {
                L.type = t;
                type = t;
            }
            break;
        }
        case kTagChainSwitch: {
            uint8_t byTrials = 0;
            int32_t trials = 0;
            if (!in.U8(byTrials) || !in.I32(trials))
                return 0;
            L.hasChainSwitch = true;
            L.chainByTrials = byTrials != 0;
            L.maxChainTrials = trials;
            break;
        }
        case kTagChain: {
            int32_t n = 0;
            // Each entry takes eight bytes, four for the position and four for the camera, so this
            // one check covers both loops and the skip.
            if (!in.I32(n) || n < 0 || size_t(n) * 8 > in.Left())
                return 0;
            L.hasChain = true;
            L.refIndex.fill(-1);
            L.refCamera.fill(-1);
            // A chain longer than the eight slots is stepped over to stay aligned with the next
            // tag, and the links are left at -1.
            if (n <= 8) {
                for (int32_t i = 0; i < n; ++i)
                    in.I32(L.refIndex[size_t(i)]);
                for (int32_t i = 0; i < n; ++i)
                    in.I32(L.refCamera[size_t(i)]);
            } else {
                in.Skip(size_t(n) * 8);
            }
            break;
        }
        case kTagIntrinsics: {
            int32_t c = 0;
            // The 104 bytes for nine matrix and four distortion values are checked together, which
            // is why the reads below don't test their results.
            if (!in.I32(c) || in.Left() < 13 * 8)
                return 0;
            LoadedCalibration::Camera tmp;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    in.F64(tmp.K(i, j));
            for (int i = 0; i < 4; ++i)
                in.F64(tmp.dist[i]);
            // The values are consumed before the camera number is judged, so a record for a camera
            // this system lacks is dropped without losing the place in the file.
            if (c >= 0 && c < sources) {
                auto& cam = L.cameras[size_t(c)];
                cam.hasIntrinsics = true;
                cam.K = tmp.K;
                cam.dist = tmp.dist;
            }
            break;
        }
        case kTagExtrinsics: {
            int32_t c = 0;
            if (!in.I32(c))
                return 0;
            const int64_t rows = rowsFor(c);
            // A row is six doubles, 48 bytes, so 21 rows need 1008 bytes. Checking before the
            // allocation keeps a huge count from reserving memory, and also makes the narrowing to
            // int below fit.
            if (rows < 0 || uint64_t(rows) * 48 > in.Left())
                return 0;
            cv::Mat ext = cv::Mat::zeros(int(rows), 6, CV_64F);
            for (int v = 0; v < rows; ++v)
                for (int k = 0; k < 6; ++k)
                    in.F64(ext.at<double>(v, k));
            if (c >= 0 && c < sources) {
                L.cameras[size_t(c)].ext = ext;
                ++L.extrinsicsRecords;
            }
            break;
        }
        case kTagErrors: {
            int32_t c = 0;
            double firstError = 0, average = 0;
            if (!in.I32(c) || !in.F64(firstError) || !in.F64(average))
                return 0;
            // One error per view: no more views than an extrinsics record
            // of the largest readable file could hold.
            const int64_t views = rowsFor(c);
            // This record holds no rows that could be checked against the bytes left, yet the view
            // count sizes an allocation later. The limit works out at 1398101 views.
            if (views < 0 || views * 48 > kMaxSize)
                return 0;
            if (c >= 0 && c < sources) {
                auto& cam = L.cameras[size_t(c)];
                cam.hasErrors = true;
                cam.firstError = firstError;
                cam.average = average;
                cam.errorCount = int32_t(views);
            }
            break;
        }
        case kTagPair: {
            int32_t k = 0;
            if (!in.I32(k) || in.Left() < 9 * 8)
                return 0;
            cv::Matx33d F;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    in.F64(F(i, j));
            L.anyPair = true;
            if (k >= 0 && k < kCalibPairs) {
                L.pairValid[size_t(k)] = true;
                L.pairs[size_t(k)] = F;
            }
            break;
        }
        case kTagSides: {
            int32_t n = 0;
            if (!in.I32(n))
                return 0;
            // A negative count is taken as no flags. sideCount then stays negative and the loop
            // that applies the sides doesn't run.
            const size_t bytesOf = n > 0 ? size_t(n) : 0;
            if (bytesOf > in.Left())
                return 0;
            L.hasSides = true;
            L.sides.fill(0);
            L.sideCount = std::min(n, sources);
            for (size_t i = 0; i < bytesOf; ++i) {
                uint8_t s = 0;
                in.U8(s);
                // All stored flags are consumed but only those of existing sources are kept: with
                // 10 in the file and 8 sources, the last two are read and dropped.
                if (int32_t(i) < L.sideCount)
                    L.sides[i] = s;
            }
            break;
        }
        default:
            // A tag of a later writer: passed over by itself, the next four
            // bytes are the next tag.
            break;
        }
    }

    // Read whole: apply.
    if (L.options) {
        const auto& o = *L.options;
        cornersX = o[0] - 1;
        cornersY = o[1] - 1;
        squareSize = L.squareSize;
        snapshotCount_ = o[2];
        referenceDelay_ = o[3];
        snapshotDelay_ = o[4];
        pairwiseCalibration_ = o[5] != 0;
        // An older file says nothing about these two settings, so the manager's values stand.
        if (!L.oldOptions) {
            useAllPairwiseTrials_ = o[6] != 0;
            pairwiseTrialCount_ = o[7];
        }
        gridVertical_ = L.gridVertical;
    }
    if (L.type >= 0)
        calibrationType_ = L.type;
    if (L.hasChainSwitch) {
        switchChainPairByTrials_ = L.chainByTrials;
        maxChainTrials_ = L.maxChainTrials;
    }
    if (L.hasChain) {
        referenceIndex_ = L.refIndex;
        referenceCamera_ = L.refCamera;
    }
    for (int32_t c = 0; c < sources; ++c) {
        const auto& cam = L.cameras[size_t(c)];
        if (cam.hasIntrinsics) {
            cameraMatrix_[size_t(c)] = cam.K;
            distortion_[size_t(c)] = cam.dist;
        }
        if (!cam.ext.empty())
            extrinsics_[size_t(c)] = cam.ext;
        if (cam.hasErrors) {
            // The error row is created at full length before its first element is set, since that
            // is the only per-view value the file holds.
            CreatePerViewErrors(c, cam.errorCount);
            if (cam.errorCount > 0)
                perViewErrors_[size_t(c)].at<double>(0, 0) = cam.firstError;
            averageError_[size_t(c)] = cam.average;
        }
    }
    if (L.anyPair) {
        // The matrices are created before the loop sets any of them, the same order
        // ImportTextCalibration follows.
        CreatePairMatrices();
        pairwiseCalibrated_ = true;
        for (int32_t k = 0; k < kCalibPairs; ++k)
            if (L.pairValid[size_t(k)])
                SetPairMatrix(k, L.pairs[size_t(k)]);
    }
    if (L.hasSides)
        for (int32_t c = 0; c < L.sideCount; ++c)
            side_[size_t(c)] = L.sides[size_t(c)];

    Calib3DHost* host = GetCalib3DHost();
    int32_t active = 0;
    for (int32_t c = 0; c < sources; ++c)
        if (host && host->IsSourceActive(c))
            ++active;
    // The settings and matrices have been applied at this point, but with too few extrinsics
    // records for the active cameras the result is not marked as calibrated.
    if (L.extrinsicsRecords < active) {
        calibrated_ = pairwiseCalibrated_ = false;
        return 2;
    }
    PreparePoses();
    calibrated_ = true;
    return 1;
}

namespace {
// The values of a TAB-separated table line.
std::vector<double> TableValues(const QString& line)
{
    std::vector<double> values;
    for (const QString& part : line.split(QLatin1Char('\t'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const double v = part.trimmed().toDouble(&ok);
        // Stops at the first cell that isn't a number, so later values can't slide into its
        // position: 1.5, 2, abc, 3 gives 1.5 and 2.
        if (!ok)
            break;
        values.push_back(v);
    }
    return values;
}

// The integer a line begins with, as "%d" reads it.
bool LeadingInt(const QString& line, int32_t& value)
{
    const QString t = line.trimmed();
    int end = 0;
    if (end < t.size() && (t[end] == QLatin1Char('-') || t[end] == QLatin1Char('+')))
        ++end;
    while (end < t.size() && t[end].isDigit())
        ++end;
    bool ok = false;
    value = t.left(end).toInt(&ok);
    return ok;
}
}  // namespace

// Reads the older text form straight into the manager. The size check comes first; after it,
// settings are set, then pairs and cameras in one pass over the lines, and the sides last.
int32_t CZyrema::ImportTextCalibration(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    const qint64 fileBytes = f.size();
    QStringList lines;
    while (!f.atEnd())
        lines.append(QString::fromLatin1(f.readLine(1025)).trimmed());
    f.close();
    // A line past the end reads as empty, so a short file yields missing values instead of an
    // index out of range.
    auto lineAt = [&](int i) { return i < lines.size() ? lines[i] : QString(); };

    int32_t w = 0, h = 0;
    {
        const QString l = lineAt(1);
        int i = 0;
        while (i < l.size() && l[i].isDigit())
            ++i;
        w = l.left(i).toInt();
        // One separator character of any kind is skipped between the two numbers: "9x6" gives w =
        // 9 and h = 6. A line without leading digits gives w = 0, and the settings below are then
        // left as they are.
        int j = i + 1;
        int k = j;
        while (k < l.size() && l[k].isDigit())
            ++k;
        h = l.mid(j, k - j).toInt();
    }
    // Each camera block holds (count + 1) x 6 extrinsic values of at least
    // two characters each: a count the file cannot hold is no calibration,
    // refused before anything is changed or allocated.
    {
        int32_t count = snapshotCount_;
        int32_t v = 0;
        // Mirrors the condition under which the count is really taken over below, so the check
        // uses the same number the allocations will.
        if (w >= 1 && h >= 1 && LeadingInt(lineAt(3), v))
            count = v;
        const bool anyCamera = std::any_of(lines.begin(), lines.end(), [&](const QString& l) {
            int32_t n = 0;
            return l.contains(QLatin1String("Camera")) && LeadingInt(l, n) && n >= 1 && n <= SourceCount();
        });
        // For 20 views this asks for at least 21 * 6 * 2 = 252 bytes. Without a camera block no
        // rows are allocated, so only a negative count is refused.
        if (count < 0 || (anyCamera && (int64_t(count) + 1) * 6 * 2 > fileBytes))
            return 0;
    }
    if (w >= 1 && h >= 1) {
        cornersX = w - 1;
        cornersY = h - 1;
        squareSize = lineAt(2).toFloat();
        int32_t v = 0;
        if (LeadingInt(lineAt(3), v))
            snapshotCount_ = v;
        if (LeadingInt(lineAt(4), v))
            referenceDelay_ = v;
        if (LeadingInt(lineAt(5), v))
            snapshotDelay_ = v;
        if (LeadingInt(lineAt(6), v))
            pairwiseCalibration_ = v != 0;
        if (LeadingInt(lineAt(7), v))
            gridVertical_ = v != 0;
    }
    calibrated_ = pairwiseCalibrated_ = false;
    // Looks ahead for any pair heading, so the matrices are created once before the main loop
    // starts filling them.
    for (const QString& l : lines)
        if (l.contains(QLatin1String("ZQM_1059"))) {
            CreatePairMatrices();
            pairwiseCalibrated_ = true;
            break;
        }
    const int32_t rows = snapshotCount_ + 1;
    for (int i = 0; i < lines.size(); ++i) {
        const QString& l = lines[i];
        int32_t n = 0;
        if (l.contains(QLatin1String("ZQM_1059"))) {
            if (LeadingInt(l, n) && n >= 1 && n <= kCalibPairs) {
                const std::vector<double> v = TableValues(lineAt(i + 1));
                cv::Matx33d F = cv::Matx33d::zeros();
                // Values run row by row, so k = 5 lands in row 1, column 2. A short line leaves
                // the rest at zero, and values past the ninth are ignored.
                for (size_t k = 0; k < 9 && k < v.size(); ++k)
                    F(int(k / 3), int(k % 3)) = v[k];
                SetPairMatrix(n - 1, F);
            }
            continue;
        }
        if (!l.contains(QLatin1String("Camera")) || !LeadingInt(l, n) || n < 1 || n > SourceCount())
            continue;
        // The text numbers cameras from 1, while the arrays and the binary records count from 0.
        const int32_t c = n - 1;
        const std::vector<double> k = TableValues(lineAt(i + 1));
        const std::vector<double> d = TableValues(lineAt(i + 2));
        const std::vector<double> e = TableValues(lineAt(i + 3));
        const std::vector<double> errs = TableValues(lineAt(i + 4));
        const std::vector<double> avg = TableValues(lineAt(i + 5));
        cv::Matx33d K = cv::Matx33d::zeros();
        for (size_t j = 0; j < 9 && j < k.size(); ++j)
            K(int(j / 3), int(j % 3)) = k[j];
        cameraMatrix_[size_t(c)] = K;
        cv::Vec4d dist(0, 0, 0, 0);
        for (size_t j = 0; j < 4 && j < d.size(); ++j)
            dist[int(j)] = d[j];
        distortion_[size_t(c)] = dist;
        CreateExtrinsics(c, rows);
        // One long line holds all views, six values each: j = 13 goes to row 2, column 1. The
        // second limit keeps extra values from running past the allocated rows.
        for (size_t j = 0; j < e.size() && j < size_t(rows) * 6; ++j)
            extrinsics_[size_t(c)].at<double>(int(j / 6), int(j % 6)) = e[j];
        CreatePerViewErrors(c, rows);
        for (size_t j = 0; j < errs.size() && j < size_t(rows); ++j)
            perViewErrors_[size_t(c)].at<double>(0, int(j)) = errs[j];
        averageError_[size_t(c)] = avg.empty() ? 0.0 : avg[0];
        // Steps over the five value lines just read. With a heading at index 8, i becomes 13 and
        // the loop goes on at 14.
        i += 5;
    }
    for (int i = 0; i < lines.size(); ++i) {
        if (!lines[i].contains(QLatin1String("ZQM_1064")))
            continue;
        int32_t count = 0;
        // The count stands on the line after the heading and the flags on the one after that. The
        // loop is bounded by the count, the sources and the values present, and only the first
        // such block is used.
        if (LeadingInt(lineAt(i + 1), count) && count > 0) {
            const std::vector<double> v = TableValues(lineAt(i + 2));
            for (int32_t c = 0; c < std::min(count, SourceCount()) && size_t(c) < v.size(); ++c)
                side_[size_t(c)] = v[size_t(c)] != 0 ? 1 : 0;
        }
        break;
    }
    calibrated_ = true;
    return 1;
}
