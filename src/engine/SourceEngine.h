// The per-source processing object: one per video source. It carries every
// setting of its source (in the grouped structs of SourceEngineSettings.h),
// owns the source's frame records and buffers, its event lists, its
// calibration and connection lists and its recorder, and holds the run state
// that the frame pipeline reads. Every thread that reads or changes an engine
// holds its lock; the accessors themselves never lock.
#pragma once
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "calib3d/CMrkConnect.h"
#include "calib3d/SyncQueue.h"
#include "calib3d/ZQM_CalibrDirectView.h"
#include "events/EventEvaluation.h"
#include "events/ZQM_SourceEvents.h"
#include "platform/Lock.h"
#include "tracking/TrackConnections.h"
#include "tracking/TrackingWorkspace.h"
#include "tracking/ZQM_VisualizStruct.h"
#include "tracking/ZQM_OneRat.h"
#include "tracking/ZQM_TrackingFunctionBody.h"
#include "tracking/ZQM_TrackingFunctionLED.h"
#include "tracking/ZQM_TrackingFunctionMarkers.h"
#include "imaging/PackedPixelConversion.h"
#include "engine/SourceEngineBuffers.h"
#include "engine/SourceEngineNeighbours.h"
#include "engine/SourceEngineSettings.h"
#include "engine/SourceEngineTextStrips.h"
#include "video/VideoSourceTable.h"
#include "imaging/ZQM_Frame.h"
#include "engine/SourceEngineFileReaders.h"
#include "video/VideoSourceEngine.h"

class AviFrameData;
class BayerStripeDemosaicer;
class QObject;
class ZQM_Arena;
class ZQM_BasicZOI;

// A rectangle in full-frame pixels, both corners inclusive.
struct EngineRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// One dynamic entry of the per-frame data record, frozen when a recording is
// prepared: its entry id and the number of the event it reports.
struct FrozenFrameDataEntry {
    int32_t id = 0;
    int32_t eventNumber = -1;
    bool global = false;  // a global combination event
};

// A connection list as the trackers read it.
class EngineConnections : public ITrackConnections {
public:
    explicit EngineConnections(const CMrkConnect& list) : list_(list) {}
    int32_t ConnectionCount() const override { return list_.GetCount(); }
    bool GetConnection(int32_t i, TrackConnection& out) const override;

private:
    const CMrkConnect& list_;
};

class SourceEngine;

// The table of open engines by source slot, filled by Init and emptied by
// Release. WithOpenEngine runs `fn` on the slot's open engine under its lock
// and returns false when the slot has none; the engine cannot be released
// while `fn` runs. The interface thread, which acts for the user, waits for
// the lock as long as a frame thread holds it; the process-wide threads only
// try it for a while and return false when it stayed busy.
void RegisterOpenEngine(SourceEngine* engine, int32_t sourceIndex);
void UnregisterOpenEngine(SourceEngine* engine);
bool WithOpenEngine(int32_t sourceIndex, const std::function<void(SourceEngine&)>& fn);
// The process-wide result-ready thread (started once) and the signals of the
// two process-wide threads: the master source signals both after its frames.
void StartResultReadyThread();
void SignalRenderEvent();
void SignalResultReady();

// The camera clock reference of each source: the performance-counter value
// and the camera time in seconds taken together when the source started.
struct CameraTimeStamp {
    int64_t counter = 0;
    double seconds = 0.0;
};
// The reference of a slot (0..7; null otherwise).
CameraTimeStamp* GetCameraTimeStamp(int32_t sourceIndex);
// AVT cameras: reads the camera's cycle-time register now. Nothing without
// an AVT camera in the slot.
void RecordCameraTimeStamp(int32_t sourceIndex);
// Point Grey cameras, on the first frame after a start: seconds and the
// cycle count and offset of the frame's stamp. Nothing without a Point Grey
// camera in the slot.
void RecordFrameTimeStamp(int32_t sourceIndex, double seconds, uint32_t cycles, uint32_t offset);
// seconds + (cycles + offset / 3072) x 125 us.
double CycleStampToSeconds(double seconds, uint32_t cycles, uint32_t offset);
// A cycle time (modulo 128 s) placed in the 128-s period nearest the
// estimate of the source's clock reference.
double UnwrapCameraSeconds(double cycleSeconds, double estimate);
// An IEEE 1394 cycle-time value (seconds in bits 25-31, cycles 12-24, offset
// 0-11) in seconds since the source's clock reference, unwrapped with the
// performance counter; the Point Grey form takes the three fields.
double CycleTimeToSeconds(int32_t sourceIndex, uint32_t cycleTime);
double PgrCycleTimeToSeconds(int32_t sourceIndex, uint32_t seconds, uint32_t cycles, uint32_t offset);
// Why a calibration board was not accepted: "Too bright", "Too dark",
// "Cannot find all corners" (some corners seen) or "Wrong or part board";
// null for a board that was found.
const char* BoardStatusText(bool found, int32_t count, bool tooBright, bool tooDark);

// The frames every engine holds are top-down: row 0 is the top image row, in
// the processed 4-byte frame, the 3-byte frame, the 4:2:2 recording copy and
// the file frames alike. Stored frames keep that order, so a recording plays
// back (here and in other players) as it was recorded.
class SourceEngine : public VideoSourceEngine {
public:
    SourceEngine();
    ~SourceEngine() override;
    SourceEngine(const SourceEngine&) = delete;
    SourceEngine& operator=(const SourceEngine&) = delete;

    // ---- Lifecycle ----------------------------------------------------
    // Opens the engine for a frame of width x height. The camera count is
    // not used. Returns false (the engine stays closed) when the frame size
    // is not positive.
    bool Init(int32_t sourceIndex, int32_t cameraCount, int32_t width, int32_t height) override;
    void InitFrames(int32_t sourceIndex, int32_t width, int32_t height);
    // Stops the recorder, detaches the event lists, frees every buffer and
    // closes the video file; shared devices are released when the last open
    // engine goes. Safe to call more than once.
    void Release();
    bool IsClosed() const { return closed_; }
    platform::CriticalSection& Lock() { return lock_; }
    // Engines open at the moment (Init done, Release not yet).
    static int32_t OpenEngineCount();

    // ---- Queries ------------------------------------------------------
    bool IsRecording() const { return recorder_ && recorder_->IsFilesOpen(); }
    bool IsRecordingActive() const { return recorder_ && recorder_->IsRunning(); }
    // Paused as the last command says: a pause or resume waiting for its
    // stamped frame already counts (the frames follow on that frame).
    bool IsRecordingPaused() const
    {
        const int8_t commanded = commandedPause_.load();
        return recorder_ && (commanded >= 0 ? commanded == 1 : recorder_->IsPaused());
    }
    bool IsLedMode() const { return trackingMode_ == 2; }
    bool IsMarkerTrackingMode() const { return trackingMode_ == 3 || trackingMode_ == 4; }
    bool IsDigitalDeviceReady() const { return outputLines_->IsReady(); }
    bool IsFreeRunning() const { return freeRunning_; }
    void SetFreeRunning(bool on) { freeRunning_ = on; }
    bool IsFireflyMono() const { return source_.cameraModel == 7; }
    bool IsFireflyColor() const { return source_.cameraModel == 6; }
    bool IsFirefly() const { return IsFireflyMono() || IsFireflyColor(); }
    bool IsLedUsedByDynamicZone(int32_t led) const;
    bool IsMarkerUsedByDynamicZone(int32_t marker) const;
    bool IsLedUsedByEvent(int32_t led) const;
    bool IsMarkerUsedByEvent(int32_t marker) const;
    int32_t GetSyncPulseFrameInterval() const { return sync_.framesBetweenPulses; }
    bool CheckRecordingDrive() { return recorder_ && recorder_->CheckRecordingDrive(); }
    bool HasDiskSpace() { return recorder_ && recorder_->HasDiskSpace(); }
    // Whether the current frame's camera time, turned into a counter value
    // with the camera clock measurement, has reached the stored moment.
    bool IsStopTimeReached() const { return CameraTimeReaches(stopStamp_); }
    bool IsPauseTimeReached() const { return CameraTimeReaches(pauseStamp_); }
    bool IsResumeTimeReached() const { return CameraTimeReaches(resumeStamp_); }
    int32_t GetSourceIndex() const { return sourceIndex_; }

