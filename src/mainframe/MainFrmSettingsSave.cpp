// CMainFrame: writing the settings of all sources (binary, or text for
// experiments of older formats), the background images beside them, the
// File commands Load, Save and Save As, and the re-saves of single edits
// into the current overlay of the selected experiment.
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <mutex>
#include <vector>

#include "analysis/AnalysisRun.h"
#include "analysis/AnalysisSelectionFiles.h"
#include "app/CaptureLog.h"
#include "app/ZorvLog.h"
#include "app/ZorvUtil.h"
#include "arena/ZQM_Arena.h"
#include "calib3d/CZyrema.h"
#include "engine/SourceEngine.h"
#include "experiments/ZQM_ExperimentList.h"
#include "mainframe/MainFrm.h"
#include "mainframe/MainFrmSettings.h"
#include "platform/MessageBox.h"
#include "sections/SettingsPersistence.h"
#include "settings/SettingsFileIo.h"
#include "settings/SettingsIndex.h"
#include "tracking/TrackingModeState.h"
#include "video/VideoSourceTable.h"

namespace {

using Guard = std::lock_guard<platform::CriticalSection>;

std::string LocalFileName(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString OverlayName(const ZQM_ExperimentList& list) {
  const ZQM_Experiment* e = list.GetCurrentExperiment();
  const int o = list.GetCurrentOverlayIndex();
  if (!e || o < 0 || size_t(o) >= e->overlays.size()) return QString();
  return QString::fromLatin1(e->overlays[size_t(o)]->name.Get());
}

// The file dialog of Load Settings and Save Settings As (non-native, so
// that it looks the same everywhere and tests can drive it).
QString AskSettingsFile(QWidget* parent, const QString& folder, bool save) {
  const QString filter = QStringLiteral("Settings Files (*.tvst)");
  const auto options = QFileDialog::DontUseNativeDialog;
  return save ? QFileDialog::getSaveFileName(parent, QString(), folder, filter, nullptr, options)
              : QFileDialog::getOpenFileName(parent, QString(), folder, filter, nullptr, options);
}

// The sources' frame threads change what the settings files hold (a new
// frame size resets the calibration view): while settings are read for a
// file, every engine is held, in source order.
class EnginesHeld {
 public:
  EnginesHeld() {
    for (int i = 0; i < CMainFrame::kSourceSlots; ++i)
      if (SourceEngine* e = EngineOf(i)) held_.emplace_back(e->Lock());
  }

 private:
  std::vector<std::unique_lock<platform::CriticalSection>> held_;
};

}  // namespace

// ---- The saver ---------------------------------------------------------------

bool CMainFrame::WriteBinarySettingsFile(const QString& path) { return WriteSettingsForm(path, true); }
bool CMainFrame::WriteTextSettingsFile(const QString& path) { return WriteSettingsForm(path, false); }

bool CMainFrame::WriteSettingsForm(const QString& path, bool binary, bool report) {
  BindSettingsTarget();
  const std::string local = LocalFileName(path);
  SettingsError e;
  {
    const EnginesHeld held;
    e = binary ? m_settings->binarySaver.Save(local) : m_settings->textSaver.Save(local);
  }
  if (e == SettingsError::Ok) return true;
  if (report)
    ZQM_REPORT("C117", "Settings could not be saved to \"%s\": %s", path.toLocal8Bit().constData(),
               SettingsErrorText(e));
  return false;
}

bool CMainFrame::SaveSettingsFile(const QString& path, bool fromCommand) {
  const ZQM_Experiment* e = MainExperimentList().GetCurrentExperiment();
  return SaveSettingsInForm(path, !e || e->IsVersionAbove412(), fromCommand);
}

bool CMainFrame::SaveSettingsInForm(const QString& path, bool binary, bool fromCommand) {
  // Every step of a slider on a file that cannot be written (read-only, a
  // full disk) would stop at a box: the re-saves say it once per file.
  const bool said = !fromCommand && !m_strUnsavedSettingsFile.isEmpty() && path == m_strUnsavedSettingsFile;
  const bool written = said ? WriteSettingsForm(path, binary, false)
                            : (binary ? WriteBinarySettingsFile(path) : WriteTextSettingsFile(path));
  if (!written) {
    m_strUnsavedSettingsFile = path;
    // Background images beside a settings file that was not written would
    // belong to no file.
    if (!said)
      platform::ShowMessageBox(QStringLiteral("Settings could not be saved to \"%1\".").arg(path),
                               platform::MB_OK | platform::MB_ICONWARNING);
    return false;
  }
  if (path == m_strUnsavedSettingsFile) m_strUnsavedSettingsFile.clear();
  const ZQM_ExperimentList& list = MainExperimentList();
  if (list.GetCurrentExperiment() && list.GetCurrentOverlayIndex() >= 0) {
    const QString name = OverlayName(list);
    ShowStatusMessage(QStringLiteral("Current Overlay: %1").arg(name), false);
    ZQM_REPORT("C116", "Overlay \"%s\" has been saved", name.toUtf8().constData());
  }
  SaveBackgroundImages(path);
  return true;
}

bool CMainFrame::SaveBackgroundImage(const QString& settingsPath, int source) {
  SourceEngine* e = EngineOf(source);
  const QString image = MakeBackgroundImagePath(settingsPath, source);
  if (!e || image.isEmpty()) return false;
  Guard g(e->Lock());
  // A source without an image writes none and leaves an older file of its
  // number as it is: one the load did not take (its size differs from the
  // frame's) is still the user's; the Delete button removes it.
  return e->GetBackgroundLoaded() && e->WriteBackgroundImage(image);
}

void CMainFrame::SaveBackgroundImages(const QString& settingsPath) {
  for (int i = 0; i < kSourceSlots; ++i) SaveBackgroundImage(settingsPath, i);
}

// ---- File commands -------------------------------------------------------------

bool CMainFrame::CanUseSettingsFileCommands() const {
  if (const TrackingModeState* t = GetTrackingState(); t && (t->IsAnyCameraArmed() || t->IsAnySourceRecording()))
    return false;
  if (IsAnySourceRecording() || IsInitializingCameras()) return false;
  if (const CZyrema* z = GetZyrema(); z && z->IsCalibrating()) return false;
  return !IsGlobalDelayedStartPending() && !IsDelayedStartPending();
}

void CMainFrame::OnFileLoadSettings() {
  ZQM_ExperimentList& list = MainExperimentList();
  QString folder = m_strRecordingFolder;
  if (const ZQM_Experiment* e = list.GetCurrentExperiment()) {
    const QString own = QFile::decodeName(QByteArray::fromStdString(list.ExperimentFolder(*e)));
    if (DirectoryExists(own)) folder = own;
  }
  const QString path = settingsFileDialog ? settingsFileDialog(folder, false) : AskSettingsFile(this, folder, false);
  if (path.isEmpty()) return;
  m_strSettingsFile = path;
  m_bLoadingChosenSettings = true;
  LoadSettingsFile(path, false);
  m_bLoadingChosenSettings = false;
}

void CMainFrame::OnFileSaveSettings() {
  if (!MainExperimentList().GetCurrentExperiment()) {
    SaveSettingsAs();
    return;
  }
  const QString path = GetExperimentSettingsPath();
  // An experiment with no current overlay has no file to write to.
  if (!path.isEmpty()) SaveSettingsFile(path, true);
}

void CMainFrame::OnFileSaveSettingsAs() { SaveSettingsAs(); }

void CMainFrame::SaveSettingsAs() {
  ZQM_ExperimentList& list = MainExperimentList();
  const ZQM_Experiment* e = list.GetCurrentExperiment();
  QString folder = m_strRecordingFolder;
  if (e) folder = QFile::decodeName(QByteArray::fromStdString(list.ExperimentFolder(*e)));
  QString path = settingsFileDialog ? settingsFileDialog(folder, true) : AskSettingsFile(this, folder, true);
  if (path.isEmpty()) return;
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".tvst");
  if (!e) {
    m_strSettingsFile = path;
    SaveSettingsFile(path, true);
    return;
  }
  const QString own = GetExperimentSettingsPath();
  if (path == own) {
    if (list.CurrentExperimentHasSessions()) {
      platform::ShowMessageBox(
          QStringLiteral("This experiment already contains sessions recorded with initial experiment settings. If "
                         "you rewrite the thexperiment settings file existing trajectories may be interpreted "
                         "incorrectly.Please save this new settings file under a different name."),
          platform::MB_OK);
      return;
    }
  } else if (QFileInfo(path).exists()) {
    if (platform::ShowMessageBox(QStringLiteral("File %1 exists. Overwrite it?").arg(path), platform::MB_YESNO) !=
        platform::IDYES)
      return;
  }
  m_strSettingsFile = path;
  SaveSettingsFile(path, true);
}

