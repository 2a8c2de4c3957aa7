// The settings sections' view of the running program: the frame's
// recording folder, the cameras' frame-rate ceiling, the output lines'
// set-up, the external-data sender, the calibration manager and the 3-D
// reconstruction with its connection list and view, the sources' video
// views, the current experiment's sessions and (through
// AnalysisSettingsApplication) the program's analysis elements. Each is
// asked for when a section needs it, so an object made or replaced after
// start-up is the one reached.
#include "mainframe/MainFrmSettingsApp.h"

#include <algorithm>
#include <mutex>

#include "analysis/AnalysisSettingsBridge.h"
#include "calib3d/CMetr3D.h"
#include "calib3d/CZyrema.h"
#include "display/CGLView.h"
#include "display/ui/CVideoView.h"
#include "experiments/ZQM_Experiment.h"
#include "experiments/ZQM_ExperimentList.h"
#include "mainframe/MainFrm.h"
#include "panes/PropPanes.h"
#include "sync/CTDTSender.h"
#include "sync/DaqmxDigitalDevice.h"
#include "video/CameraList.h"

namespace {

// The program's CExtSender as the receiver section sees it: the kind is the
// sender's slot (-1 none, 0 the TDT system), the name its host.
class ProgramExternalSender final : public SettingsExternalSender {
 public:
  explicit ProgramExternalSender(CExtSender& ext) : ext_(ext) {}
  int GetSystemKind() const override { return ext_.GetSlot(); }
  void SetSystemKind(int kind) override { ext_.SetSlot(kind); }
  std::string GetNetBiosName() const override { return ext_.Sender().GetHostName().toStdString(); }
  void SetNetBiosName(const std::string& name) override {
    ext_.Sender().SetHostName(QString::fromStdString(name));
  }
  bool IsConnected() const override { return ext_.Sender().IsConnected(); }
  // As the global pane reconnects: under the sender's lock, the result
  // logged, and a connection only for the TDT system.
  void Reconnect() override { ReconnectExternalEquipment(); }

 private:
  CExtSender& ext_;
};

class ProgramSettingsApplication final : public AnalysisSettingsApplication {
 public:
  explicit ProgramSettingsApplication(CMainFrame& frame) : frame_(frame) {}

  // The frame's folder, which the recorders, the experiment list and the
  // profile use: a settings file carries it and a load may move it.
  QString GetRecordingFolder() const override { return frame_.GetRecordingFolder(); }
  void SetRecordingFolder(const QString& folder) override { frame_.SetRecordingFolder(folder); }

  // The ceiling the camera detection found for the cameras of this run;
  // before any detection (or with none found) the default stays.
  int GetMaxCameraFrameRate() const override {
    const int detected = g_CameraList.GetCommonFrameRate();
    return detected > 0 ? detected : maxCameraFrameRate;
  }
  // A loaded event line takes the polarity the device was set up with.
  bool GetDigitalOutputsMixed() const override { return GetDaqmxDigitalDevice().HasMixedLines(); }

  bool HasReconstruction3D() const override { return GetMetr3D() != nullptr; }
  void SetTargetEnabled(int source, int target, bool enabled) override {
    CMetr3D* metr = GetMetr3D();
    if (!metr || source < 0 || source >= kCalibCameras || target < 0 || target >= kMaxTargets3D) return;
    std::lock_guard<platform::CriticalSection> lock(metr->Lock());
    metr->SetTargetEnabled(source, target, enabled);
  }

  bool IsVideoViewCreated(int source) const override { return ::IsVideoViewCreated(source); }
  // The view draws the engine's new arena and drops selections in the old.
  void GiveViewArena(int source) override {
    if (::IsVideoViewCreated(source)) g_pVideoViews[source]->SyncArena();
  }

  SettingsExternalSender* GetExternalSender() override {
    CExtSender* ext = GetProgramExtSender();
    if (!ext) return nullptr;
    if (!sender_ || senderOf_ != ext) {
      sender_ = std::make_unique<ProgramExternalSender>(*ext);
      senderOf_ = ext;
    }
    return sender_.get();
  }

  bool HasCurrentExperiment() const override { return MainExperimentList().GetCurrentExperiment() != nullptr; }
  std::vector<int> GetSessionNumbers() const override {
    std::vector<int> numbers;
    if (const ZQM_Experiment* e = MainExperimentList().GetCurrentExperiment())
      for (const auto& s : e->sessions)
        if (s) numbers.push_back(s->number);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
  }
  bool IsSessionIncluded(int sessionNumber) const override {
    if (const ZQM_Experiment* e = MainExperimentList().GetCurrentExperiment())
      for (const auto& s : e->sessions)
        if (s && s->number == sessionNumber) return s->includedInAnalysis != 0;
    return true;
  }
  void SetSessionIncluded(int sessionNumber, bool included) override {
    if (ZQM_Experiment* e = MainExperimentList().GetCurrentExperiment())
      for (const auto& s : e->sessions)
        if (s && s->number == sessionNumber) s->includedInAnalysis = included ? 1 : 0;
  }

  CMrkConnect* GetConnections3D() override {
    CMetr3D* metr = GetMetr3D();
    return metr ? &metr->Connections() : nullptr;
  }
  CZyrema* GetCalibrationManager() override { return GetZyrema(); }
  CMetr3D* GetReconstruction3D() override { return GetMetr3D(); }
  void Update3DView(float pointRadius, float connectionWidth) override {
    if (CGLView* view = GetGLView()) {
      view->SetPointRadius(pointRadius);
      view->SetConnectionWidth(connectionWidth);
    }
  }

 private:
  CMainFrame& frame_;
  std::unique_ptr<ProgramExternalSender> sender_;
  CExtSender* senderOf_ = nullptr;
};

}  // namespace

std::unique_ptr<SettingsApplication> MakeProgramSettingsApplication(CMainFrame& frame) {
  return std::make_unique<ProgramSettingsApplication>(frame);
}