    // ---- Frame geometry -----------------------------------------------
    int32_t GetFrameWidth() const { return frame_ ? frame_->width : 0; }
    int32_t GetImageWidth() const { return GetFrameWidth(); }
    int32_t GetFrameHeight() const { return frame_ ? frame_->height : 0; }
    int32_t GetImageHeight() const { return GetFrameHeight(); }
    int32_t GetFrameBytes24() const { return frame_ ? frame_->frameSize3 : 0; }
    int32_t GetFrameBytes32() const { return frame_ ? frame_->frameSize4 : 0; }
    int32_t GetFrameBytes16() const { return frame_ ? frame_->frameSize2 : 0; }
    const ZQM_Frame* GetFrame() const { return frame_.get(); }
    const ZQM_Frame* GetHalfFrame() const { return halfFrame_.get(); }

    // ---- Frame rates and timing ---------------------------------------
    int32_t GetCameraFrameRate() const { return source_.cameraFrameRate; }
    void SetCameraFrameRate(int32_t fps);
    int32_t GetTrackingFrameRate() const { return source_.trackingFrameRate; }
    void SetTrackingFrameRate(int32_t fps);
    double GetSpeedWindowSize() const { return source_.speedWindow; }
    void SetSpeedWindowSize(double seconds);
    int32_t GetSpeedSamples() const { return source_.speedSamples; }
    int32_t GetFrameCounter() const { return frameCounter_; }
    float GetMeasuredFrameRate() const;
    float GetSecondMeasuredFrameRate() const;

    // ---- Output mode and camera model ---------------------------------
    void SetOutputMode(int32_t mode);
    int32_t GetOutputMode() const { return source_.outputMode; }
    bool IsLinkOutputMode() const { return source_.outputMode >= 1 && source_.outputMode <= 4; }
    bool IsTimedOutputMode() const { return source_.outputMode == 5 || source_.outputMode == 6; }

    // ---- Recording settings -------------------------------------------
    int32_t GetCompression() const { return recording_.compression; }
    void SetCompression(int32_t c) { recording_.compression = c; }
    int32_t GetMjpegQuality() const { return recording_.mjpegQuality; }
    void SetMjpegQuality(int32_t q) { recording_.mjpegQuality = q; }
    int32_t GetMpegQuality() const { return recording_.mpegQuality; }
    void SetMpegQuality(int32_t quality);
    int32_t GetBitRate() const { return recording_.bitRate; }
    bool GetOutputAvi() const { return recording_.outputAvi; }
    void SetOutputAvi(bool on) { recording_.outputAvi = on; }
    bool GetOutputDvt() const { return recording_.outputDvt; }
    void SetOutputDvt(bool on) { recording_.outputDvt = on; }
    int32_t GetRecordingFrameRate() const { return recording_.frameRate; }
    void SetRecordingFrameRate(int32_t fps);
    int32_t GetRecordingFrameSkip() const { return recording_.frameSkip; }
    QString GetRecordingFolder() const { return recording_.folder; }
    void SetRecordingFolder(const QString& text, int32_t length);
    int32_t GetMaxRecordingRate() const { return recording_.maxRate; }
    void SetMaxRecordingRate(int32_t fps) { recording_.maxRate = fps; }
    void SetDefaultCompression();
    RecordingSettings& GetRecordingSettings() { return recording_; }

    void SetTemporaryFileNames(const QString* aviPath, const QString& aviName, const QString* dvtPath,
                               const QString& dvtName);
    void SetFinalFileNames(const QString* aviPath, const QString& aviName, const QString* dvtPath,
                           const QString& dvtName);
    QString GetTemporaryAviPath() const { return recording_.names.temporaryAviPath; }
    QString GetTemporaryDvtPath() const { return recording_.names.temporaryDvtPath; }
    QString GetAviPath() const { return recording_.names.aviPath; }
    QString GetDvtPath() const { return recording_.names.dvtPath; }
    QString GetAviFileName() const { return recording_.names.aviName; }
    QString GetDvtFileName() const { return recording_.names.dvtName; }
    QString GetTemporaryAviFileName() const { return recording_.names.temporaryAviName; }
    QString GetTemporaryDvtFileName() const { return recording_.names.temporaryDvtName; }

    bool IsAviFileOpen() const { return recorder_ && recorder_->IsAviFileOpen(); }
    bool IsDvtFileOpen() const { return recorder_ && recorder_->IsDvtFileOpen(); }
    int32_t GetDroppedFrameCount() const { return recorder_ ? recorder_->GetDroppedFrameCount() : 0; }
    int32_t GetSecondDroppedFrameCount() const { return recorder_ ? recorder_->GetSecondDroppedFrameCount() : 0; }
    uint64_t GetFreeDiskSpace() const { return recorder_ ? recorder_->GetFreeDiskSpace() : 0; }
    uint64_t UpdateFreeDiskSpace() { return recorder_ ? recorder_->UpdateFreeDiskSpace() : 0; }
    int32_t GetMquCount() const { return recorder_ ? recorder_->GetMquCount() : 0; }
    int32_t GetAviWriterCount() const { return recorder_ ? recorder_->GetAviWriterCount() : 0; }
    int32_t GetAviWriterValue() const { return recorder_ ? recorder_->GetAviWriterValue() : 0; }
    double GetLastFrameTime() const { return recorder_ ? recorder_->GetLastFrameTime() : 0.0; }
    int32_t GetPauseLineLevel() const { return recorder_ ? recorder_->GetPauseLineLevel() : 0; }
    int32_t GetRecordLineLevel() const { return recorder_ ? recorder_->GetRecordLineLevel() : 0; }
    void SetRecordingRequest(bool on) { recording_.recordingRequest = on; }
    ISourceRecorder* GetRecorder() const { return recorder_.get(); }
    // The recorder's settings blocks; null without a recorder.
    SettingsBlockSet* GetRecordingSettingsStream() { return recorder_ ? &recorder_->GetSettingsStream() : nullptr; }

    // ---- Text drawn into recorded video -------------------------------
    // Corners and formats are 1-based here and kept 0-based.
    bool GetTimecodeVisible() const { return overlay_.timecodeVisible; }
    void SetTimecodeVisible(bool on) { overlay_.timecodeVisible = on; }
    int32_t GetTimecodeLocation() const { return overlay_.timecodeCorner + 1; }
    void SetTimecodeLocation(int32_t corner) { overlay_.timecodeCorner = corner - 1; }
    int32_t GetTimecodeFormat() const { return overlay_.timecodeFormat + 1; }
    void SetTimecodeFormat(int32_t format) { overlay_.timecodeFormat = format - 1; }
    void GetTimecodeColor(uint8_t& r, uint8_t& g, uint8_t& b) const { ReadColor(overlay_.timecodeColor, r, g, b); }
    void SetTimecodeColor(uint8_t r, uint8_t g, uint8_t b) { overlay_.timecodeColor.SetNonZero(r, g, b); }
    bool GetFrameNumberVisible() const { return overlay_.frameNumberVisible; }
    void SetFrameNumberVisible(bool on) { overlay_.frameNumberVisible = on; }
    bool GetFilenameVisible() const { return overlay_.filenameVisible; }
    void SetFilenameVisible(bool on) { overlay_.filenameVisible = on; }
    int32_t GetFilenameLocation() const { return overlay_.filenameCorner + 1; }
    void SetFilenameLocation(int32_t corner) { overlay_.filenameCorner = corner - 1; }
    void GetFilenameColor(uint8_t& r, uint8_t& g, uint8_t& b) const { ReadColor(overlay_.filenameColor, r, g, b); }
    void SetFilenameColor(uint8_t r, uint8_t g, uint8_t b) { overlay_.filenameColor.SetNonZero(r, g, b); }
    bool GetDrawResultsInRecordedVideo() const { return overlay_.drawResultsInRecordedVideo; }
    void SetDrawResultsInRecordedVideo(bool on) { overlay_.drawResultsInRecordedVideo = on; }
    void ResetOverlayDefaults();
    void ResetTimecodeDefaults();
    void ResetFilenameDefaults();

    // ---- Sync digital outputs -----------------------------------------
    bool GetOutputSyncPulse() const { return sync_.outputSyncPulse; }
    void SetOutputSyncPulse(bool on);
    bool GetOutputRecordLevel() const { return sync_.outputRecordLevel; }
    void SetOutputRecordLevel(bool on);
    void SetSyncPulseFrameInterval(int32_t frames);
    void SetDefaultSyncOutputs() { sync_ = SyncOutputSettings(); }

