// SourceEngine: frame rates, output mode, recording settings, the text drawn
// into recorded video, the sync outputs and the calibration view.
#include <algorithm>
#include <cmath>

#include "tracking/ZQM_VisualizStruct.h"
#include "engine/SourceEngine.h"

namespace {
constexpr int32_t kBitRatePerQuality = 500'000;
constexpr int32_t kMaxBitRate = 4'000'000;
// The two defaults satisfy the rule in SetMpegQuality, 4 * 500,000 = 2,000,000, so a change to one
// of these constants needs a matching change to the others.
constexpr int32_t kDefaultBitRate = 2'000'000;
constexpr int32_t kDefaultMpegQuality = 4;
constexpr double kCentimetresPerInch = 2.54;

QString BoundedName(const QString& name) { return name.left(RecordingFileNames::kNameLength); }
}  // namespace

// ---- Frame rates ----------------------------------------------------------

void SourceEngine::SetCameraFrameRate(int32_t fps)
{
    frameCounter_ = 0;
    source_.cameraFrameRate = fps;
    // The camera rate also replaces the tracking rate, so a tracking rate that differs has to be
    // set after this call. ApplySpeedWindow reads the tracking rate and must come after this line.
    source_.trackingFrameRate = fps;
    ApplySpeedWindow();
    run_.timingChanged = true;
    run_.firstFrameNumber = 1;
    if (sourceIndex_ == 0)
        ClearLinkFlagsForSourceZero();
}

// Changes the tracking rate alone: the camera rate, the frame counter and the timing restart flags
// stay as they are.
void SourceEngine::SetTrackingFrameRate(int32_t fps)
{
    source_.trackingFrameRate = fps;
    ApplySpeedWindow();
}

// The speed window again for the current rate, and the recorder's new timing.
void SourceEngine::ApplySpeedWindow()
{
    // The stored window is passed back in and may come out longer: 0.04 s at 25 fps becomes 0.1 s
    // at 10 fps, and stays 0.1 s if the rate then rises again.
    SetSpeedWindowSize(source_.speedWindow);
    if (recorder_) {
        const EngineIoBoard* board = GetEngineIoBoard();
        // Without a board the recorder is given a clock rate of 0.
        recorder_->SetTiming(source_.trackingFrameRate, board ? board->GetClockRate() : 0.0);
    }
    recording_.extraSkip[0] = 0;
    recording_.extraSkip[1] = 0;
}

void SourceEngine::ClearLinkFlagsForSourceZero()
{
    AcquisitionLink& link = GetAcquisitionLink();
    // The time zero is shared by all sources; as in StoreRecordingTimeZero, only the first active
    // camera writes it.
    if (IsFirstActiveCamera())
        link.timeZero = 0;
    platform::CSLock guard(lock_);
    link.timeZeroReceived = false;
    // With both polling flags down, PollRecordingFileName and PollRecordingTimeZero return at once
    // until StartLinkPolling raises the flags again.
    link.fileNamePolling = false;
    link.timeZeroPolling = false;
}

void SourceEngine::SetSpeedWindowSize(double seconds)
{
    const int32_t rate = source_.trackingFrameRate;
    if (rate <= 0) {
        // No frame period yet: the window is kept and the sample count stays
        // at its least.
        source_.speedWindow = seconds;
        source_.speedSamples = 2;
        return;
    }
    const double period = 1.0 / double(rate);
    // The window never drops below one frame. At 25 fps, 0.5 s gives 12.5, rounded up to 13
    // samples; 0 s becomes 0.04 s, a single frame, which the lower limit raises to 2 samples.
    source_.speedWindow = std::max(seconds, period);
    // window / period, computed as window * rate so that whole seconds give
    // whole sample counts.
    source_.speedSamples = std::max(2, int32_t(std::ceil(source_.speedWindow * double(rate))));
    if (rat_) {
        rat_->SetSpeedSamples(source_.speedSamples);
        rat_->SetFramePeriod(period);
    }
}

namespace {
// The nominal rate stands in only while the measurement is below 1 and the state is 0 or 1. A
// negative measurement, or a low one in another state, is returned as measured.
float MeasuredOrNominal(double measured, int32_t state, int32_t nominal)
{
    if (measured >= 0.0 && measured < 1.0 && (state == 0 || state == 1))
        return float(nominal);
    return float(measured);
}
}  // namespace

float SourceEngine::GetMeasuredFrameRate() const
{
    if (!recorder_)
        return 0.0f;
    return MeasuredOrNominal(recorder_->GetMeasuredRate(), recorder_->GetMeasuringState(), recorder_->GetNominalRate());
}

float SourceEngine::GetSecondMeasuredFrameRate() const
{
    if (!recorder_)
        return 0.0f;
    return MeasuredOrNominal(recorder_->GetSecondMeasuredRate(), recorder_->GetMeasuringState(),
                             recorder_->GetNominalRate());
}

void SourceEngine::SetOutputMode(int32_t mode)
{
    // The mode is held twice and both copies must change together; RequestRemoteStart and
    // StopRecordingAt test the one in source_.
    source_.outputMode = mode;
    recording_.outputMode = mode;
}

// ---- Recording settings ---------------------------------------------------

void SourceEngine::SetMpegQuality(int32_t quality)
{
    recording_.mpegQuality = quality;
    // The product is formed in 64 bits so that a large quality cannot overflow before the cap.
    // Quality 3 gives 1,500,000; from 8 upwards the rate stays at 4,000,000, while the quality
    // itself is stored uncapped.
    recording_.bitRate = int32_t(std::min<int64_t>(int64_t(quality) * kBitRatePerQuality, kMaxBitRate));
}