// ---- Re-saves into the current overlay ------------------------------------------

bool CMainFrame::ResaveAllowed() const {
  const ZQM_ExperimentList& list = MainExperimentList();
  return list.GetCurrentExperimentIndex() >= 0 && list.GetCurrentExperiment() && !list.IsReadingSessionArenas() &&
         !list.IsSwitchingTrackingMode() && !list.IsOverlaySaveBlocked() && !list.IsSettingsUpdateInProgress() &&
         !m_bLayoutReset;
}

void CMainFrame::SaveExperimentSettings() {
  if (!ResaveAllowed()) return;
  const QString path = GetExperimentSettingsPath();
  if (!path.isEmpty()) SaveSettingsFile(path);
}

void CMainFrame::SaveExperimentSettingsAndIndex() {
  const ZQM_ExperimentList& list = MainExperimentList();
  const ZQM_Experiment* e = list.GetCurrentExperiment();
  if (!e) return;
  const QString path = GetExperimentSettingsPath();
  if (path.isEmpty() || !SaveSettingsFile(path)) return;
  if (e->IsVersionAbove412()) {
    SettingsIndex& index = SettingsIndex::Instance();
    const SettingsScanReport report = index.Build(LocalFileName(path));
    if (report.error == SettingsError::Ok) index.Sort();
  }
}