    // ---- Experiment-wide values ---------------------------------------
    int32_t GetSendingCoords() const { return source_.sendingCoords; }
    void SetSendingCoords(int32_t v) { source_.sendingCoords = v; }
    // Two copies: the LED tracker's (saved) and the marker tracker's.
    bool GetSingleAnimal() const { return ledSettings_.singleAnimal; }
    void SetSingleAnimal(bool on) { ledSettings_.singleAnimal = on; }
    bool GetSingleAnimalMarkers() const { return markerSettings_.singleAnimal; }
    void SetSingleAnimalMarkers(bool on) { markerSettings_.singleAnimal = on; }

    // ---- Calibration (the live view) ----------------------------------
    bool GetUseCalib() const { return calib_.useCalibration; }
    void SetUseCalib(bool on) { calib_.useCalibration = on; }
    int32_t GetCalibUnits() const { return calib_.units; }
    void SetCalibUnits(int32_t units);
    int32_t GetCalibType() const { return calib_.type; }
    void SetCalibType(int32_t type) { calib_.type = type; }
    // The colour record is stored in reverse order of the arguments.
    void GetCalibrationBarColor(uint8_t record[3]) const;
    void SetCalibrationBarColor(uint8_t a, uint8_t b, uint8_t c);
    bool GetCalibrationDone() const { return calib_.barSetDefined; }
    void SetCalibrationDone(bool on) { calib_.barSetDefined = on; }
    CalibBarEnds GetOneBarEnds() const { return calib_.oneBar; }
    void SetOneBarEnds(const CalibBarEnds& e) { SetBar(calib_.oneBar, e); }
    CalibBarEnds GetTwoBarHorizEnds() const { return calib_.horizBar; }
    void SetTwoBarHorizEnds(const CalibBarEnds& e) { SetBar(calib_.horizBar, e); }
    CalibBarEnds GetTwoBarVertEnds() const { return calib_.vertBar; }
    void SetTwoBarVertEnds(const CalibBarEnds& e) { SetBar(calib_.vertBar, e); }
    double GetOneBarNumUnits() const { return calib_.oneBarLength; }
    void SetOneBarNumUnits(double v) { SetLength(calib_.oneBarLength, v); }
    double GetTwoBarNumHorizUnits() const { return calib_.horizBarLength; }
    void SetTwoBarNumHorizUnits(double v) { SetLength(calib_.horizBarLength, v); }
    double GetTwoBarNumVertUnits() const { return calib_.vertBarLength; }
    void SetTwoBarNumVertUnits(double v) { SetLength(calib_.vertBarLength, v); }
    void GetOneBarEnd2(int32_t& x, int32_t& y) const { GetEnd(calib_.oneBar, 1, x, y); }
    int32_t GetOneBarPixelLength() const { return calib_.OneBarPixelLength(); }
    int32_t GetHorizBarPixelLength() const { return calib_.HorizBarPixelLength(); }
    int32_t GetVertBarPixelLength() const { return calib_.VertBarPixelLength(); }
    double GetHorizScale() const { return calib_.horizScale; }
    double GetVertScale() const { return calib_.vertScale; }
    double GetMeanScale() const { return calib_.MeanScale(); }
    void RecomputeCalibration() { calib_.Recompute(); }
    void ResetCalibrationView() { calib_.Reset(GetFrameWidth(), GetFrameHeight()); }
    ZQM_CalibrDirectView& GetCalibrationView() { return calib_; }
    ZQM_CalibrDirectView& GetSavedCalibrationView() { return savedCalib_; }

    // ---- Connections --------------------------------------------------
    CMrkConnect& GetLedConnections() { return ledConnections_; }
    CMrkConnect& GetMarkerConnections() { return markerConnections_; }

    // ---- Tracking mode ------------------------------------------------
    int32_t GetTrackingMode() const { return trackingMode_; }
    // Mode 4 switches the marker tracker's extended mode on, others off.
    void SetTrackingMode(int32_t mode);
    bool IsExtendedMarkerMode() const { return markerTracker_.extendedMode; }
#include "engine/SourceEngineTrackingAccessors.inc"  // IWYU pragma: keep

    // ---- Tracked animal and trackers ----------------------------------
    ZQM_OneRat* GetTrackedAnimal() const { return rat_.get(); }
    TrackingWorkspace& GetWorkspace() { return workspace_; }
    ZQM_TrackingFunctionLED& GetLedTracker() { return ledTracker_; }
    ZQM_TrackingFunctionBody& GetBodyTracker() { return bodyTracker_; }
    // The tracking area to every LED, marker and the whole body (reset with
    // area); the LED or marker objects' search areas with their default
    // colours, then the tracker's restart.
    void ApplyTrackingArea();
    void InitLedObjects();
    void InitMarkerObjects();

    // ---- Event lists and the settings reached by index ------------------
    ZQM_SourceEvents& GetSourceEvents() { return *events_; }
    const ZQM_SourceEvents& GetSourceEvents() const { return *events_; }
    int32_t GetTrackEventCount() const { return events_->GetTrackEventCount(); }
    ZQM_TrackEvent* GetTrackEvent(int32_t i) const { return events_->GetTrackEvent(i); }
    int32_t GetAnalEventCount() const { return events_->GetAnalEventCount(); }
    ZQM_TrackEventAnal* GetAnalEvent(int32_t i) const { return events_->GetAnalEvent(i); }
    int32_t GetZoneSeqCount() const { return events_->GetZoneSeqCount(); }
    ZQM_ZoneSeq* GetZoneSeq(int32_t i) const { return events_->GetZoneSeq(i); }
#include "engine/SourceEngineEventAccessors.inc"  // IWYU pragma: keep
#include "engine/SourceEngineEventOperations.inc"  // IWYU pragma: keep

    // ---- Per-frame data record ----------------------------------------
    // Describes to a new data record which entries each recorded frame
    // holds, freezes the event list it reports and sizes the recorder's
    // data slots. Called when a recording is prepared.
    void BuildFrameDataHeader();
    const AviFrameData* GetFrameDataRecord() const { return frameData_.get(); }
    const std::vector<FrozenFrameDataEntry>& GetFrozenFrameDataEntries() const { return frozenEntries_; }
    // Let the LED or marker tracker recount the active objects; the count.
    int32_t UpdateActiveLedCount();
    int32_t UpdateActiveMarkerCount();
    // The objects the tracking pane shows (source 0 only).
    int32_t CountActiveObjects() const;
    // The words source 0 sends per frame to the acquisition system.
    void UpdateLinkWordCount();
    void ResetLedTracking();
    void ResetMarkerTracking();
    void ResetBodyTracking();
    // The reset of the tracker the current tracking mode runs (none for 0).
    void ResetTrackerOfMode()
    {
        switch (trackingMode_) {
            case 1: ResetBodyTracking(); break;
            case 2: ResetLedTracking(); break;
            case 3:
            case 4: ResetMarkerTracking(); break;
            default: break;
        }
    }
    // A new settings memory file; the previous one goes.
    void CreateSettingsMemFile();
    std::vector<uint8_t>* GetSettingsMemFile() const { return settingsMemFile_.get(); }