void SourceEngine::SetRecordingFrameRate(int32_t fps)
{
    if (fps <= 0)
        return;  // no recording rate of its own; the skip count would divide by it
    recording_.frameRate = fps;
    // Whole-number division: 15 fps gives 30 / 15 - 1 = 1, and 7 fps gives 4 - 1 = 3.
    recording_.frameSkip = 30 / fps - 1;
    recording_.aviFrameRate = fps;
}

void SourceEngine::SetRecordingFolder(const QString& text, int32_t length)
{
    // A negative length takes the whole text; 0 leaves the folder empty.
    recording_.folder = length >= 0 ? text.left(length) : text;
}

void SourceEngine::SetDefaultCompression()
{
    recording_.compression = 1;
    recording_.bitRate = kDefaultBitRate;
    recording_.mpegQuality = kDefaultMpegQuality;
}

void SourceEngine::SetTemporaryFileNames(const QString* aviPath, const QString& aviName, const QString* dvtPath,
                                         const QString& dvtName)
{
    RecordingFileNames& n = recording_.names;
    // A null path pointer clears the stored path, so an earlier recording's path does not linger.
    n.temporaryAviPath = aviPath ? *aviPath : QString();
    n.temporaryDvtPath = dvtPath ? *dvtPath : QString();
    // The temporary name also becomes the current name, so SetFinalFileNames has to come after
    // this call for its names to hold.
    n.aviName = n.temporaryAviName = BoundedName(aviName);
    n.dvtName = n.temporaryDvtName = BoundedName(dvtName);
    // A confirmation given for the previous names does not carry over to the new ones.
    n.overwriteConfirmed = false;
}

void SourceEngine::SetFinalFileNames(const QString* aviPath, const QString& aviName, const QString* dvtPath,
                                     const QString& dvtName)
{
    RecordingFileNames& n = recording_.names;
    n.aviPath = aviPath ? *aviPath : QString();
    n.dvtPath = dvtPath ? *dvtPath : QString();
    n.aviName = BoundedName(aviName);
    n.dvtName = BoundedName(dvtName);
}

// ---- Text drawn into recorded video ---------------------------------------

void SourceEngine::ResetTimecodeDefaults()
{
    // The defaults come from a freshly constructed OverlaySettings, so a default changed in that
    // struct takes effect here too.
    const OverlaySettings d;
    overlay_.timecodeVisible = d.timecodeVisible;
    overlay_.timecodeCorner = d.timecodeCorner;
    overlay_.timecodeFormat = d.timecodeFormat;
    overlay_.timecodeColor = d.timecodeColor;
    overlay_.frameNumberVisible = d.frameNumberVisible;
}

void SourceEngine::ResetFilenameDefaults()
{
    const OverlaySettings d;
    overlay_.filenameVisible = d.filenameVisible;
    overlay_.filenameCorner = d.filenameCorner;
    overlay_.filenameColor = d.filenameColor;
}

void SourceEngine::ResetOverlayDefaults()
{
    if (ZQM_VisualizStruct* row = VisualizRow(sourceIndex_))
        row->SetDefaults();
    showTrack_ = true;
    ResetTimecodeDefaults();
    ResetFilenameDefaults();
    // The one overlay field that neither of the two resets above covers.
    overlay_.drawResultsInRecordedVideo = false;
}

// ---- Sync outputs ---------------------------------------------------------

void SourceEngine::SetOutputSyncPulse(bool on)
{
    sync_.outputSyncPulse = on;
    SetSyncOutputPulse(sourceIndex_, on);
}

void SourceEngine::SetOutputRecordLevel(bool on)
{
    sync_.outputRecordLevel = on;
    SetSyncOutputRecordLevel(sourceIndex_, on);
}

void SourceEngine::SetSyncPulseFrameInterval(int32_t frames)
{
    sync_.framesBetweenPulses = frames;
    SetSyncOutputPulseInterval(sourceIndex_, frames);
}

// ---- Calibration ----------------------------------------------------------

void SourceEngine::SetCalibUnits(int32_t units)
{
    double factor = 0.0;
    if (calib_.units == ZQM_CalibrDirectView::kInches && units == ZQM_CalibrDirectView::kCentimetres)
        factor = kCentimetresPerInch;
    else if (calib_.units == ZQM_CalibrDirectView::kCentimetres && units == ZQM_CalibrDirectView::kInches)
        factor = 1.0 / kCentimetresPerInch;
    // The factor stays 0 when the units are unchanged or the pair is not inches and centimetres;
    // lengths and units are then both left alone. From inches to centimetres a bar of 10 becomes
    // 25.4.
    if (factor != 0.0) {
        calib_.oneBarLength *= factor;
        calib_.horizBarLength *= factor;
        calib_.vertBarLength *= factor;
        calib_.units = units;
    }
    // Runs even when nothing was converted, so the derived values also follow bar changes made
    // before this call.
    calib_.Recompute();
}

void SourceEngine::GetCalibrationBarColor(uint8_t record[3]) const
{
    std::copy(calib_.barColor, calib_.barColor + 3, record);
}

void SourceEngine::SetCalibrationBarColor(uint8_t a, uint8_t b, uint8_t c)
{
    // The bytes are stored in reverse order and GetCalibrationBarColor copies them as stored:
    // setting 10, 20, 30 reads back as 30, 20, 10.
    calib_.barColor[0] = c;
    calib_.barColor[1] = b;
    calib_.barColor[2] = a;
}

void SourceEngine::GetEnd(const CalibBarEnds& bar, int end, int32_t& x, int32_t& y)
{
    // Any end other than 0 selects the second one.
    x = end == 0 ? bar.x1 : bar.x2;
    y = end == 0 ? bar.y1 : bar.y2;
}