QString CMainFrame::InPlaceResavePath() {
  if (!ResaveAllowed()) return QString();
  if (!MainExperimentList().GetCurrentExperiment()->IsVersionAbove412()) {
    // Older formats have no index to rewrite in: the whole file is saved.
    SaveExperimentSettings();
    return QString();
  }
  const QString path = GetExperimentSettingsPath();
  if (path.isEmpty() || !QFileInfo(path).isFile()) return QString();
  BindSettingsTarget();
  return path;
}

void CMainFrame::UpdateExperimentSettingsSection(uint16_t tag, int a, int b, int c) {
  const QString path = InPlaceResavePath();
  if (path.isEmpty()) return;
  SettingsError err;
  {
    const EnginesHeld held;
    err = m_settings->binarySaver.RewriteSection(LocalFileName(path), tag, a, b, c);
  }
  if (err == SettingsError::Ok) {
    // The file takes saves again: its next failure is said again.
    if (path == m_strUnsavedSettingsFile) m_strUnsavedSettingsFile.clear();
    return;
  }
  // The edit must reach the file: a chunk the index cannot rewrite in place
  // (missing, moved, another file) is written with the whole file. A file
  // already known not to take a save was reported once.
  if (path != m_strUnsavedSettingsFile)
    ZQM_REPORT("C118", "Section %d (%d, %d, %d) not rewritten in place (%s); settings saved whole", int(tag), a, b, c,
             SettingsErrorText(err));
  SaveExperimentSettingsAndIndex();
}

void CMainFrame::SaveExperimentVisualization() {
  // The guards (no experiment, arenas being read, a mode switch, blocked
  // saves, a settings update, a layout reset) and the older forms' whole
  // save are those of every re-save. A file written before the group view
  // had its options takes their chunk at its end.
  const QString path = InPlaceResavePath();
  if (path.isEmpty()) return;
  SettingsError err;
  {
    const EnginesHeld held;
    err = m_settings->binarySaver.StoreExperimentVisualisation(LocalFileName(path));
  }
  if (err == SettingsError::Ok) return;
  ZQM_REPORT("C118", "Section %d not stored in place (%s); settings saved whole", 1091 + 9000, SettingsErrorText(err));
  SaveExperimentSettingsAndIndex();
}

void CMainFrame::SaveNewElement(SettingsSectionId section, const std::function<bool(int, SettingsKeys&)>& keysOf,
                                uint16_t parentTag, const std::function<SettingsKeys(int, const SettingsKeys&)>& parentOf,
                                const std::function<SettingsError(const std::string&, const SettingsKeys&)>& append) {
  const QString path = InPlaceResavePath();
  if (path.isEmpty()) return;
  const std::string local = LocalFileName(path);
  for (int s = 0; s < kSourceSlots; ++s) {
    SettingsKeys keys;
    if (!EngineOf(s) || !keysOf(s, keys)) continue;
    SettingsError err;
    {
      const EnginesHeld held;
      err = append ? append(local, keys) : m_settings->binarySaver.AppendSection(local, section, keys);
    }
    if (err != SettingsError::Ok) {
      ZQM_REPORT("C118", "Section %d (%d, %d, %d) not appended (%s); settings saved whole", section + 9000, keys.a,
                 keys.b, keys.c, SettingsErrorText(err));
      SaveExperimentSettingsAndIndex();
      return;
    }
    if (parentTag) {
      const SettingsKeys p = parentOf(s, keys);
      UpdateExperimentSettingsSection(parentTag, p.a, p.b, p.c);
    }
    if (keys.a < 0) break;  // an application-wide element: one pass only
  }
}

namespace {

SettingsKeys SourceKey(int s, const SettingsKeys&) { return SettingsKeys{s, -1, -1}; }

}  // namespace

void CMainFrame::SaveNewArena() {
  SaveNewElement(
      1022,
      [this](int s, SettingsKeys& k) {
        k = {s, -1, -1};
        return EngineOf(s)->GetArena() != nullptr;
      },
      1004 + 9000, SourceKey);
}