    // ---- Frame buffers and file frames --------------------------------
    void ResetEngineState(int32_t sourceIndex, int32_t width, int32_t height);
    // Sizes every buffer of a camera source for frames of width x height
    // from a camera whose images are cameraWidth x cameraHeight. A size that
    // is not positive changes nothing.
    void BuildCameraFrameBuffers(int32_t width, int32_t height, int32_t cameraWidth, int32_t cameraHeight,
                                 bool resetViews);
    // The same for a file source whose frames are width x height.
    void AllocateFileFrameBuffers(int32_t width, int32_t height, bool resetViews);
    float GetXScale1023() const { return xScale1023_; }
    void AllocateNoiseBuffers();
    void ResetNoiseMeasurement()
    {
        noiseCounter_ = 0;
        noiseLevel_ = 0.0f;
    }
    float GetNoiseLevel() const { return noiseLevel_; }
    const EngineFrameBuffers& GetBuffers() const { return buffers_; }
    const BayerStripeDemosaicer* GetDemosaicer() const { return demosaicer_.get(); }
    const ByteTables& GetBrightnessTables() const { return brightnessTables_; }
    const ByteTables& GetContrastTables() const { return contrastTables_; }
    void GetTrackingArea(EngineRect& out) const;
    void SetArena(ZQM_Arena* arena);  // takes ownership; null deletes the arena
    ZQM_Arena* GetArena() const { return arena_.get(); }
    // The arena's number among all the arenas set in the process: a view
    // that drew an arena knows it was replaced even when the new one lies
    // at the old one's address.
    uint32_t GetArenaGeneration() const { return arenaGeneration_.load(); }
    void FlipImageVertically(uint8_t* pixels, int32_t bytesPerPixel) const;
    void DecimateHalf(uint8_t* destination, const uint8_t* source) const;
    void GetPixelColor(int32_t row, int32_t column, uint8_t& r, uint8_t& g, uint8_t& b) const;
    // The fractions of black and of white pixels of a frame (4 bytes per
    // pixel, the frame's size); too dark or too bright past the limits.
    struct ExposureMeasurement {
        float darkFraction = 0.0f;
        float brightFraction = 0.0f;
        bool tooDark = false;
        bool tooBright = false;
    };
    void MeasureExposure(const uint8_t* pixels, float darkLimit, float brightLimit);
    const ExposureMeasurement& GetExposure() const { return exposure_; }

    // ---- File playback ------------------------------------------------
    QString GetVideoFilePath() const { return file_.videoFilePath; }
    bool HasVideoFilePath() const { return file_.hasPath; }
    void SetVideoFilePath(const QString& text, int32_t length);
    bool IsVideoFileLoaded() const { return file_.fileLoaded; }
    void SetVideoFileLoaded(bool on) { file_.fileLoaded = on; }
    // What the file-open code learnt of the file: the reader that opened it,
    // its frame count and its native frame rate.
    void SetFileStreamInfo(int32_t readerKind, int32_t frameCount, float nativeFrameRate)
    {
        file_.readerKind = readerKind;
        file_.frameCount = frameCount;
        file_.nativeFrameRate = nativeFrameRate;
    }
    int32_t GetFileFrameCount() const { return file_.frameCount; }
    int32_t GetFileFrameRate() const { return file_.workingFrameRate; }
    int32_t GetPlaybackFrame() const { return file_.playbackFrame; }
    void SetPlaybackFrame(int32_t f) override { file_.playbackFrame = f; }
    void RewindFilePlayback() override { RequestFileFrameRefresh(); }
    void ResetEventsForReplay() override;
    int32_t GetLastFileFrameIndex() const { return file_.lastFrameRead; }
    void SetLastFileFrameIndex(int32_t f) { file_.lastFrameRead = f; }
    bool GetSequentialFileRead() const { return file_.sequentialRead; }
    void SetSequentialFileRead(bool on) { file_.sequentialRead = on; }
    float GetFileBrightness() const { return file_.brightness; }
    void SetFileBrightness(float factor);
    float GetFileContrast() const { return file_.contrast; }
    void SetFileContrast(float factor);
    int32_t GetFilePlaybackState() const { return file_.playbackState; }
    void SetFilePlaybackState(int32_t s) { file_.playbackState = s; }
    int32_t GetSessionIndex() const { return file_.sessionIndex; }
    void SetSessionIndex(int32_t s) { file_.sessionIndex = s; }
    bool IsDataFromSessionsMode() const { return file_.dataFromSessions; }
    void SetDataFromSessionsMode(bool on) { file_.dataFromSessions = on; }
    bool IsRetrackAviMode() const { return file_.retrackAvi; }
    void SetRetrackAviMode(bool on) { file_.retrackAvi = on; }
    bool GetReprocessFrame() const { return file_.reprocessFrame; }
    void SetReprocessFrame(bool on) { file_.reprocessFrame = on; }
    void SetDisplayEnabled(bool on) { file_.displayEnabled = on; }
    void SetFileRefreshRequest() { file_.refreshRequest = true; }
    bool GetFileRefreshRequest() const { return file_.refreshRequest; }
    int32_t GetCurrentFrameNumber() const { return file_.currentFrameNumber; }
    void SetFilePlaySpeed(int32_t speed);
    void ResetFilePlayback();
    void ResetFileDisplaySettings();
    void UpdatePlaybackRate();
    void RequestFileFrameRefresh();
    void CloseVideoFile(bool forgetPath);

    // ---- Video files: opening, file frames and the data stream ---------
    // Opens the file at the video file path with the reader its codec needs.
    // 0 when opened; MjpegAviReader::kWrongCodec for a codec that is neither
    // MJPEG nor MPEG-4 and kCannotOpen for a file that is not there (nothing
    // is open then: the file type stays -1); otherwise the reader's result.
    int32_t OpenVideoFile();
    int32_t OpenMjpegFile();
    // 0: super index found and frames decoded; 1: super index but no
    // decoder; 2: no super index. The file counts as loaded in every case.
    int32_t OpenFfmpegFile();
    // The decoder of the per-frame data records, from the file's stream
    // header, with its record buffer; the previous one goes.
    void PrepareDataStreamDecoder();
    // The settings blocks the file carries, read into a new record set.
    void LoadDataStreamRecords();
    // -1 no file, 0 own MJPEG reader, 1 FFmpeg reader.
    int32_t GetVideoFileType() const { return file_.readerKind; }
    bool FileHasFrameData() const;
    bool IsMpeg4FileReadable() const;
    bool HasSuperIndex() const;
    // Reads file frame `index` into the 3-byte file image, applies
    // brightness and contrast and expands it into the processed frame; a
    // frame that cannot be decoded leaves the processed frame as it was.
    // ShowFileFrame also loads the frame's data record, reports a corrupted
    // frame and makes the recording copy.
    void ShowFileFrame(int32_t index, bool show);
    void ReadFileFrame(int32_t index);
    // Reads file frame `index` for its stored data record only (into the
    // data-stream decoder; the processed frame stays as it is): `seek`
    // positions the reader on the frame, else it reads on from the last
    // (SetSequentialFileRead(false) after the last one, so that playback
    // positions the reader again). False when it cannot be read.
    bool ReadFileFrameRecord(int32_t index, bool seek);
    // Positions stored with the current file frame, for the tracking mode.
    void LoadStoredTrackingData();
    // The buffers for the open file's frame size (nothing without a file).
    void AllocateFileFrameBuffers(bool resetViews);
    // One lookup table over the first 3-byte-frame-size bytes of the image,
    // chosen from the brightness or contrast factor.
    void ApplyBrightnessTable(uint8_t* image) const;
    void ApplyContrastTable(uint8_t* image) const;
    // The 3-byte frame as 4:2:2 into the recorder's frame buffer: straight
    // (Y0 Cb Y1 Cr) for MJPEG (compression 0), through the 16-bit work frame
    // with its byte pairs swapped (Cb Y0 Cr Y1) for MPEG-4. Nothing without a
    // recorder or a buffer of one 2-byte frame.
    void MakeRecordingCopy(const uint8_t* frame24);
    double GetFileFramePeriod() const { return files_.framePeriod; }
    const std::array<uint8_t, 16>& GetFileReservedWords() const { return files_.reservedWords; }
    const FfmpegAviReader* GetFfmpegReader() const { return files_.ffmpeg.get(); }
    bool IsMjpegReaderOpen() const { return files_.mjpeg.IsOpen(); }
    const AviFrameData* GetDataStreamDecoder() const { return files_.decoder.get(); }
    const SettingsBlockSet* GetDataStreamRecords() const { return files_.records.get(); }
    // The current file frame at 3 bytes per pixel (empty without a file).
    const cv::Mat& GetFileImage() const { return files_.image; }

    // ---- Extraction -----------------------------------------------------
    // Set and cleared under the lock by the Extractor: while set, the
    // file-playback step reads and processes no file frames.
    bool IsExtractionInProgress() const { return extractionInProgress_; }
    void SetExtractionInProgress(bool on) { extractionInProgress_ = on; }
    // The program version that made the open recording: the AVI main
    // header's four reserved words (major, minor, build, revision).
    std::array<int32_t, 4> GetRecordingVersion() const;

