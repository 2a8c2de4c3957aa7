// CMainFrame: the frame's profile values (video configuration and slots,
// equipment, recording folder, settings file, layout options, experiment
// options), the equipment modes and the default data folder.
#include <QDir>
#include <mutex>

#include "app/CaptureLog.h"
#include "app/ZorvLog.h"
#include "engine/SourceEngine.h"
#include "experiments/ZQM_ExperimentList.h"
#include "framelib/MessagesPane.h"
#include "mainframe/MainFrm.h"
#include "mainframe/MainFrmSyncSources.h"
#include "panes/PropPanes.h"
#include "platform/Profile.h"
#include "sync/DioCard.h"
#include "sync/IoBoard.h"
#include "video/CameraList.h"
#include "video/VideoSourceTable.h"

namespace {

const QString kConfig = QStringLiteral("Config");
const QString kLayout = QStringLiteral("Layout");
// The sessions mode, by the text of its choice in the "Existing or New Data"
// list.
const QString kSessionsModeKey = QStringLiteral("Sessions Mode");
const QString kAddingSessions = QStringLiteral("Add New Sessions");

struct Equipment {
  const char* name;
  int mode;
};
constexpr Equipment kEquipment[] = {
    {"Zorvan ZMU", 0},
    {"Vandrel 2.3 or later + R-TAP", 0},
    {"Vandrel 2.3 or later + ZTAB", 3},
    {"Vandrel 2.2 or earlier", 3},
    {"Other equipment controlling Vexor", 0},
    {"Other equipment controlled by Vexor", 3},
    {"External equipment controlled by Sarnel", 3},
};

// Slot i of a slot string is on unless it holds "0". Of a string shorter
// than the slots it describes, the position just past its end (the stored
// string's terminator) counts as on and every later one as off: nothing is
// read past the end.
bool SlotOn(const QString& config, int i) {
  if (i < config.size()) return config[i] != QLatin1Char('0');
  return i == config.size();
}

QString SlotDigits(const std::atomic<uint8_t>* switches) {
  QString s;
  for (int i = 0; i < kMaxSourceSlots; ++i) s += switches[i].load() ? QLatin1Char('1') : QLatin1Char('0');
  return s;
}

}  // namespace

QString CMainFrame::VideoSourceModeToText(int mode) {
  if (mode == ZQM_VIDEO_SRC_CAMERAS) return QStringLiteral("Cameras");
  if (mode == ZQM_VIDEO_SRC_FILES) return QStringLiteral("Files");
  return QStringLiteral("No Video Config");
}

int CMainFrame::VideoSourceModeFromText(const QString& text) {
  if (text == QLatin1String("Cameras")) return ZQM_VIDEO_SRC_CAMERAS;
  if (text == QLatin1String("Files")) return ZQM_VIDEO_SRC_FILES;
  return 0;
}

int CMainFrame::EquipmentModeOf(const QString& name) {
  for (const Equipment& e : kEquipment)
    if (name == QLatin1String(e.name)) return e.mode;
  return 0;
}

void CMainFrame::ReadProfile() {
  using platform::GetProfileInt;
  using platform::GetProfileString;
  m_nProfileConfig = VideoSourceModeFromText(GetProfileString(kConfig, QStringLiteral("Video Src Config"),
                                                              QStringLiteral("File")));
  const int maxSrc = GetProfileInt(kConfig, QStringLiteral("Max Src"), 0);
  const QString cameras = GetProfileString(kConfig, QStringLiteral("Cameras Config"));
  const QString files = GetProfileString(kConfig, QStringLiteral("Files Config"));
  const int detected = g_CameraList.GetAvtCameraCount() + g_CameraList.GetPgrCameraCount();
  if (!cameras.isEmpty()) {
    const int n = std::min({maxSrc, int(kSourceSlots), detected});
    for (int i = 0; i < n; ++i) {
      const bool on = SlotOn(cameras, i);
      g_CameraSwitches[i] = on ? 1 : 0;
      if (on) ++g_ActiveCameraCount;
      SetSyncOutputSourceOn(i, on);
    }
  }
  if (!files.isEmpty()) {
    const int n = std::min(maxSrc, int(kSourceSlots));
    for (int i = 0; i < n; ++i) {
      const bool on = SlotOn(files, i);
      g_FileSwitches[i] = on ? 1 : 0;
      if (on) ++g_ActiveFileCount;
    }
  }
  const QString equipment = GetProfileString(kConfig, QStringLiteral("Equipment"), QStringLiteral("Zorvan ZMU"));
  SetEquipment(equipment);
  ZQM_REPORT("C105", "External equipment configured as \"%s\"", equipment.toUtf8().constData());
  m_strRecordingFolder = GetProfileString(kConfig, QStringLiteral("Recording Dir"));
  if (m_strRecordingFolder.trimmed().isEmpty()) {
    SetDefaultDataFolder();
  } else {
    // File names are joined to the folder as they are: without its closing
    // separator they would land beside it, under a prefixed name.
    if (!m_strRecordingFolder.endsWith(QLatin1Char('/'))) m_strRecordingFolder += QLatin1Char('/');
    // The default folder an earlier start stored is the default rule's own,
    // made again when it has gone; a folder the user chose is never made.
    if (QDir::cleanPath(m_strRecordingFolder) == QDir::cleanPath(DefaultDataFolder()) &&
        !QDir(m_strRecordingFolder).exists())
      SetDefaultDataFolder();
  }
  m_bLayoutShrunk = GetProfileString(kLayout, QStringLiteral("Layout Type"), QStringLiteral("Normal")) ==
                    QLatin1String("Shrinked");
  m_bLargeIconsFlag = GetProfileString(kLayout, QStringLiteral("Expanded Wnd Icon Size"), QStringLiteral("Large")) ==
                      QLatin1String("Large");
  m_nNumFilesForNewExper = GetProfileInt(kConfig, QStringLiteral("Num Files for New Exper"), 1);
  m_bAlwaysShowComment = GetProfileInt(kConfig, QStringLiteral("Always Show Enter Comment Dialog for Sessions"), 0) != 0;
  m_strLastExperiment = GetProfileString(kConfig, QStringLiteral("Current Experiment"));
  m_bLastAddingSessions = GetProfileString(kConfig, kSessionsModeKey) == kAddingSessions;
}

