// What the calibration manager and the 3-D reconstruction need of the
// sources around them: which cameras are switched on, the engines' display
// of board detections, the engines' snapshot requests, camera switching and
// the calibration step timer, the file sources of an offline
// reconstruction. The engine room implements it over the source table and
// installs it at start-up; tests install their own.
#pragma once
#include <QString>
#include <cstdint>
#include <vector>

class Calib3DHost {
public:
    virtual ~Calib3DHost() = default;

    // ---- Sources ----
    virtual int32_t SourceCount() const = 0;  // number of source slots in use
    virtual bool IsCameraMode() const = 0;
    virtual bool IsFileMode() const { return !IsCameraMode(); }
    virtual bool IsCameraOn(int32_t slot) const = 0;
    // A switched-on camera (camera mode) or an open file source (file mode).
    virtual bool IsSourceActive(int32_t slot) const = 0;
    // The application's tracking mode (0 none, 1 body, 2 LEDs, 3 and 4 markers).
    virtual int32_t TrackingMode() const = 0;
    // The master source's engine asks for the 3-D frame notice.
    virtual bool IsMasterFlagSet() const { return true; }

    // ---- Engine display of a board detection (each takes that engine's lock) ----
    virtual void DrawBoardCorners(int32_t slot, const float* xy, int32_t count) = 0;
    virtual void DrawBoardStatus(int32_t slot, const float* xy, int32_t count, bool found) = 0;
    virtual void SetBoardFound(int32_t slot, bool found) = 0;
    virtual void SetCalibrationPromptVisible(int32_t slot, bool visible) = 0;
    virtual void DrawLowAccuracy(int32_t slot) = 0;

    // ---- The calibration step timer's work (user-interface thread) ----
    virtual void ShowCalibrationStatus(const QString& text) = 0;
    virtual void SwitchCamera(int32_t slot, bool on) = 0;
    virtual void DiscardQueuedFrames(int32_t slot) = 0;
    // Sets one of the engine's snapshot requests (1 reference, 2 main
    // reference, 3 pair reference, 4 camera snapshot, 5 pairwise, 6 compute)
    // under that engine's lock.
    virtual void RequestEngineSnapshot(int32_t slot, int32_t request) = 0;
    // The step timer's new period; a step on a worker only posts it.
    virtual void SetStepTimerPeriod(int32_t ms) = 0;
    // A stopped run was cleaned up (pane refresh, log C205).
    virtual void CalibrationInterrupted() = 0;
    // Folder of the cue sounds, with a trailing separator.
    virtual QString SoundsFolder() const { return QString(); }

    // ---- File sources of an offline reconstruction ----
    // The engine's video file is one of the program's compressed recordings
    // and the engine tracks LEDs or markers.
    virtual bool IsFileSourceUsable(int32_t) const { return false; }
    virtual QString VideoPath(int32_t) const { return QString(); }
    virtual int32_t FileFrameCount(int32_t) const { return 0; }
    // The source's frame size (0 x 0 when unknown).
    virtual void FrameSize(int32_t, int32_t& width, int32_t& height) const { width = height = 0; }
    // The stored 2-D record of frame f of a usable file source: its frame
    // number, time and the points of its switched-on objects in order, with
    // the on-flags of its objects as the recording's settings store them.
    // Frames are read in order from f = 0 (which positions the reader).
    // False when the frame cannot be read.
    virtual bool ReadFileFrame(int32_t, int32_t, int32_t& frameNumber, double& time, std::vector<float>& xy,
                               std::vector<uint8_t>& objectOn)
    {
        (void)frameNumber, (void)time, (void)xy, (void)objectOn;
        return false;
    }
    // The reads of a file source's stored records are over (the source's
    // playback positions its reader again).
    virtual void EndFileFrameReads(int32_t) {}
};

void SetCalib3DHost(Calib3DHost* host);
Calib3DHost* GetCalib3DHost();

// The cues of a calibration run: a sound file played without waiting, or
// beeps where the file is missing. Installed by the user interface; without
// a player the run is silent.
class CalibCuePlayer {
public:
    virtual ~CalibCuePlayer() = default;
    virtual void PlayFile(const QString& path) = 0;
    // count beeps of frequency Hz and ms milliseconds, 200 ms apart.
    virtual void Beep(int32_t frequency, int32_t ms, int32_t count) = 0;
};
void SetCalibCuePlayer(CalibCuePlayer* player);
CalibCuePlayer* GetCalibCuePlayer();