    // ---- Run state ----------------------------------------------------
    int32_t GetSourceType() const { return sourceType_; }
    void SetSourceType(int32_t type);
    void SetSourceIndex(int32_t index);
    void SetNotifyWindow(QObject* window) { notifyWindow_ = window; }
    QObject* GetNotifyWindow() const { return notifyWindow_; }
    void SetRecorderNotifyWindow(QObject* window)
    {
        if (recorder_)
            recorder_->SetNotifyWindow(window);
    }
    bool IsSourceRunning() const { return run_.sourceRunning; }
    void SetSourceRunning(bool on) { run_.sourceRunning = on; }
    bool IsEventStatViewOpen() const { return run_.eventStatViewOpen; }
    void SetEventStatViewOpen(bool on) { run_.eventStatViewOpen = on; }
    bool IsArmed() const { return run_.armed; }
    void SetArmed(bool armed);
    void SetArmedFlag(bool armed);
    void StartLinkPolling();
    bool IsAnalysisRunning() const { return run_.analysisRunning; }
    void SetAnalysisRunning(bool on) { run_.analysisRunning = on; }
    void SetRecordingAllSources(bool on) { run_.recordingAllSources = on; }
    bool GetStopNoticeFlag() const { return run_.stopNotice; }
    void SetStopNoticeFlag(bool on) { run_.stopNotice = on; }
    bool IsStartRequested() const { return run_.startRequest; }
    bool IsRemoteLinesOff() const { return run_.remoteLinesOff; }
    void SetRemoteLinesOff(bool on) { run_.remoteLinesOff = on; }
    int32_t GetEquipmentCode() const { return run_.equipmentCode; }
    void SetEquipmentCode(int32_t code) { run_.equipmentCode = code; }
    bool IsTriggered() const { return run_.triggered; }
    void SetTriggerMode(bool on);
    int32_t GetFirstFrameNumber() const { return run_.firstFrameNumber; }
    bool IsTimingChanged() const { return run_.timingChanged; }
    bool IsStartCountdownVisible() const { return run_.countdownVisible; }
    void SetStartCountdownVisible(bool on) { run_.countdownVisible = on; }
    int32_t GetStartCountdownSeconds() const { return run_.countdownSeconds; }
    void SetStartCountdownSeconds(int32_t s) { run_.countdownSeconds = s; }
    void SetCountdownTextColor(uint8_t r, uint8_t g, uint8_t b) { run_.countdownColor.SetNonZero(r, g, b); }
    const TrackColor& GetCountdownTextColor() const { return run_.countdownColor; }
    bool IsFrozen() const { return run_.freeze; }
    void SetFreezeFrame(bool on);
    bool IsSnapshotRequested() const { return run_.snapshotRequest; }
    void SetMagnifierVisible(bool on) { run_.magnifier = on; }
    void SetMagnifierPoint(int32_t x, int32_t y)
    {
        run_.magnifierX = x;
        run_.magnifierY = y;
    }
    void GetMagnifierPoint(int32_t& x, int32_t& y) const
    {
        x = run_.magnifierX;
        y = run_.magnifierY;
    }
    void RequestBufferRebuild() { run_.bufferRebuildRequest = true; }
    bool IsBufferRebuildRequested() const { return run_.bufferRebuildRequest; }
    void RequestLayerRedraw() { run_.layerRedrawRequest = true; }
    bool IsLayerRedrawRequested() const { return run_.layerRedrawRequest; }
    // Requests 1..6; any other number is ignored.
    void SetCalibrationSnapshotRequest(int32_t n, bool on);
    bool GetCalibrationSnapshotRequest(int32_t n) const;
    // What the 3-D calibration shows in the video (SourceEngineCalib3D.cpp;
    // the caller holds the engine lock): the detected board's corners, the
    // found / not found prompt while it is visible, "Low accuracy".
    void DrawBoardCorners(const float* xy, int32_t count);
    // Clears the overlay and draws the corners; a board not found also gets
    // its reason, from the processed frame's black and white fractions.
    void DrawBoardStatus(const float* xy, int32_t count, bool found);
    void SetBoardFound(bool found);
    void SetCalibrationPromptVisible(bool visible);
    void DrawLowAccuracy();
    bool IsCalibrationPromptVisible() const { return calibPromptVisible_; }
    void SetBlankFrame(bool on) { run_.blankFrame = on; }
    bool GetBlankFrame() const { return run_.blankFrame; }
    void RequestBackgroundSnapshot() { run_.backgroundSnapshotRequest = true; }

    // ---- Recording control and the acquisition link -------------------
    bool IsAcquisitionSendDue() const;
    bool IsLiveCoordinateSending() const;
    void PollRecordingFileName();
    void PollRecordingTimeZero();
    void StoreRecordingTimeZero(uint64_t t);
    QString GetLinkFileName() const { return QString::fromLatin1(linkFileName_.data()); }
    void StopRecording();
    void StopRecordingAt(int64_t stamp);
    int64_t GetStopStamp() const { return stopStamp_; }
    void SetPauseStamp(int64_t stamp) { pauseStamp_ = stamp; }
    void SetResumeStamp(int64_t stamp) { resumeStamp_ = stamp; }
    void CloseRecordingFiles();
    void RequestRemoteStart();
    void FillRecordedObjectsHeader();
    double GetRecordingDuration() const;
    double GetRecordingElapsed() const;

    // ---- Camera clock -------------------------------------------------
    // The frame's camera time and the clock measurement the stop, pause and
    // resume tests use.
    void SetCameraTime(double seconds) { cameraTime_ = seconds; }
    void SetCameraClock(double lastCameraTime, int64_t lastCounter, double ticksPerCameraSecond);

    // ---- Video display and the render thread ---------------------------
    // Reloads the reference to the shared video window (also the
    // workspace's layer display).
    void UpdateD3DWindow();
    // Hands the processed frame, then the track layer and the overlay layer,
    // to the window; nothing unless the window is ready and shows this source.
    void PresentFrame();
    void RefreshOverlay();
    void RefreshTrackOverlay();
    // Set when the window must upload the overlay layer again; read and
    // cleared by the render thread.
    void RequestOverlayRedraw() { overlayRedrawRequest_ = true; }
    bool TakeOverlayRedrawRequest()
    {
        const bool requested = overlayRedrawRequest_;
        overlayRedrawRequest_ = false;
        return requested;
    }
    // The process-wide render thread (started once).
    static void StartRenderThread();
    // What the result-ready thread asks before it tells the event statistics
    // view: the source runs, the view shows it and it has a window.
    bool IsEventStatReportDue() const
    {
        return run_.sourceRunning && run_.eventStatViewOpen && notifyWindow_ != nullptr;
    }

    // ---- Packed 4:2:2 frames ------------------------------------------
    // Swaps the bytes of every 16-bit word of `blocks` 16-byte blocks.
    static void SwapBytePairs(const uint8_t* source, uint8_t* destination, int32_t blocks)
    {
        ::SwapBytePairs(source, destination, blocks);
    }

    // ---- Synchronisation queue ----------------------------------------
    SyncQueue& GetSyncQueue() { return syncQueue_; }
    const SyncQueue& GetSyncQueue() const { return syncQueue_; }
    // A new ring for the tracking mode: one point for the whole body, else
    // the LEDs or colour markers in use now, and the current track events.
    void InitSyncQueue();
    // Stores the current frame (its number, the recorder's frame time, the
    // targets of the tracking mode and the track events' states) under the
    // 3-D lock; false when nothing was stored (no tracking, a full ring, a
    // ring without records).
    bool PushSyncFrame();

    // ---- Neighbours ---------------------------------------------------
    void SetOutputLines(EngineOutputLines* lines) { outputLines_ = lines ? lines : &DefaultEngineOutputLines(); }

