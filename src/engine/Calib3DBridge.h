// The calibration manager and the 3-D reconstruction wired to the sources:
// what the engines' frame steps hand over (snapshots, points), what the
// synchronisation thread asks of the reconstruction, and the sources, the
// engines' board display and the step timer as the manager and the
// reconstruction see them. The main frame installs one at start-up with
// the program's CZyrema and CMetr3D, and sets the hooks only it can serve.
#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "calib3d/CMetr3D.h"
#include "calib3d/CZyrema.h"
#include "calib3d/Calib3DHost.h"
#include "engine/SourceEngineNeighbours.h"
#include "sync/SyncThread.h"

class SourceEngine;

class Calib3DBridge : public Engine3DReconstruction, public Calib3DHost, public Sync3DReconstruction {
public:
    Calib3DBridge(CZyrema& manager, CMetr3D& reconstruction);
    ~Calib3DBridge() override;

    // ---- Engine3DReconstruction ----
    // On while the program's UDP sender is connected (or a test says so).
    bool IsUdpSendingOn() const override;
    bool HasValidCalibration() const override { return manager_.IsCalibrated(); }
    bool IsReconstructionOn() const override { return metr_.IsReconstructionOn(); }
    // With the DV3 file recorded online, recording frames go through the
    // synchronisation queue, which stamps them.
    bool IsReconstructionOnlyWhileRecording() const override { return metr_.GetRecordDv3(); }
    void TakeSourcePoints(int32_t sourceIndex, const ZQM_OneRat& animal, int32_t frameHeight, bool leds) override;
    void TakeCalibrationImage(int32_t sourceIndex, int32_t request, const uint8_t* pixels, int32_t width,
                              int32_t height) override;

    // ---- Calib3DHost ----
    int32_t SourceCount() const override;
    bool IsCameraMode() const override;
    bool IsCameraOn(int32_t slot) const override;
    bool IsSourceActive(int32_t slot) const override;
    int32_t TrackingMode() const override;
    bool IsMasterFlagSet() const override { return true; }
    void DrawBoardCorners(int32_t slot, const float* xy, int32_t count) override;
    void DrawBoardStatus(int32_t slot, const float* xy, int32_t count, bool found) override;
    void SetBoardFound(int32_t slot, bool found) override;
    void SetCalibrationPromptVisible(int32_t slot, bool visible) override;
    void DrawLowAccuracy(int32_t slot) override;
    void ShowCalibrationStatus(const QString& text) override;
    void SwitchCamera(int32_t slot, bool on) override;
    void DiscardQueuedFrames(int32_t slot) override;
    void RequestEngineSnapshot(int32_t slot, int32_t request) override;
    void SetStepTimerPeriod(int32_t ms) override;
    void CalibrationInterrupted() override;
    QString SoundsFolder() const override { return soundsFolder; }
    bool IsFileSourceUsable(int32_t slot) const override;
    QString VideoPath(int32_t slot) const override;
    int32_t FileFrameCount(int32_t slot) const override;
    void FrameSize(int32_t slot, int32_t& width, int32_t& height) const override;
    bool ReadFileFrame(int32_t slot, int32_t frame, int32_t& frameNumber, double& time, std::vector<float>& xy,
                       std::vector<uint8_t>& objectOn) override;
    void EndFileFrameReads(int32_t slot) override;

    // ---- Sync3DReconstruction ----
    bool IsReady() const override { return manager_.IsCalibrated() && metr_.IsReconstructionOn(); }
    bool IsFileOutputOn() const override { return metr_.GetRecordDv3(); }
    void SetFileWriting(bool on) override { metr_.SetFileWriting(on); }
    void SetFrameStamp(int32_t frameNumber, double time) override { metr_.SetFrameStamp(frameNumber, time); }
    void CollectPoints(int32_t slot, const SyncQueue::FrameRecord& record) override;
    void ComputeFrame() override;
    std::vector<Udp3DObject> Results() const override;

    // ---- A recording of the cameras and its 3-D coordinate file ----
    // At the start of a recording: every active camera's synchronisation
    // queue is made for the tracking mode (with the UDP sender connected, or
    // with a calibration loaded and reconstruction on); with a calibration,
    // reconstruction on, the DV3 file recorded online and more than one
    // camera, the DV3 file (named by the recording's naming) is opened.
    // False when that file was due and could not be opened.
    bool PrepareRecording3D(const std::vector<int32_t>& activeCameras, bool udpSenderConnected);
    // The UDP packet layout of a recording of `activeCameras` in the
    // tracking mode: per camera its objects in use (LEDs or markers) and its
    // track events, the 3-D objects whose output is on (LEDs and markers with
    // a calibration and reconstruction on) and the first camera's
    // combination events.
    UdpLayout MakeUdpLayout(const std::vector<int32_t>& activeCameras, int32_t trackingMode) const;
    // At its end: the DV3 file is closed when it was due.
    void EndRecording3D();
    // Calibrated, reconstruction on and the DV3 file recorded online: the
    // recording commands' condition for everything they do to the DV3 file.
    bool RecordsDv3File() const;
    // The next remote recording's DV3 file (its queues stay as they are):
    // opened when due and more than one camera is active; false when it was
    // due and could not be opened.
    bool OpenRecording3DFile(size_t activeCameraCount);
    // A recording that never started: the DV3 file it opened is closed and
    // deleted. A file this bridge did not open is never deleted.
    void DiscardRecording3D();
    // Once per DV3 file opened for a recording, after it was closed: its
    // write path and final path, for the renaming at the recording's end.
    bool TakeClosedRecording3DFile(QString& writePath, QString& finalPath);

    // What only the main frame can do; unset hooks do the least: the camera
    // switch sets the slot's switch, the rest do nothing.
    std::function<void(const QString&)> showStatus;
    std::function<void(int32_t, bool)> switchCamera;
    std::function<void(int32_t)> discardQueuedFrames;
    std::function<void(int32_t)> setStepTimerPeriod;
    std::function<void()> interrupted;
    std::function<int32_t()> trackingMode;
    QString soundsFolder;
    std::atomic<bool> udpSendingOn{false};

private:
    CZyrema& manager_;
    CMetr3D& metr_;
    // The DV3 file opened for a recording and not yet handed to the renaming.
    QString openedDv3_;
};

// The program's objects: the manager, the reconstruction and their bridge,
// created by the main frame (InstallCalibration3D) and torn down before the
// sources go (ReleaseCalibration3D). Calling either twice does nothing more.
Calib3DBridge* InstallCalibration3D(QObject* mainWindow, int32_t width, int32_t height);
void ReleaseCalibration3D();
Calib3DBridge* GetCalibration3D();