namespace {

void WriteSourceConfig() {
  platform::WriteProfileString(kConfig, QStringLiteral("Video Src Config"),
                               CMainFrame::VideoSourceModeToText(g_SourceMode.load()));
  platform::WriteProfileInt(kConfig, QStringLiteral("Max Src"), CMainFrame::kSourceSlots);
  platform::WriteProfileString(kConfig, QStringLiteral("Cameras Config"), SlotDigits(g_CameraSwitches));
  platform::WriteProfileString(kConfig, QStringLiteral("Files Config"), SlotDigits(g_FileSwitches));
}

void WriteCurrentExperiment() {
  const ZQM_Experiment* current = MainExperimentList().GetCurrentExperiment();
  platform::WriteProfileString(kConfig, QStringLiteral("Current Experiment"),
                               current ? QString::fromLatin1(current->name.c_str()) : QString());
}

void WriteSessionsMode() {
  platform::WriteProfileString(kConfig, kSessionsModeKey,
                               MainExperimentList().IsDataFromSessionsMode() ? QStringLiteral("Use Existing Sessions")
                                                                             : kAddingSessions);
}

}  // namespace

void CMainFrame::KeepSourceConfigInProfile() {
  if (!m_bFirstActivationRunning) WriteSourceConfig();
}

void CMainFrame::KeepCurrentExperimentInProfile() {
  if (!m_bFirstActivationRunning) WriteCurrentExperiment();
}

void CMainFrame::KeepSessionsModeInProfile() {
  if (!m_bFirstActivationRunning) WriteSessionsMode();
}

void CMainFrame::WriteProfile() {
  using platform::WriteProfileInt;
  using platform::WriteProfileString;
  WriteSourceConfig();
  WriteProfileString(kConfig, QStringLiteral("Equipment"), m_strEquipment);
  WriteProfileString(kConfig, QStringLiteral("Recording Dir"), m_strRecordingFolder);
  WriteProfileString(kConfig, QStringLiteral("Settings File"), m_strSettingsFile);
  WriteProfileString(kLayout, QStringLiteral("Layout Type"),
                     m_bLayoutShrunk ? QStringLiteral("Shrinked") : QStringLiteral("Normal"));
  WriteProfileString(kLayout, QStringLiteral("Expanded Wnd Icon Size"),
                     m_bLargeIconsFlag ? QStringLiteral("Large") : QStringLiteral("Small"));
  WriteProfileInt(kConfig, QStringLiteral("Num Files for New Exper"), m_nNumFilesForNewExper);
  WriteProfileInt(kConfig, QStringLiteral("Always Show Enter Comment Dialog for Sessions"), m_bAlwaysShowComment ? 1 : 0);
  // The next start comes back to the experiment the user worked in, in the
  // sessions mode he left.
  WriteCurrentExperiment();
  WriteSessionsMode();
}

void CMainFrame::SetEquipment(const QString& name) {
  bool known = false;
  for (const Equipment& e : kEquipment) known = known || name == QLatin1String(e.name);
  m_strEquipment = known ? name : QStringLiteral("Zorvan ZMU");
  const int mode = EquipmentModeOf(m_strEquipment);
  // The card and every engine take the mode: equipment that the program
  // controls has its record and pause lines ignored.
  GetDioCard().SetEquipmentFlags(mode);
  for (int i = 0; i < kSourceSlots; ++i)
    if (SourceEngine* e = EngineOf(i)) {
      std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
      e->SetEquipmentCode(mode);
    }
  // The External Equipment dialog starts from the name in use.
  if (m_sync) m_sync->equipmentName = m_strEquipment;
  // The global pane shows the coordinates' items only for the maker's own
  // equipment.
  if (CPropWndGlobal* global = g_pPropWndGlobal; global && IsPaneOpen(PaneId::kGlobalConfig)) global->RefreshItems();
}

// The data folder lives in the user's home folder: there are no drive
// letters to choose between.
QString CMainFrame::DefaultDataFolder() { return QDir::homePath() + QStringLiteral("/ZorvanData/"); }

void CMainFrame::SetDefaultDataFolder() {
  m_strRecordingFolder = DefaultDataFolder();
  // A folder that cannot be made stays missing: Record then says so (C911)
  // rather than writing anywhere else.
  QDir().mkpath(m_strRecordingFolder);
}