    // ---- What the sources call (VideoSourceEngine) ----------------------
    platform::CriticalSection& EngineLock() override { return lock_; }
    void ChangeFrameSize(int width, int height, bool reset) override { SetFrameSize(width, height, reset); }
    void SetVideoWindowAttached(bool attached) override;
    void SetCameraModelCode(int code) override { source_.cameraModel = code; }
    void RequestCameraClockReference() override { run_.pgrClockRequest = true; }
    void ClearImageNoise() override { ResetNoiseMeasurement(); }
    void ResetFrameCounter() override { frameCounter_ = 0; }
    void ResetEventOutputs() override;
    int64_t GetFilePosition() const override { return GetPlaybackFrame(); }
    int GetPlaybackState() const override { return file_.playbackState; }
    bool IsRetracking() const override { return file_.retrackAvi; }
    void SetShowAndStatusFlags() override;
    void SetCoordinateSending(int on) override { source_.sendingCoords = on; }
    void SetDvtOutput(bool on) override { recording_.outputDvt = on; }
    void SetAviOutput(bool on) override { recording_.outputAvi = on; }
    void SetSpeedWindow(int seconds) override { SetSpeedWindowSize(double(seconds)); }
    void ResetRecordingRateToTracking() override { SetRecordingFrameRate(source_.trackingFrameRate); }
    void CancelRecordingRequest() override { CancelRecording(); }
    void HideRecordedTexts() override;
    void ReinitWholeBody() override;
    void SetAutoLedColors(bool on) override { ledSettings_.useAutoColors = on; }
    void ResetAveragedCogDefaults() override;
    void ResetTracker() override;
    bool HasRecorder() const override { return recorder_ != nullptr; }
    int GetRecorderCompression() const override { return recording_.compression; }
    bool WritesOutput() const override { return recorder_ && (recorder_->IsAviFileOpen() || recorder_->IsDvtFileOpen()); }

    // ---- Frame size ---------------------------------------------------
    // Both layouts for the new size, the workspace images, the arena, the
    // buffers of the source's kind, the window's frame size, the recorder
    // and the trackers.
    void SetFrameSize(int32_t width, int32_t height, bool rescaleArena);
    // The camera source's buffers for the size the source holds now (the
    // camera driver gives the camera image's size).
    void BuildCameraFrameBuffers(bool resetViews);
    // The tracking mask from the arena; the half mask every second pixel of
    // every second row of it. Nothing before the workspace has its images.
    void RebuildArenaMask() override;
    // After a buffer rebuild: the trackers' images and search areas again.
    void ResizeTrackers(int32_t width, int32_t height);

    // ---- Per-frame pipeline -------------------------------------------
    void ProcessAvtFrame(const uint8_t* image, uint32_t cycleTimeStamp, uint32_t frameNumber) override;
    void ProcessPgrFrame(const uint8_t* image, const FlyCapture2::TimeStamp& stamp, uint32_t frameCounter) override;
    void ProcessPgrFrameStandard(const uint8_t* image, const FlyCapture2::TimeStamp& stamp, uint32_t frameCounter);
    void ProcessPgrFrameTimed(const uint8_t* image, const FlyCapture2::TimeStamp& stamp, uint32_t frameCounter);
    void AdvanceFilePlayback() override;
    void ProcessFileFrame(int32_t index, bool show);
    void TrackFrame();
    void PassFrameUntracked();
    void TrackBodyFrame();
    void TrackLedFrame();
    void TrackMarkerFrame();
    void SendFrameWordsIoBoard();
    void SendFrameWordsLink();
    void WriteEventEntries();
    // WM_USER+3 to the notification window: 1 (clock present) after one
    // second of frames in which the tracker's large object is missing, 0
    // (clock lost) once it is seen; mode 0 posts 1 once.
    void UpdateTrackingLost(int32_t framesPerSecond);
    bool IsObjectMissing() const;
    bool IsObjectFound() const;
    // x and (height - y) as 10-bit word values: scaled onto 0..1023 unless
    // the frame is square, clamped to 0..1023 either way.
    uint16_t WordValueX(float x) const;
    uint16_t WordValueY(float y) const;
    bool GetShowFlag() const { return pipe_.show; }
    int32_t GetDeliveredFrameNumber() const { return pipe_.deliveredNumber; }
    int32_t GetRelativeFrameNumber() const { return pipe_.relativeNumber; }
    double GetCameraTime() const { return cameraTime_; }
    bool IsClockPresentReported() const { return clockPresent_.load(); }

    // ---- Camera frames into the engine's frame forms ------------------
    // The processed frame, the 3-byte frame and the recording copy from the
    // camera's raw image, by frame width and camera model.
    void ConvertCameraImage(const uint8_t* raw, uint8_t* processed);
    // The first bytes the camera overwrote with its stamp, from the next row.
    void RestoreStampedPixels(uint8_t* raw) const;
    // The mean standard deviation over 32 shown frames of the sampled colour
    // bytes; nothing while armed or recording.
    void MeasureImageNoise();
    // The engine's 3-byte frame (the trackers' 3-byte image).
    uint8_t* GetFrame24() { return workspace_.full.rgb.mat.empty() ? nullptr : workspace_.full.rgb.mat.data; }

    // ---- Display pacing and the camera clock --------------------------
    void UpdateFastTick();
    void UpdateSlowTick();
    bool GetFastTick() const { return pipe_.fastTick; }
    bool GetSlowTick() const { return pipe_.slowTick; }
    // Two clock points (the AVT camera's cycle timer against the
    // performance counter) as far apart as their precision needs, at most
    // one second; RecalibrateCameraClock moves on by one point without
    // waiting.
    void CalibrateCameraClock() override;
    void RecalibrateCameraClock();
    // The AVT camera's cycle time now, in seconds; false without a camera.
    bool ReadCameraTimeNow(double& seconds) const;
    // The camera's time and the counter at one moment (false without a
    // camera register, both left as they were), and how far apart in
    // seconds the two may be at most.
    bool ReadCameraClockPoint(double& seconds, int64_t& counter, double* uncertainty = nullptr) const;
    // The cancelling part of the recording request; 0 cancelled, the
    // recorder's start result, or -1 without a request.
    int32_t CancelRecording();

    // ---- Recording conditions, remote lines and hooks -----------------
    // The start and stop conditions against this frame's recording time.
    void CheckRecordingConditions(double recordingTime);
    void MonitorRemoteLines();
    void DeliverPendingRemoteCommands();
    void CameraFrameRemoteHook();
    void FinishCameraFrameRemote();
    void FileFrameRemoteHook(double frameTime, int32_t index);
    void LockedFrameRemoteHook(double frameTime, int32_t startFrame);
    void CountedFrameRemoteHook(int32_t& frameCount, int32_t startFrame);

    // ---- Remote recording while armed (SourceEngineRemoteSteps.cpp) ----
    // The per-frame decision whether a remote command takes effect on this
    // frame. Client mode (the acquisition client's time-stamped commands)
    // or line mode (the card's record and pause lines); the clock-aligned
    // forms wait until the frame's counter estimate reaches the command's
    // stamp, the immediate forms act on the frame that sees the command.
    void RemoteStepClockAligned(bool& startNow);
    void RemoteStepImmediate(bool& startNow, int32_t& startFrame);
    // Start stamp reached: the recording's start frame is this frame.
    bool IsStartTimeReached();
    // The line-edge tests against the board's edge stamps; a stamp not yet
    // reached puts the line's level back, so the edge is seen again.
    void TestRecordLineRising(bool& reached);
    void TestRecordLineFalling(bool& reached);
    void TestPauseLineRising(bool& reached);
    void TestPauseLineFalling(bool& reached);
    // Pause and resume now (stamped with the counter in client mode, where
    // they take effect on the frame that reaches the stamp).
    void PauseRecordingNow();
    void ResumeRecordingNow();
    // The same with a given stamp (client mode), or at once.
    void PauseRecordingAtStamp(int64_t stamp);
    void ResumeRecordingAtStamp(int64_t stamp);
    void SetStartStamp(int64_t stamp) { remoteStep_.startStamp = stamp; }
    // The commands are time-stamped (the acquisition client's, or the
    // program's own Record, Pause and Stop) and act on their stamped frames
    // (true), or come from the card's lines (false).
    void SetRemoteClientMode(bool on) { remoteStep_.clientMode = on; }
    bool IsRemoteClientMode() const { return remoteStep_.clientMode; }
    // The program's own Record for a camera: the recording starts on the
    // first frame taken at or after the stamp (without a camera clock, on
    // the next frame). A video file's recording starts on its next step.
    void RequestRecordingStartAt(int64_t stamp);
    // A stamped command still waits for its frame.
    bool HasWaitingCommands() const;
    // The camera gives no further frame (stopped, or no frame within the
    // frame threads' wait): the stamped commands still waiting act now, and
    // the log says so. A stop ends the recording here.
    void ActOnWaitingCommandsAtStop() override;
    // Line mode, the board's status bits cleared and the recorder's files
    // prepared for a remote start.
    // The open result (0 opened, -1 without a recorder).
    int32_t ArmRecorderForRemote();
    // After a recording: one the program drove is disarmed and its names
    // reset; one armed for the acquisition system opens its next files under
    // the names given since. The open result, -1 when neither.
    int32_t ResetRecorderForNextRecording();
    // The manual status bits (0x40, 0x20, 0x10) written while enabled.
    void SetManualStatusBits(bool enable, bool first, bool second, bool third);
    int32_t GetRecordingStartFrame() const { return remoteStep_.startFrame; }
    double GetRecordingStartTime() const { return remoteStep_.startTime; }
    int32_t GetRecordingFrameCount() const { return remoteStep_.frameCount; }
    // The background image from the processed frame (WM_USER+2 posted).
    void TakeBackgroundFromFrame();
    // While frozen: the 13 x 13 pixels around the magnifier point, each as
    // an 11 x 11 block, from the held frame into the processed frame.
    void DrawMagnifier();

