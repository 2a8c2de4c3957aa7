// What a source's engine needs of the objects around it that other parts of
// the program provide: the recorder, the digital I/O board, the digital
// output lines, the acquisition-system link and the sync-output table. The
// engine reaches each through the small interface here; the providers
// implement them and install themselves. Without a provider the engine takes
// the no-hardware path (no recorder, no board, no link).
#pragma once
#include <QString>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "events/DigitalOutputLines.h"
#include "platform/Event.h"
#include "platform/Lock.h"
#include "recording/ISourceRecorder.h"
#include "sync/AcquisitionLink.h"
#include "sync/IoBoard.h"
#include "tracking/TrackingWorkspace.h"

class ZQM_OneRat;

class QObject;

// Makes the recorder of a source; installed by the recording subsystem (tests
// install their own). Without a factory an engine has no recorder.
using SourceRecorderFactory = std::unique_ptr<ISourceRecorder> (*)(int32_t sourceIndex, int32_t width,
                                                                   int32_t height, RecordingSettings& settings);
void SetSourceRecorderFactory(SourceRecorderFactory factory);
SourceRecorderFactory GetSourceRecorderFactory();

// The digital output lines as the engine drives them: the behaviour events'
// view plus the readiness and a line's polarity (1 inactive low, 0 inactive
// high, other values: no line).
class EngineOutputLines : public DigitalOutputLines {
public:
    virtual bool IsReady() const = 0;
    virtual int32_t GetLinePolarity(int32_t line) const = 0;
    virtual void Release() = 0;
    // Every line unassigned with its resting level recorded, nothing written.
    virtual void ClearLineTable() {}
    // The line no longer belongs to an event; its recorded level stays.
    virtual void UnassignLine(int32_t line) { (void)line; }
};
// The program's NI-DAQmx device seen as EngineOutputLines.
EngineOutputLines& DefaultEngineOutputLines();

// The digital I/O board (sync/IoBoard.h).
void SetEngineIoBoard(EngineIoBoard* board);
EngineIoBoard* GetEngineIoBoard();

// The shared video window as a source's engine uses it: it shows each
// source's processed frame with the workspace's track and overlay layers over
// it. The window side of the layers is the workspace's ITrackDisplay.
class EngineVideoWindow : public ITrackDisplay {
public:
    // The window's own lock, taken around a frame-size reload and a change
    // of the window's frame size (after the engine lock). The per-frame
    // copies below take only the lock of the layer they write.
    virtual platform::CriticalSection& WindowLock() = 0;
    virtual bool HasViewWindow(int32_t sourceIndex) const = 0;
    // Copies one processed frame (4 bytes per pixel) into the source's tile.
    virtual void TakeFrame(int32_t sourceIndex, const uint8_t* pixels, int32_t width, int32_t height) = 0;
    virtual void ReloadFrameSize(int32_t sourceIndex) = 0;
    virtual void RequestLayerRedraw(bool redraw) = 0;
    // Draws the window; uploadOverlay when the overlay layer changed. Called
    // on the render thread while it holds the table of open engines and the
    // master engine's lock: it must not wait for the interface thread.
    virtual void Render(bool uploadOverlay) = 0;
    // Shows the source whose file was just opened.
    virtual void BindSource(int32_t sourceIndex) = 0;
};
// The window; null while none exists (the engine then shows nothing).
void SetEngineVideoWindow(EngineVideoWindow* window);
EngineVideoWindow* GetEngineVideoWindow();

// The acquisition-system link (sync/AcquisitionLink.h) as the frame steps
// send through it.
void SetEngineLinkSender(EngineLinkSender* sender);
EngineLinkSender* GetEngineLinkSender();

// The source slot the event statistics view shows (-1 none); set by the main
// frame, read by the result-ready thread.
void SetEventStatSourceSlot(int32_t slot);
int32_t GetEventStatSourceSlot();

// Whether the current experiment has no sessions (opening a video file then
// sets the frame rates from the file). Installed by the experiments
// subsystem; without a query there is no experiment, so no session.
using ExperimentSessionsQuery = bool (*)();
void SetCurrentExperimentHasNoSessionsQuery(ExperimentSessionsQuery query);
bool CurrentExperimentHasNoSessions();
// The current experiment's format version; -1 without an experiment (or
// without a query installed).
using ExperimentVersionQuery = int32_t (*)();
void SetCurrentExperimentFormatVersionQuery(ExperimentVersionQuery query);
int32_t CurrentExperimentFormatVersion();

// The shared recording-notice flags of the start and stop conditions: the
// frame threads of every source and the interface thread set and clear them.
struct RecordingNoticeFlags {
    RecordingNoticeFlags() = default;
    RecordingNoticeFlags(bool stop, bool start) : stopNotice(stop), startNotice(start) {}
    RecordingNoticeFlags& operator=(const RecordingNoticeFlags& other)
    {
        stopNotice = other.stopNotice.load();
        startNotice = other.startNotice.load();
        return *this;
    }
    std::atomic<bool> stopNotice{false};
    std::atomic<bool> startNotice{false};
};
RecordingNoticeFlags& GetRecordingNoticeFlags();

// The 3-D calibration manager and reconstruction (CMetr3D) as a source's
// frame steps reach them. Null while none is installed: frames are neither
// handed to the calibration nor to the reconstruction.
class Engine3DReconstruction {
public:
    virtual ~Engine3DReconstruction() = default;
    // UDP sending of positions to external equipment is on.
    virtual bool IsUdpSendingOn() const = 0;
    virtual bool HasValidCalibration() const = 0;
    virtual bool IsReconstructionOn() const = 0;
    virtual bool IsReconstructionOnlyWhileRecording() const = 0;
    // The source's tracked LEDs (leds) or colour markers of this frame, from
    // its animal, with y measured from the bottom of a frame of frameHeight.
    virtual void TakeSourcePoints(int32_t sourceIndex, const ZQM_OneRat& animal, int32_t frameHeight,
                                  bool leds) = 0;
    // Calibration snapshot request n (1..5): the processed frame (4 bytes
    // per pixel) copied into the manager's image of the source, then the
    // request's event signalled; request 6 asks for the board image instead.
    virtual void TakeCalibrationImage(int32_t sourceIndex, int32_t request, const uint8_t* pixels, int32_t width,
                                      int32_t height) = 0;
};
void SetEngine3DReconstruction(Engine3DReconstruction* reconstruction);
Engine3DReconstruction* GetEngine3DReconstruction();
// The slot's auto-reset "SynDataReadyEvent": set after each frame's
// positions were stored for the synchronisation thread (slots 0..7; other
// indexes share a spare event nobody waits on).
platform::Event& GetSynDataReadyEvent(int32_t sourceIndex);