void CMainFrame::SaveNewArenaShape() {
  BindSettingsTarget();
  // The kind decides the tag, so each source's shape goes through its own pass.
  for (int s = 0; s < kSourceSlots; ++s) {
    SourceEngine* e = EngineOf(s);
    const ZQM_Arena* a = e ? e->GetArena() : nullptr;
    if (!a || a->shapes.empty()) continue;
    const int last = int(a->shapes.size()) - 1;
    SaveNewElement(
        ShapeSectionOf(m_settings->target.GetArenaShapeKind(s, last)),
        [s, last](int source, SettingsKeys& k) {
          k = {s, -1, last};
          return source == s;
        },
        1022 + 9000, SourceKey);
  }
}

void CMainFrame::SaveNewZone(bool dynamic) {
  SaveNewElement(
      dynamic ? 1077 : 1076,
      [this](int s, SettingsKeys& k) {
        const ZQM_Arena* a = EngineOf(s)->GetArena();
        if (!a || a->zones.empty()) return false;
        k = {s, int(a->zones.size()) - 1, -1};
        return true;
      },
      1022 + 9000, SourceKey,
      // A zone's chunk is followed by its shapes' (a dynamic zone is made
      // with its circle).
      [this, dynamic](const std::string& file, const SettingsKeys& k) {
        return m_settings->binarySaver.AppendZoneSection(file, k.a, k.b, dynamic);
      });
}

void CMainFrame::SaveNewZoneShape(int zone, int shape) {
  BindSettingsTarget();
  for (int s = 0; s < kSourceSlots; ++s) {
    SourceEngine* e = EngineOf(s);
    const ZQM_Arena* a = e ? e->GetArena() : nullptr;
    if (!a || zone < 0 || zone >= int(a->zones.size()) || shape < 0 ||
        shape >= a->zones[size_t(zone)]->ShapeCount())
      continue;
    const int section = ShapeSectionOf(m_settings->target.GetZoneShapeKind(s, zone, shape));
    SaveNewElement(
        section,
        [s, zone, shape](int source, SettingsKeys& k) {
          k = {s, zone, shape};
          return source == s;
        },
        (a->zones[size_t(zone)]->kind == kArenaObjectDynamicZone ? 1077 : 1076) + 9000,
        [](int source, const SettingsKeys& k) { return SettingsKeys{source, k.b, -1}; });
  }
}

void CMainFrame::SaveNewZoneSequence(int index) {
  SaveNewElement(
      1030,
      [this, index](int s, SettingsKeys& k) {
        k = {s, index, -1};
        return index >= 0 && index < EngineOf(s)->GetZoneSeqCount();
      },
      1004 + 9000, SourceKey);
}

void CMainFrame::SaveNewZoneSequenceZone(int sequence, int step) {
  SaveNewElement(
      1090,
      [this, sequence, step](int s, SettingsKeys& k) {
        k = {s, sequence, step};
        return sequence >= 0 && sequence < EngineOf(s)->GetZoneSeqCount();
      },
      1030 + 9000, [](int source, const SettingsKeys& k) { return SettingsKeys{source, k.b, -1}; });
}

void CMainFrame::SaveNewTrackEvent(int index) {
  SaveNewElement(
      1083,
      [this, index](int s, SettingsKeys& k) {
        k = {s, index, -1};
        return index >= 0 && index < EngineOf(s)->GetTrackEventCount();
      },
      1004 + 9000, SourceKey);
}

void CMainFrame::SaveNewCameraEventCombination(int index) {
  SaveNewElement(
      1084,
      [this, index](int s, SettingsKeys& k) {
        k = {s, index, -1};
        return index >= 0 && index < EngineOf(s)->GetSourceEvents().GetCombinationEventCount();
      },
      0, SourceKey);
}

void CMainFrame::SaveNewInputEvent(int index) {
  SaveNewElement(
      1086,
      [index](int, SettingsKeys& k) {
        k = {-1, index, -1};
        return index >= 0;
      },
      0, SourceKey);
}

void CMainFrame::OnSaveBackgroundImage(int source) {
  const ZQM_ExperimentList& list = MainExperimentList();
  if (!list.GetCurrentExperiment() || list.GetCurrentOverlayIndex() < 0) return;
  const QString path = GetExperimentSettingsPath();
  if (!path.isEmpty()) SaveBackgroundImage(path, source);
}

void CMainFrame::SaveExperimentAnalysisParameters() {
  if (!ResaveAllowed()) return;
  const ZQM_Experiment* e = MainExperimentList().GetCurrentExperiment();
  if (!e->IsVersionAbove412()) {
    SaveExperimentSettings();
    return;
  }
  ::SaveExperimentAnalysisParameters(MainAnalysis().List(), MainAnalysis().Elements());
}