    // ---- Texts drawn into frames --------------------------------------
    // The strips for the frame size, the fonts and the file name (after
    // every buffer rebuild).
    void BuildTextStrips();
    // Into the displayed (processed) frame, or into the recorded frame.
    void DrawTimecode(bool intoDisplay);
    void DrawFileName(bool intoDisplay);
    void DrawCountdown(bool intoDisplay);
    // The recording's current file name into both file-name strips.
    void RenderFileNameOverlay();
    const EngineTextStrips& GetTextStrips() const { return strips_; }
    // The time code of this frame with its frame-number suffix.
    std::string TimecodeText() const;

    // ---- Track and overlay images, the background image ---------------
    // Clear the images; with `refreshView` hand them to the video window.
    void ClearTracks(bool refreshView);
    void ClearTrackImages(bool refreshView);
    void ClearWholeTrackImage(bool refreshView);
    int32_t ClearOverlay(bool refreshView);
    // A background file of the frame's size (int32 width and height, then
    // the pixels); ok false and nothing changed otherwise. Before
    // experiment format version 1 the sizes are not compared.
    void ReadBackgroundFile(const QString& path, bool& ok);
    void ReadBackgroundImage(const QString& path, bool& ok);
    bool WriteBackgroundImage(const QString& path) const;
    // From an image of the background's size (the frame's pixel format);
    // another size clears the loaded flag.
    void SetBackgroundFromImage(int32_t width, int32_t height, const uint8_t* pixels, size_t size, bool& ok);
    // The loaded background at 3 bytes per pixel, bottom row first; false
    // without a background.
    bool GetBackgroundBitmap(uint8_t* destination) const;
    void StoreBackgroundCopies();
    void RestoreBackgroundCopies();

private:
    friend struct SourceEngineTestAccess;

    struct RunState {
        bool armed = false;
        bool remoteLinesOff = false;
        int32_t equipmentCode = 0;
        bool sourceRunning = false;
        bool eventStatViewOpen = false;
        bool analysisRunning = false;
        bool recordingAllSources = false;
        bool stopNotice = false;
        bool startRequest = false;
        bool triggered = false;
        int32_t firstFrameNumber = 1;
        bool timingChanged = false;
        bool countdownVisible = false;
        int32_t countdownSeconds = 0;
        TrackColor countdownColor;
        bool freeze = false;
        bool snapshotRequest = false;
        bool magnifier = false;
        int32_t magnifierX = 0;
        int32_t magnifierY = 0;
        bool bufferRebuildRequest = false;
        bool layerRedrawRequest = false;
        bool pgrClockRequest = false;
        bool backgroundSnapshotRequest = false;
        int32_t pendingWidth = 0;
        int32_t pendingHeight = 0;
        bool frameReady = false;
        bool frameReady2 = false;
        std::array<bool, 6> calibrationSnapshot{};
        bool blankFrame = false;
        int32_t restartFrameNumber = 0;
        double restartFrameTime = 0.0;
    };

    static void ReadColor(const TrackColor& c, uint8_t& r, uint8_t& g, uint8_t& b)
    {
        r = c.red;
        g = c.green;
        b = c.blue;
    }
    void SetBar(CalibBarEnds& bar, const CalibBarEnds& e)
    {
        bar = e;
        calib_.Recompute();
    }
    void SetLength(double& length, double v)
    {
        length = v;
        calib_.Recompute();
    }
    static void GetEnd(const CalibBarEnds& bar, int end, int32_t& x, int32_t& y);
    void ApplySpeedWindow();
    void ClearLinkFlagsForSourceZero();
    bool CameraTimeReaches(int64_t stamp) const;
    bool IsFirstActiveCamera() const { return sourceIndex_ >= 0 && GetFirstActiveCamera() == sourceIndex_; }
    void SetEventBitNumberImpl(ZQM_TrackEvent& ev, int32_t line);
    void LayOutFrames(int32_t width, int32_t height);
    void AttachTrackerFrames();
    // Clears sequential read and forces the next file step to read again
    // (file sources only).
    void ForceFileReread();
    static void ResetSharedPlaybackPosition();
    void AllocateCommonBuffers();
    void FreeAllBuffers();

    // The lock comes first so that it is created first and destroyed last.
    platform::CriticalSection lock_;
    RunState run_;
    ZQM_CalibrDirectView savedCalib_;
    bool freeRunning_ = false;
    int32_t trackingMode_ = 0;
    int32_t sourceType_ = -1;
    std::unique_ptr<ISourceRecorder> recorder_;
    QObject* notifyWindow_ = nullptr;
    // Whether "clock present" (WM_USER+3, 1) was the last notice of the
    // tracking-lost test; set after Init. The recording commands' states
    // read it on the interface thread while the frame thread sets it.
    std::atomic<bool> clockPresent_{true};
    int32_t lostFrameCount_ = 0;
    int32_t sourceIndex_ = -1;
    std::unique_ptr<ZQM_OneRat> rat_;
    // Tracker settings come before the trackers that hold them by reference.
    LedTrackerSettings ledSettings_;
    MarkerTrackerSettings markerSettings_;
    BodyTrackerSettings bodySettings_;
    TrackingWorkspace workspace_;
    ZQM_TrackingFunctionLED ledTracker_{ledSettings_};
    ZQM_TrackingFunctionMarkers markerTracker_{markerSettings_};
    ZQM_TrackingFunctionBody bodyTracker_{bodySettings_};
    bool showTrack_ = true;
    std::unique_ptr<ZQM_Arena> arena_;
    std::atomic<uint32_t> arenaGeneration_{0};
    std::unique_ptr<ZQM_Arena> savedArena_;
    std::unique_ptr<ZQM_Frame> frame_;
    std::unique_ptr<ZQM_Frame> halfFrame_;
    int32_t frameCounter_ = 0;
    std::unique_ptr<ZQM_SourceEvents> events_;
    ZQM_CalibrDirectView calib_;
    SyncQueue syncQueue_;
    // The camera's frame number of the running recording's first frame: the
    // cameras' frames are matched by their place in the recording.
    struct RecordingOrigin {
        bool recording = false;
        int32_t firstFrame = 0;
    } recordingOrigin_;
    SyncOutputSettings sync_;
    CMrkConnect markerConnections_;
    CMrkConnect ledConnections_;
    EngineConnections markerConnectionView_{markerConnections_};
    EngineConnections ledConnectionView_{ledConnections_};
    std::unique_ptr<std::vector<uint8_t>> settingsMemFile_;
    FilePlaybackSettings file_;
    EngineFileReaders files_;
    // The file-frame steps ShowFileFrame and ReadFileFrame share: the frame
    // decoded into the file image (0; 1 when the reader failed, -1 when
    // nothing was read), then brightness, contrast and the 3 -> 4 byte
    // expansion.
    int32_t DecodeFileFrame(int32_t index, bool loadData, bool sequentialAfterSeek);
    void PrepareDecodedFileFrame();
    bool FileFrameBuffersFit() const;
    void ReleaseFileReaders();
    bool closed_ = true;
    EngineSourceSettings source_;
    RecordingSettings recording_;
    OverlaySettings overlay_;
    std::unique_ptr<AviFrameData> frameData_;
    std::vector<FrozenFrameDataEntry> frozenEntries_;
    EngineFrameBuffers buffers_;
    std::unique_ptr<BayerStripeDemosaicer> demosaicer_;
    ByteTables brightnessTables_;
    ByteTables contrastTables_;
    int32_t noiseCounter_ = 0;
    float noiseLevel_ = 0.0f;
    float xScale1023_ = 0.0f;
    int32_t pixelCount16_ = 0;
    int32_t pixelCount64_ = 0;
    // Camera clock and recording moments (performance-counter values).
    double cameraTime_ = 0.0;
    double lastCameraTime_ = 0.0;
    int64_t lastCounter_ = 0;
    double ticksPerCameraSecond_ = 0.0;
    int64_t stopStamp_ = 0;
    int64_t pauseStamp_ = 0;
    int64_t resumeStamp_ = 0;
    std::array<char, 257> linkFileName_{};
    EngineOutputLines* outputLines_;
    EngineVideoWindow* videoWindow_ = nullptr;
    bool overlayRedrawRequest_ = false;
    bool calibBoardFound_ = false;
    bool calibPromptVisible_ = false;
    void DrawCalibrationPrompt(const char* text);
    void DrawBoardMessage(const char* text);
    ExposureMeasurement exposure_;
    bool countedOpen_ = false;

