// The program's recording file naming: the naming routines over the source
// table and the engines, the file-name dialog, and the current experiment.
#include "mainframe/MainFrmDvrNaming.h"

#include <mutex>

#include "calib3d/CMetr3D.h"
#include "engine/SourceEngine.h"
#include "experiments/ExperimentSessionNaming.h"
#include "experiments/ui/CEnterTrialDescrValuesDialog.h"
#include "framelib/ZQMDialogs.h"
#include "recording/RecordingFileNaming.h"
#include "sync/CTDTSender.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

namespace {

// Answers the naming routines' questions from the program's globals and engines, and carries the
// chosen names back to an engine. It holds no state: each call reads the atomics and looks the
// engine up again, so two calls in a row can give different answers. A slot without an engine
// gives false or an empty string, and the setters do nothing for it.
class ProgramNamingSources final : public RecordingNamingSources {
 public:
  int32_t GetSourceMode() const override { return g_SourceMode.load(); }
  int32_t GetSlotCount() const override { return g_NumSourceSlots.load(); }
  bool IsCameraOn(int32_t slot) const override {
    // The range test must stay first: for slot -1 or kMaxSourceSlots the && stops there, before
    // the switch array is indexed. A switch that is on still counts as off while the slot has no
    // engine.
    return slot >= 0 && slot < kMaxSourceSlots && g_CameraSwitches[slot].load() != 0 && EngineOf(slot);
  }
  bool IsFileOn(int32_t slot) const override {
    return slot >= 0 && slot < kMaxSourceSlots && g_FileSwitches[slot].load() != 0 && EngineOf(slot);
  }
  bool WritesAvi(int32_t slot) const override {
    SourceEngine* e = EngineOf(slot);
    return e && e->GetOutputAvi();
  }
  bool WritesDvt(int32_t slot) const override {
    SourceEngine* e = EngineOf(slot);
    return e && e->GetOutputDvt();
  }
  QString GetPlayedFilePath(int32_t slot) const override {
    SourceEngine* e = EngineOf(slot);
    return e ? e->GetVideoFilePath() : QString();
  }
  bool IsFileLoaded(int32_t slot) const override {
    SourceEngine* e = EngineOf(slot);
    return e && e->IsVideoFileLoaded();
  }
  void SetRecordingFileNames(int32_t slot, const RecordingNames& names) override {
    SourceEngine* e = EngineOf(slot);
    if (!e) return;
    // Held to the end of the method, so the paths, the names and the overwrite flag change
    // together for any code that takes the same lock.
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    // An empty path goes to the engine as a null pointer, not as an empty string; the name beside
    // it is passed either way.
    const QString* avi = names.aviPath.isEmpty() ? nullptr : &names.aviPath;
    const QString* dvt = names.dvtPath.isEmpty() ? nullptr : &names.dvtPath;
    e->SetTemporaryFileNames(avi, names.aviName, dvt, names.dvtName);
    e->GetRecordingSettings().names.overwriteConfirmed = names.overwriteConfirmed;
  }
  // Same locking and null convention as SetRecordingFileNames, but the overwrite flag stays
  // untouched and the file name overlay is drawn again, after the new names are set.
  void SetFinalRecordingFileNames(int32_t slot, const RecordingNames& names) override {
    SourceEngine* e = EngineOf(slot);
    if (!e) return;
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    const QString* avi = names.aviPath.isEmpty() ? nullptr : &names.aviPath;
    const QString* dvt = names.dvtPath.isEmpty() ? nullptr : &names.dvtPath;
    e->SetFinalFileNames(avi, names.aviName, dvt, names.dvtName);
    e->RenderFileNameOverlay();
  }
};

// Joins the naming routines to the program: the constructor installs the dialogs and sinks as
// callbacks, and the other methods adjust the configuration or forward to naming_.
class ProgramDvrNaming final : public DvrNaming {
 public:
  explicit ProgramDvrNaming(const DvrNamingSetup& setup)
      : naming_(sources_, Config(setup)) {
    if (setup.fileDialog) {
      // A copy, since the callback outlives this constructor and setup is only a reference to the
      // caller's object.
      DvrNamingSetup::FileDialog answer = setup.fileDialog;
      naming_.SetFileNameDialog([answer](const QString& folder, const QString& proposed, bool aviMode,
                                         AcceptedFileName& result) {
        QString typed;
        // On false the result is left unwritten; otherwise the typed text becomes a name only
        // through AcceptRecordingFileName.
        if (!answer(folder, proposed, aviMode, typed)) return false;
        result = AcceptRecordingFileName(folder, typed, aviMode);
        return true;
      });
    } else {
      naming_.SetFileNameDialog(MakeRecordingFileNameDialog(setup.dialogParent));
    }
    naming_.SetExperiment(&ProgramSessionNaming());
    // The session values of a new recording (the experiment's dialog).
    QWidget* parent = setup.dialogParent;
    naming_.SetSessionDialog(
        [parent](int32_t slot, const QString& caption) { return AskSessionValues(slot, caption, parent); });
    // The DV3 file's write path and final path, under the 3-D lock: the
    // synchronisation thread writes to that file.
    naming_.Set3dFileSink([](const QString& path) {
      // Looked up at each call, not captured; with no such object the path is dropped.
      if (CMetr3D* metr = GetMetr3D()) {
        platform::CSLock hold(metr->Lock());
        metr->SetFileName(path);
      }
    });
    // The layout file of the UDP sender's packets, named after the recording.
    naming_.SetUdpLayoutSink([](const QString& path) {
      if (CExtSender* ext = GetProgramExtSender()) ext->Sender().SetLayoutFilePath(path);
    });
    naming_.Set3dFinalFileSink([](const QString& path) {
      if (CMetr3D* metr = GetMetr3D()) {
        platform::CSLock hold(metr->Lock());
        metr->SetFinalFileName(path);
      }
    });
  }
  bool Name(int source) override {
    // The header request follows the sender's connection at each naming.
    CExtSender* ext = GetProgramExtSender();
    naming_.GetConfig().udpSenderConnected = ext && ext->Sender().IsConnected();
    return naming_.NameRecordingFiles(source);
  }
  bool HasUdpLayoutSink() const override { return naming_.HasUdpLayoutSink(); }
  bool IsSourceNamed(int slot) const override { return naming_.IsSourceNamed(slot); }
  void ApplyRemoteName(const QString& name) override { naming_.ApplyRemoteRecordingName(name); }
  void SetFolder(const QString& folder) override { naming_.GetConfig().folder = folder; }
  void SetArmedForRemote(bool armed) override { naming_.GetConfig().armedForRemote = armed; }
  void Set3dRequest(bool on) override { naming_.GetConfig().record3dOnline = on; }
  void SetAlwaysShowCommentDialog(bool on) override { naming_.GetConfig().alwaysShowCommentDialog = on; }

 private:
  // Static because it runs in the initializer list, before naming_ exists. Fields not set here
  // keep their defaults until Name or a setter writes them.
  static RecordingFileNaming::Config Config(const DvrNamingSetup& s) {
    RecordingFileNaming::Config c;
    c.control = s.standalone ? RecordingControl::Standalone : RecordingControl::Linked;
    c.ioCardMode = s.ioCardMode;
    c.folder = s.folder;
    c.alwaysShowCommentDialog = s.alwaysShowCommentDialog;
    return c;
  }
  // Must stay declared before naming_, which is constructed from it; members are built in
  // declaration order and destroyed in reverse.
  ProgramNamingSources sources_;
  RecordingFileNaming naming_;
};

}  // namespace

// The setup object may go after this call, but its dialogParent widget is kept as a bare pointer
// and must live as long as the session dialog can be asked for.
std::unique_ptr<DvrNaming> MakeProgramDvrNaming(const DvrNamingSetup& setup) {
  return std::make_unique<ProgramDvrNaming>(setup);
}

int AddRecordedSession(int k) { return ProgramSessionNaming().AddRecordedSession(k); }
