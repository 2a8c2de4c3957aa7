// What the main frame's acquisition-link routines read and change of the
// sources, and the state those routines keep. The program's view is over the
// source table and the engines; tests install their own.
#pragma once
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/CaptureLog.h"
#include "app/ZorvUtil.h"
#include "platform/CopyDataServer.h"
#include "sync/AcquisitionLink.h"
#include "sync/SyncSetup.h"
#include "sync/SyncThread.h"
#include "tracking/TrackingModeState.h"

class MainFrmSyncSources {
public:
    enum class CameraClock { None, Clocked, FreeRunning };
    static constexpr int kSlots = 8;

    virtual ~MainFrmSyncSources() = default;
    virtual bool IsFileMode() const = 0;
    virtual bool IsCameraSwitchedOn(int slot) const = 0;
    // Switched on in the current kind: cameras in camera mode, files in file mode.
    virtual bool IsSlotSwitchedOn(int slot) const = 0;
    // An AVT camera runs on the card's clock; a Point Grey camera runs free.
    virtual CameraClock ClockOf(int slot) const = 0;
    virtual float MeasuredFrameRate(int slot) const = 0;
    virtual int NominalFrameRate(int slot) const = 0;
    virtual int32_t FrameNumber(int slot) const = 0;
    virtual int32_t ReceivedFrames(int slot) const = 0;
    virtual bool IsRecordLineHigh(int slot) const = 0;
    virtual bool IsPauseLineHigh(int slot) const = 0;
    virtual bool AreAllSourcesRecording() const = 0;
    // The slot's recording runs (started by its first frame, paused or not).
    virtual bool IsRecording(int slot) const = 0;
    virtual bool IsCameraResetRunning() const = 0;
    // The camera inventory holds an AVT camera of the clocked models.
    virtual bool HasClockedCamera() const = 0;
    virtual bool IsArmed(int slot) const = 0;
    // Under the slot's engine lock.
    virtual void SetArmedForRemote(int slot, bool armed) = 0;
    virtual void ClearRecorderArmed(int slot) = 0;
    // Under the engine lock: armed for the start and stop conditions (the
    // engine's and its recorder's flags only).
    virtual void SetArmedForConditions(int slot, bool armed) = 0;
    // Under the engine lock: the fill-all-contours choice kept for the
    // disarm to bring back.
    virtual void SaveFillAllContours(int slot) = 0;
    // The recorder's start state cleared and, for a camera in use, the
    // recorder armed for the acquisition system, its files opened under the
    // names given (under the engine lock; the last recording's files are
    // finalised first, without it). The open result: 0 opened, or for a slot
    // that records nothing.
    virtual int32_t PrepareForRemoteStart(int slot) = 0;
    // The temporary name the slot's recording opens (its AVI file's, or its
    // DVT file's without AVI output), for the messages of a refused arming.
    virtual QString TemporaryRecordingName(int slot) const = 0;
    // The slot's recording volume and its room for a start: kRoomReady, or
    // kVolumeUnavailable (the recorder reported it), or kNoRoom.
    enum StartRoom { kRoomReady = 0, kVolumeUnavailable = 1, kNoRoom = 2 };
    virtual StartRoom CheckStartRoom(int slot) = 0;
    // Under the engine lock: the engine stores the value when it is the
    // first active camera's, and the link's time zero counts as known.
    virtual void OfferTimeZero(int slot, uint64_t ticks) = 0;
    virtual QString LinkFileName(int slot) const = 0;
    virtual QString RecordingFolder(int slot) const = 0;
    virtual QString RecordingName(int slot) const = 0;
    virtual int32_t DroppedFrames(int slot) const = 0;
    virtual int32_t MaxQueueUse(int slot) const = 0;
    // Every source stops with one time stamp; with `cardMode` 2 every active
    // camera's sync-output row stops too.
    virtual void StopAllSources(int32_t cardMode) = 0;
    // The recording file naming (-1 all sources, or a slot), and the name the
    // acquisition system sent.
    virtual bool NameRecordingFiles(int source) = 0;
    virtual void ApplyRemoteRecordingName(const QString& name) = 0;
};

// The program's view over g_pVideoSources and the engines. The file naming
// is reached through the two hooks, installed by the recording commands.
std::unique_ptr<MainFrmSyncSources> MakeProgramSyncSources();
void SetRecordingNamingHooks(std::function<bool(int)> name, std::function<void(const QString&)> applyRemote);
bool AreRecordingNamingHooksInstalled();
// The camera synchronisation thread's view over the same sources; the
// tracking mode is the application-wide one.
std::unique_ptr<SyncSources> MakeProgramSyncThreadSources(std::function<int32_t()> trackingMode);

// The state of the link routines (the main frame's fields of the link).
struct MainFrmSyncState {
    SyncSetup setup;
    // The choice the next start reads (File > External Equipment changes it,
    // never the setup in force).
    SyncSetup nextSetup;
    bool testMode = false;
    bool clientCheckPending = true;
    bool armedForRemote = false;
    std::array<bool, MainFrmSyncSources::kSlots> remoteNameReceived{};
    std::array<bool, MainFrmSyncSources::kSlots> remotelyArmed{};
    // Recordings stopped by StopAndDisarmAll while armed for remote control
    // (a lost clock, a full disk): each still gets the name the acquisition
    // system sent when it ends, though nothing is armed any more.
    std::array<bool, MainFrmSyncSources::kSlots> endsDisarmed{};
    // Set while a message from the acquisition server is handled: the boxes
    // it shows wait until the handling is over.
    bool inServerMessage = false;
    // The client library's registration broke (the loss of event words was
    // reported): the next registration that works is reported too.
    bool linkBroken = false;
    bool wordLossReported = false;
    int32_t lostWordEntries = 0;
    // Refusals of the server's messages, counted when they repeat.
    RepeatedReports refusals;
    bool refusalCountsDue = false;
    // The naming result of the last arming for the start conditions (the end
    // of a recording reads it).
    bool conditionsNamed = false;
    std::array<int32_t, MainFrmSyncSources::kSlots> lastFrameCount{};
    QString recordIndicator = QStringLiteral("   ");
    QString pauseIndicator = QStringLiteral("   ");
    QString equipmentName = QStringLiteral("Zorvan ZMU");
    TrackingModeState ownTracking;
    TrackingModeState* tracking = &ownTracking;
    std::unique_ptr<MainFrmSyncSources> sources;
    std::unique_ptr<platform::CopyDataServer> copyData;
    // The watchdog runs on the status timer once the first activation
    // looked for the acquisition system.
    bool watchdogOn = false;
    // The UDP sender to external equipment and the camera synchronisation
    // thread, made with the frame and stopped before the 3-D objects go.
    std::unique_ptr<CExtSender> extSender;
    std::unique_ptr<SyncSources> syncSources;
    std::unique_ptr<SyncThread> syncThread;
    // How the control programs are looked for (the process table).
    std::function<bool(const QString&)> isProcessRunning = [](const QString& name) { return IsProcessRunning(name); };
    // Where the device-client module is loaded from (as it is installed).
    std::function<QString()> deviceClientModule = [] { return AcquisitionLink::InstalledModulePath(); };
    // Called after an indicator changed (the status bar redraws).
    std::function<void()> indicatorsChanged;
};