    // What the frame steps carry from one frame to the next.
    struct PipelineState {
        uint32_t rawStamp = 0;
        int32_t deliveredNumber = 0;
        int32_t relativeNumber = 0;
        int32_t firstProcessedRelative = 0;
        int32_t displayedNumber = 0;
        double firstFrameTime = 0.0;
        double previousCameraTime = 0.0;
        int32_t previousRelativeNumber = 0;
        int32_t firstFrameCounter = 0;
        double recordingStartTime = 0.0;
        bool show = false;
        bool status = false;
        bool freezeCapturePending = false;
        bool fastTick = false;
        bool slowTick = false;
        double fastBase = 0.0;
        int64_t fastCount = 0;
        double slowBase = 0.0;
        int64_t slowCount = 0;
        bool fileEndReached = false;
        bool extractionHold = false;
        // Two clock points: camera seconds against counter values.
        double clockCameraTime[2] = {0.0, 0.0};
        int64_t clockCounter[2] = {0, 0};
        std::vector<uint8_t> eventActive;  // reused by every sync push
    };
    PipelineState pipe_;
    // The remote lines as last seen while not armed, the notices waiting
    // for a notification window and the manual status bits.
    struct RemoteLineState {
        bool recordLine = false;
        bool pauseLine = false;
        bool waitingStart = false;
        bool waitingStop = false;
        bool waitingPause = false;
        bool manualEnable = false;
        bool manualBits[3] = {false, false, false};
    };
    RemoteLineState remote_;
    // What the remote steps keep while armed (SourceEngineRemoteSteps.cpp).
    struct RemoteStepState {
        bool clientMode = false;
        // The stamped commands are the program's own (not the acquisition
        // client's): the link's time zero is left alone at their start.
        bool localCommands = false;
        int64_t startStamp = 0;
        bool pausePending = false;
        bool resumePending = false;
        bool stopPending = false;
        // The levels last handed to the recorder, to put an edge back.
        bool recordLevel = false;
        bool pauseLevel = false;
        int32_t startFrame = 0;
        double startTime = 0.0;
        int32_t frameCount = 0;
        int32_t previousFrameCount = 0;
    };
    RemoteStepState remoteStep_;
    void RemoteStepLines(bool aligned, bool& startNow, int32_t& startFrame);
    void RemoteStepClientForm(bool aligned, bool& startNow);
    // The stamped pause, resume and stop whose frames have come, in the
    // order given; false when none acted.
    bool ActOnReachedCommands(bool aligned);
    void EndStampedStop();
    // The stamp tests need a measured camera clock.
    bool HasCameraClock() const { return ticksPerCameraSecond_ > 0.0; }
    // The per-frame remote work of every frame step: the lines watched while
    // not armed, the stamped commands, the card's lines while armed.
    void RunRemoteStep(bool aligned, bool& startNow, int32_t& startFrame);
    void StartStampedRecording(double startTime, int32_t startFrame);
    // Paused (on this frame): the frames, records and words withheld.
    bool IsPauseInEffect() const { return recorder_ && recorder_->IsPaused(); }
    // -1 no pause or resume waiting; 1 the last one waiting pauses, 0 resumes.
    std::atomic<int8_t> commandedPause_{-1};
    void TestLineEdge(EngineIoBoard::LineEdge edge, bool& reached);
    void BeginRemoteRecording(double startTime, int32_t startFrame);
    // The frame's tagged words for the I/O board (output mode 0).
    std::array<uint16_t, 64> ioWords_{};
    int32_t ioWordCount_ = 0;
    // The event words' time base: an armed recording's words are stamped
    // from its own first frame, not from the camera's start; the base stays
    // until the next one (the words sent at once after it).
    struct WordTiming {
        double origin = 0.0;
        bool recording = false;
    } wordTiming_;
    // The acquisition link's part of the start of source 0's frame.
    void StartFrameWords();
    // The words' part of a recording's end, at the frame after it or, when
    // the next recording starts before another frame came, at that start.
    void EndWordRecording();
    // The recorder's frame time from the word time base.
    double WordTime() const;

    void PrepareHalfResolution(bool needed, bool withRgb);
    void HandOffTo3D();
    void BeforeTracking();
    void AfterTracking(bool evaluateEvents, bool convertFirst);
    template <class Tracker>
    void RunTracker(Tracker& tracker, bool withRgb);
    template <class Objects>
    void PushTrackedObjectWords(const Objects& objects);
    bool TracksNormally() const;
    void QueueRecordedFrame(bool convertFirst);
    void FillFrameDataRecord();
    void SendFrameOutput();
    bool FreezePath(const uint8_t* image, bool convert);
    void FinishShownFrame();
    bool IsMasterSource() const;
    void ServeCalibrationSnapshots();
    void ServeBackgroundSnapshot(bool post);
    void TakePgrCameraTime(const FlyCapture2::TimeStamp& stamp);
    void PushObjectWords(const ZQM_TrackObject& o, bool active, int32_t& sentIndex, bool tagged);
    void PushBodyWords();
    // True when the pair went out at once (stamped with this frame's tick
    // and the next).
    bool SendTaggedPair(uint16_t x, uint16_t y);
    void RecordingConversionCopy();
    void AfterBufferRebuild(bool resetViews, bool fileSource);
    void RebuildHalfBackground();
    void PostOrHoldRemote(bool& waiting, intptr_t command);
    void UpdateFastTickFlag();
    std::string TimecodeSuffix() const;
    cv::Point TimecodePosition() const;
    void LayIntoDisplay(const TextStrip& strip, int32_t x, int32_t y);
    void LayIntoRecording(const TextStrip& strip, int32_t x, int32_t y);
    // The texts of the recorded frame (and the countdown shown) before the
    // tracker runs; the texts of a shown frame after it.
    void DrawTextsBeforeTracking();
    void DrawTextsOnShownFrame();
    EngineTextStrips strips_;
    size_t BackgroundBytes() const;
    void TakeBackgroundPixels(const uint8_t* pixels);
    bool ReadBackgroundPixels(const QString& path, bool compareSizes);
    // The background across a workspace rebuild for another frame size.
    void KeepBackgroundForResize();
    void ResizeKeptBackground();
    std::vector<uint8_t> backgroundRead_;
    cv::Mat backgroundCopies_[2];
    cv::Mat backgroundResize_;
    void WriteStatusBits();
    bool extractionInProgress_ = false;  // the Extractor's flag, under the lock
};

// Gives every video source a SourceEngine (program start-up).
void InstallSourceEngineFactory();

// Each grey byte g becomes the pixel g, g, g, 0; 16 pixels per step.
void ExpandGrayToBgra(const uint8_t* gray, uint8_t* bgra, int32_t pixelCount);

// The digital devices opened at start-up: the I/O board is looked for and
// started when found (nothing without a board), then the NI-DAQmx device is
// opened with every line an output. `reset` is accepted for the callers'
// sake; the device's open always writes every line to its inactive level.
void OpenDigitalDevices(bool reset);
// The NI-DAQmx device alone, with its mixed set-up of output and input
// lines.
void OpenDigitalLineDevice();
// The trigger pulse rate of the I/O board for a triggered source; nothing
// without a board.
void SetTriggerFrameRate(int32_t fps);
// The engine of the source in `slot`; null for an empty slot or one out of
// range.
SourceEngine* EngineOf(int32_t slot);
