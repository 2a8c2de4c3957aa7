// CMainFrame: the command tables, the construction (start-up sequence), the
// hardware check that settles camera, test or File mode, the video
// configuration, the display check, the start date and the screen-saver
// inhibit.
#include "mainframe/MainFrm.h"
#include "mainframe/MainFrmModeIds.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMdiArea>
#include <QScreen>
#include <cmath>

#include "app/CaptureLog.h"
#include "app/ZorvLog.h"
#include "app/ZorvPaths.h"
#include "app/ZorvUtil.h"
#include "engine/Calib3DBridge.h"
#include "experiments/ui/ExperBrowserHosts.h"
#include "display/SharedVideoWindow.h"
#include "framelib/MessagesPane.h"
#include "platform/MessageBox.h"
#include "platform/Thread.h"
#include "platform/SystemInfo.h"
#include "mainframe/MainFrmDvrState.h"
#include "mainframe/MainFrmPaneLinks.h"
#include "mainframe/MainFrmSettingsApp.h"
#include "mainframe/MainFrmSyncSources.h"
#include "sections/SettingsPersistence.h"
#include "sync/DioCard.h"
#include "sync/IoBoard.h"
#include "tracking/TrackingModeState.h"
#include "video/AvtCamera.h"
#include "video/CameraList.h"
#include "video/VideoSourceEngine.h"
#include "video/VideoSourceTable.h"

namespace {

// Builds the program's main window and settles at start-up where its video comes from. The
// constructor empties the source switches, detects cameras, reads the profile, creates the card
// link and the 3-D objects, installs the hooks between panes and modes, and then runs the hardware
// check. That check fills g_SourceConfigs with the choices the hardware allows and picks one from
// the stored configuration, leaving the result in g_SourceMode and g_SelectedSourceConfig. The
// order matters, since each stage reads members and globals that earlier ones set. Create is a
// separate, later call that makes the window and prepares the media timers.
CMainFrame::LocalClock g_localClock;

// The I/O card as the video sources ask about it (found, clock running).
class CardForSources final : public SourceIoBoard {
 public:
  // The adapter keeps no state of its own: each method goes to GetDioCard() at the moment of the
  // call, so the sources get the card's present answer and not one remembered from start-up.
  void SetNotifyWindow(QObject* window) override { GetDioCard().SetNotifyWindow(window); }
  bool IsDetected() const override { return GetDioCard().IsFound(); }
  bool IsClockRunning() const override { return GetDioCard().IsClockRunning(); }
  void SetClockRate(int fps) override { GetDioCard().SetFrameRate(fps); }
};
// SetSourceIoBoard is handed the address of this object, so it lives at namespace scope and
// outlasts every frame.
CardForSources g_cardForSources;

// The frame's own command ids.
namespace Cmd {
// 32830 is also CMainFrame::kExternalEquipmentCommand in the header; the two constants have to
// stay equal.
constexpr unsigned kExternalEquipment = 32830, kExtractor = 32973, kUserManual = 32891, kShrink = 32897;
}

// Gives each View command its caption. ViewMenu and the View toolbar name these commands by id
// alone, so an id added there needs its caption registered here or in RegisterResources.
void RegisterViewCommands() {
  using zorvcmd::RegisterCommand;
  RegisterCommand(PaneId::kGlobalConfig, QStringLiteral("&Global Configuration"));
  // The pane ids of slots 1 and 2 do not run on into those of slots 3 to 8, so they are looked up
  // in the tables. Only the "All Windows" id is computed: for k = 2 the video pane is 922 and "All
  // Windows" is 33049 + 2 = 33051.
  for (int k = 0; k < 8; ++k) {
    RegisterCommand(PaneId::kVideo[k], QStringLiteral("&Video"));
    RegisterCommand(PaneId::kSource[k], QStringLiteral("&Source"));
    RegisterCommand(PaneId::kTracking[k], QStringLiteral("&Tracking"));
    RegisterCommand(PaneId::kScene[k], QStringLiteral("Sce&ne"));
    RegisterCommand(PaneId::kZoneSequences[k], QStringLiteral("&Zone Sequences"));
    RegisterCommand(PaneId::kTrackEvents[k], QStringLiteral("Tracking &Events"));
    RegisterCommand(PaneId::kCombEvents[k], QStringLiteral("&Combination Events"));
    RegisterCommand(33049 + unsigned(k), QStringLiteral("All &Windows"));
  }
  RegisterCommand(PaneId::kCombinationEvents, QStringLiteral("Event &Combinations"));
  RegisterCommand(PaneId::kInputEvents, QStringLiteral("&Input Events"));
  RegisterCommand(PaneId::kEventStatistics, QStringLiteral("Event &Statistics"));
  RegisterCommand(PaneId::k3DProperties, QStringLiteral("&3D Properties"));
  RegisterCommand(PaneId::k3DView, QStringLiteral("3&D View"));
  RegisterCommand(PaneId::kVideoEdit, QStringLiteral("Video &Edit"));
  RegisterCommand(PaneId::kBehaviorDefinitions, QStringLiteral("Behavior Definitions"));
  RegisterCommand(PaneId::kBehaviorOccurrences, QStringLiteral("Behavior Ocurrences"));
  RegisterCommand(PaneId::kExperiments, QStringLiteral("E&xperiments"));
  RegisterCommand(PaneId::kSessions, QStringLiteral("&Sessions"));
  RegisterCommand(PaneId::kAnalysisParameters, QStringLiteral("&Analysis Parameters"));
}

// Global Configuration comes first, then one pop-up for each of the eight slots, then the panes
// that belong to no single source. The captions count from 1, so k = 0 gives "Source &1", with the
// digit as its keyboard mnemonic.
std::vector<CZorvMenuItem> ViewMenu() {
  using M = CZorvMenuItem;
  std::vector<M> items{M::Command(PaneId::kGlobalConfig)};
  for (int k = 0; k < 8; ++k)
    items.push_back(M::Popup(QStringLiteral("Source &%1").arg(k + 1),
                             {M::Command(PaneId::kVideo[k]), M::Command(PaneId::kSource[k]),
                              M::Command(PaneId::kTracking[k]), M::Command(PaneId::kScene[k]),
                              M::Command(PaneId::kZoneSequences[k]), M::Command(PaneId::kTrackEvents[k]),
                              M::Command(PaneId::kCombEvents[k]), M::Command(33049 + unsigned(k))}));
  // The order of this list is the order of the items in the menu.
  for (unsigned id : {PaneId::kCombinationEvents, PaneId::kInputEvents, PaneId::kEventStatistics,
                      PaneId::k3DProperties, PaneId::k3DView, PaneId::kVideoEdit, PaneId::kBehaviorDefinitions,
                      PaneId::kBehaviorOccurrences, PaneId::kExperiments, PaneId::kSessions,
                      PaneId::kAnalysisParameters, PaneId::kMessages})
    items.push_back(M::Command(id));
  return items;
}

}  // namespace

// An empty function puts the system clock back, because LocalNow falls through to currentDateTime
// when none is set.
void CMainFrame::SetLocalClock(LocalClock clock) { g_localClock = std::move(clock); }
QDateTime CMainFrame::LocalNow() { return g_localClock ? g_localClock() : QDateTime::currentDateTime(); }

// Runs in two stages: first the commands of the frame library, this file and the role files are
// registered, then the menus and toolbars are put together from their ids. A new role's commands
// belong before the first menu is built.
void CMainFrame::RegisterResources() {
  // The tables are shared by the whole process, so a second frame, as in tests, must not register
  // them again. The flag is a plain bool, which relies on frames being constructed on one thread.
  static bool done = false;
  if (done) return;
  done = true;
  zorvcmd::RegisterFrameLibraryCommands();
  using namespace ZorvCmd;
  using zorvcmd::RegisterCommand;
  RegisterCommand(kFileNew, QStringLiteral("&New"), QKeySequence(QStringLiteral("Ctrl+N")));
  RegisterCommand(kFileOpen, QStringLiteral("&Open..."), QKeySequence(QStringLiteral("Ctrl+O")));
  RegisterCommand(kAppExit, QStringLiteral("&Exit"));
  RegisterCommand(kAppAbout, QStringLiteral("&About Morvexa..."));
  RegisterCommand(kViewMessages, QStringLiteral("&Messages"));
  RegisterCommand(Cmd::kExternalEquipment, QStringLiteral("External E&quipment ..."));
  RegisterCommand(Cmd::kUserManual, QStringLiteral("User &Manual"));
  RegisterCommand(Cmd::kShrink, QStringLiteral("&Shrink"));
  RegisterViewCommands();
  RegisterSettingsCommands();
  RegisterRecordingCommands();
  RegisterModeCommands();
  RegisterCommandBarResources();
  using M = CZorvMenuItem;
  // The settings role supplies the File menu; the short list below stands in only when it returns
  // no items.
  std::vector<M> file = FileMenuItems();
  if (file.empty())
    file = {M::Command(kFileNew), M::Command(kFileOpen), M::Separator(), M::Command(Cmd::kExternalEquipment),
            M::Separator(), M::Command(kAppExit)};
  std::vector<M> menus = {M::Popup(QStringLiteral("&File"), std::move(file)),
                          M::Popup(QStringLiteral("&View"), ViewMenu())};
  // Without DVR items the pop-up is left out entirely, and the mode menus then follow View
  // directly.
  if (std::vector<M> dvr = DvrMenuItems(); !dvr.empty()) menus.push_back(M::Popup(QStringLiteral("&DVR"), std::move(dvr)));
  for (M& popup : ModeMenus()) menus.push_back(std::move(popup));
  // Close Video Files and Reset Cameras, then the Duplicate submenu as its third entry.
  menus.push_back(M::Popup(QStringLiteral("&Tools"), {M::Command(ModeCmd::kCloseVideoFiles),
                                                     M::Command(ModeCmd::kResetCameras), DuplicateMenu()}));
  menus.push_back(
       M::Popup(QStringLiteral("&Window"),
                {M::Popup(QStringLiteral("&Theme"), {M::Command(kThemeBlue), M::Command(kThemeBlueVista),
                                                     M::Command(kThemeIcyGray), M::Separator(),
                                                     M::Command(kTextBelowIcons), M::Command(kHideTitleBars)}),
                 M::Popup(QStringLiteral("&Layout"),
                          {M::Command(kResetLayout), M::Separator(), M::Command(kApplyLayout1), M::Command(kApplyLayout2),
                           M::Command(kLoadLayoutFromFile), M::Separator(), M::Command(kSaveAsLayout1),
                           M::Command(kSaveAsLayout2), M::Command(kSaveLayoutToFile)}),
                 M::Separator(), M::Command(kCustomize), M::Separator(), M::Command(Cmd::kShrink)}));
  menus.push_back(M::Popup(QStringLiteral("&Help"), {M::Command(Cmd::kUserManual), M::Separator(), M::Command(kAppAbout)}));
  // 128 is also the constructor's default resource id, so a frame made without arguments uses this
  // menu and the toolbar registered next.
  zorvcmd::RegisterMenu(kResourceId, std::move(menus));
  zorvcmd::RegisterToolBar(kResourceId, {kFileNew, kFileOpen, 0, kViewMessages, 0, kAppAbout});
  // The View pop-up toolbar.
  zorvcmd::RegisterToolBar(323, {PaneId::kGlobalConfig, 33049, 33050, 33051, 33052, 33053, 33054, 33055, 33056,
                                 PaneId::kCombinationEvents, PaneId::kInputEvents, PaneId::kEventStatistics,
                                 PaneId::k3DProperties, PaneId::k3DView, PaneId::kVideoEdit,
                                 PaneId::kBehaviorDefinitions, PaneId::kBehaviorOccurrences, PaneId::kExperiments,
                                 PaneId::kSessions, PaneId::kMessages});
}

TrackingModeState* CMainFrame::GetTrackingState() const { return m_sync ? m_sync->tracking : nullptr; }

CMainFrame::CMainFrame(unsigned resourceId, QWidget* parent) : CZorvMainFrame(resourceId, parent) {
  RegisterResources();
  m_bMenuButtonTogglesToolbar = false;
  setWindowTitle(QStringLiteral("Morvexa with Tracking and Behavior Features"));
  // EnableDetectedCameras caps the number of cameras by this value, so it is set long before the
  // hardware check. The loop below clears the switches up to kMaxSourceSlots, not just the slots
  // in use.
  g_NumSourceSlots = kSourceSlots;
  for (int i = 0; i < kMaxSourceSlots; ++i) {
    g_CameraSwitches[i] = 0;
    g_FileSwitches[i] = 0;
  }
  g_ActiveCameraCount = g_ActiveFileCount = 0;
  g_SourceMode = ZQM_VIDEO_SRC_FILES;
  FilePlaybackClock::SetState(FilePlaybackClock::kStopped);

  // Program and sounds folders, configuration folder, the shrink files.
  const QString exe = ZorvPaths().GetModulePath();
  m_strProgramFolder = ZorvPaths::AddTrailingSeparator(QFileInfo(exe).absolutePath());
  // The separator at the end has to go first: absolutePath of "/a/bin/" is "/a/bin", while that of
  // "/a/bin" is "/a". The sounds folder thus becomes "/a/Sounds/", beside the program folder and
  // not inside it.
  QString parentFolder = m_strProgramFolder;
  parentFolder.chop(1);
  m_strSoundsFolder = QFileInfo(parentFolder).absolutePath() + QStringLiteral("/Sounds/");
  UseStateFolder(ZorvPaths::GetProgramConfigFolder());
  m_nCoreClass = CountProcessorCores();

  // Cameras, and the frame size their models ask for. A system without a
  // supported FireWire camera looks for Point Grey cameras instead.
  g_CameraList.DetectStartupCameras();
  // The first match decides the one size shared by all sources. A single Pike F100C gives 320 x
  // 320 even with Stingrays connected, and Point Grey cameras count only when none of the models
  // above is present. With no match the header's 640 x 480 stays.
  if (g_CameraList.GetPikeF100CCount() > 0)
    m_frameSize = QSize(320, 320);
  else if (g_CameraList.GetStingrayCount() > 0 || g_CameraList.GetPikeF032CCount() > 0)
    m_frameSize = QSize(640, 480);
  else if (g_CameraList.GetPgrCameraCount() > 0)
    m_frameSize = QSize(752, 480);
  // Copied here, before the profile and the later steps run, so that it holds the size the cameras
  // or the default gave.
  m_startFrameSize = m_frameSize;
  ReportBusShare();

  m_strRecordingFolder.clear();
  m_strSettingsFile.clear();
  // Has to come before CheckHardware, whose choice of configuration starts from m_nProfileConfig.
  ReadProfile();
  ZQM_REPORT("C194", "Previous video configuration was \"%s\"",
             VideoSourceModeToText(m_nProfileConfig).toUtf8().constData());

  // The I/O card and the digital-output device (C989/C990 reported there).
  InitExternalSync();
  InitRecordingCommands();
  SetSourceIoBoard(&g_cardForSources);
  // The one calibration manager and 3-D reconstruction, at the video's size.
  InstallCalibration3D(this, m_frameSize.width() > 0 ? m_frameSize.width() : 640,
                       m_frameSize.height() > 0 ? m_frameSize.height() : 480);
  // The camera synchronisation thread needs the 3-D objects, so this stays after
  // InstallCalibration3D.
  StartSyncThreads();

  InstallCalibrationHooks();
  InstallModeConnections();
  InstallTrackingPaneHost();
  m_settings = std::make_unique<SettingsPersistence>(g_CameraList, MakeProgramSettingsApplication(*this));
  // A recording opened in a file source brings back the settings it was
  // made with; one that cannot take them is closed again.
  modeHooks.applyFileSettings = [this](int slot) { return LoadRecordingSettings(slot); };
  // A switch of the source mode, and Reset Cameras, start from the factory
  // settings with no experiment selected.
  modeHooks.loadFactorySettings = [this] { RestoreFactoryDefaults(); };
  modeHooks.selectExperiment = [this](int experiment) { SelectExperiment(experiment); };
  InstallResultViews();
  // The parameters pane's analysis runs on the frame's worker (after the
  // result views, whose end-of-run display it takes over).
  InstallAnalysisWorker();
  // The panes reach each other and the settings refreshes reach the panes.
  InstallPaneLinks(*this);
  // The experiment browser, sessions and overlay dialogs reach the frame.
  InstallExperBrowserHosts(*this);
  Join3DPaneToFrame();

  // CheckHardware only ever sets these flags to true and never clears them, so they must be false
  // before it runs.
  m_bTestMode = m_bForcedFileMode = false;
  FilePlaybackClock::SetState(FilePlaybackClock::kStopped);
  // May stop here on modal message boxes, before Create has made the window. It reads the stored
  // configuration, the recording control in m_sync and the state of the card, so ReadProfile and
  // InitExternalSync must be done by now.
  CheckHardware();
  m_bWizardRunning = false;
  LogStartDate();
  InhibitScreenSaver();
  // Refresh rates are often fractional: 59.94 Hz is rounded to 60. Without a screen a 1024 x 768
  // display at 60 Hz is assumed, so the grid is still computed.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    CheckDisplay(screen->size(), int(std::lround(screen->refreshRate())));
  else
    CheckDisplay(QSize(1024, 768), 60);
}

void CMainFrame::ReportBusShare() {
  // The cameras of a card share its bus: with many on one card every camera
  // runs slower than it would on its own, which the user can only mend by
  // cabling them to more cards.
  const int rate = g_CameraList.GetCommonFrameRate();
  // Nothing is reported without AVT cameras or when the common rate already reaches the default.
  if (g_CameraList.GetAvtCameraCount() == 0 || rate >= AvtCamera::kDefaultFrameRate) return;
  // Each card that ties for the highest count gets its own line. With 3, 3 and 1 cameras on cards
  // 0, 1 and 2, cards 0 and 1 are reported and card 2 is not.
  for (int card = 0; card < kMaxCameras; ++card)
    if (const int n = g_CameraList.GetCamerasOnCard(card); n == g_CameraList.GetBusiestCardCount())
      ZQM_REPORT("C250", "%d cameras share the bus of FireWire card %d: every camera runs at %d fps, not %d fps; "
                 "fewer cameras on each card run faster", n, card, rate, AvtCamera::kDefaultFrameRate);
}

// Points the state files, both layout files and the recording journal at one folder, with the
// program's name without extension as prefix. For a program "Prog" the shrunk layout is
// "Prog_Shrinked_gui.xml". Every path is replaced together, so a test's scratch folder leaves none
// of them behind in the real one.
void CMainFrame::UseStateFolder(const QString& folder) {
  const QString program = ZorvPaths::RemoveExtension(ZorvPaths::GetFileName(ZorvPaths().GetModulePath()));
  m_strConfigFolder = ZorvPaths::AddTrailingSeparator(folder);
  SetStateFiles(m_strConfigFolder, program);
  m_strShrunkLayoutFile = m_strConfigFolder + program + QStringLiteral("_Shrinked_gui.xml");
  m_strNormalLayoutFile = m_strConfigFolder + program + QStringLiteral("_Restored_gui.xml");
  m_recordingJournal.SetFile(m_strConfigFolder + program + QStringLiteral("_Recordings.txt"));
}

bool CMainFrame::Create() {
  // The panes fill the frame: the empty document area takes no room. A
  // first start (no saved placement) opens on the whole screen.
  GetMdiArea()->hide();
  if (QScreen* screen = QGuiApplication::primaryScreen()) resize(screen->availableSize());
  // On failure the process priority and the media timers are left untouched.
  if (!CZorvMainFrame::Create()) return false;
  if (m_bObsoleteLayout) ZORV_LOG("C983", "Obsolete layout format. Default format added instead.");
  RaiseProcessPriority();
  PrepareMediaTimers();
  return true;
}

// Above normal priority for the whole process, so that the cameras' frames
// keep their pace under load; where the system refuses it the program runs
// at normal priority and says so once.
void CMainFrame::RaiseProcessPriority() {
  static std::atomic<bool> told{false};
  // The exchange is reached only when raising the priority fails. It returns the old value, so the
  // first failure logs and later ones return quietly, even if two threads get here together.
  if (platform::RaiseProcessPriority() || told.exchange(true)) return;
  ZORV_LOG("", "The process priority could not be raised above normal (not permitted); running at normal priority");
}

// ---- hardware check ----

void CMainFrame::AddCameraAndFileConfigurations() {
  // Cameras go in before files, so with both present index 0 is the camera mode and index 1 the
  // file mode. g_SelectedSourceConfig is an index into this list.
  if (g_CameraList.GetAvtCameraCount() > 0 || g_CameraList.GetPgrCameraCount() > 0)
    g_SourceConfigs.push_back(ZQM_VIDEO_SRC_CAMERAS);
  g_SourceConfigs.push_back(ZQM_VIDEO_SRC_FILES);
}

void CMainFrame::AddFileConfiguration() { g_SourceConfigs.push_back(ZQM_VIDEO_SRC_FILES); }

void CMainFrame::EnableDetectedCameras() {
  // FireWire or Point Grey: the start-up finds one family or the other.
  const int n = std::min(GetDetectedCameraCount(), g_NumSourceSlots.load());
  for (int i = 0; i < n; ++i) {
    g_CameraSwitches[i] = 1;
    SetSyncOutputSourceOn(i, true);
  }
  // Keeps a negative detected count from reaching the global.
  g_ActiveCameraCount = std::max(n, 0);
}

void CMainFrame::EnableAllFileSlots() {
  for (int i = 0; i < kSourceSlots; ++i) g_FileSwitches[i] = 1;
  g_ActiveFileCount = kSourceSlots;
}

// Tests the hardware from the most basic need upwards: cameras, then whether the recording control
// needs a card, then the card, then its clock. Each branch adds the file configuration, so the
// list is never empty afterwards; what differs is whether cameras are offered too and whether test
// or forced File mode is noted.
void CMainFrame::CheckHardware() {
  // The configurations are appended below, so a repeated check would otherwise list them twice.
  g_SourceConfigs.clear();
  const bool cameras = g_CameraList.GetAvtCameraCount() > 0 || g_CameraList.GetPgrCameraCount() > 0;
  if (!cameras) {
    ZQM_REPORT("C947", "No cameras found. Switching to File mode");
    AddFileConfiguration();
    m_bForcedFileMode = true;
  } else if (m_sync && m_sync->setup.control == RecordingControl::Standalone) {
    // Standalone recording uses no card, and the start-up does not look for
    // one: a card not found is no reason to ask about test mode.
    AddCameraAndFileConfigurations();
  } else if (!IsIoBoardDetected()) {
    const int answer = platform::ShowMessageBox(
        QStringLiteral("C941 Acces I/O board is not found, but cameras are detected. Switch to test mode? Clicking "
                       "YES will switch Sarnel to the test mode. Otherwise Sarnel will start in File mode."),
        platform::MB_YESNO | platform::MB_ICONQUESTION);
    // Any answer other than Yes leads to File mode, where the cameras are not offered although
    // they were found.
    if (answer == platform::IDYES) {
      ZQM_REPORT("C942", "Acces I/O board is not found. Switching to test mode");
      AddCameraAndFileConfigurations();
      m_bTestMode = true;
    } else {
      ZQM_REPORT("C943", "Acces I/O board is not found. Switching to File mode");
      AddFileConfiguration();
      m_bForcedFileMode = true;
    }
  } else if (IsIoBoardClockRunning() || IsIoBoardClockRunning()) {
    // The clock is looked at twice: a late clock still gives camera mode.
    AddCameraAndFileConfigurations();
  } else {
    // This box only informs; the question about test mode follows in a box of its own.
    platform::ShowMessageBox(
        QStringLiteral("C900 CLOCK SIGNAL FROM ZORVAN HVQS SYSTEM NOT DETECTED!\n"
                       "Please check connection between Zorvan HVQS system and Morvexa Kestrova.\n"
                       "Be sure that data acquisition is started.\n"
                       "Morvexa Kestrova requires an incoming 1 MHz clock signal to provide trigger pulses for "
                       "video camera(s).\n"
                       "This clock signal is supplied by a Zorvan HVQS system.\n"
                       "When the problem is corrected, you will need to restart Morvexa Kestrova.\n"
                       "For more information, please see the Morvexa Manual - Appendix D.\n"
                       "If the problem persists, please contact Zorvan technical support."),
        platform::MB_OK | platform::MB_ICONWARNING);
    const int answer = platform::ShowMessageBox(
        QStringLiteral("C944 No clock signal from Zorvan HVQS system, but cameras are detected. Switch to test "
                       "mode? Clicking YES will switch Sarnel to the test mode. Otherwise Sarnel will start in File "
                       "mode."),
        platform::MB_YESNO | platform::MB_ICONQUESTION);
    if (answer == platform::IDYES) {
      ZQM_REPORT("C945", "No clock signal from Zorvan HVQS system. Switching to test mode");
      AddCameraAndFileConfigurations();
      m_bTestMode = true;
    } else {
      ZQM_REPORT("C946", "No clock signal from Zorvan HVQS system. Switching to File mode");
      AddFileConfiguration();
      m_bForcedFileMode = true;
    }
  }
  // Comes last because it looks the stored configuration up in the finished list.
  SelectVideoConfiguration();
}

// Matches the profile's configuration with what CheckHardware allows. A stored one that is still
// allowed is kept and the slot switches are not touched; 0 means none was stored, and one is then
// chosen from the hardware.
void CMainFrame::SelectVideoConfiguration() {
  int current = m_nProfileConfig;
  g_SelectedSourceConfig = -1;
  // Gives the position of a configuration in the list, or -1 when the present hardware does not
  // offer it.
  auto indexOf = [](int config) {
    for (size_t i = 0; i < g_SourceConfigs.size(); ++i)
      if (g_SourceConfigs[i] == config) return int(i);
    return -1;
  };
  if (const int i = indexOf(current); i >= 0) {
    g_SelectedSourceConfig = i;
  } else if (current != 0) {
    ZQM_REPORT("C124", "Previous video configuration \"%s\" does not fit the present hardware",
               VideoSourceModeToText(current).toUtf8().constData());
    // For example, a profile that says cameras, started with none connected: the list holds files
    // alone, so the lookup gives -1, all eight file slots are switched on and index 0 is selected.
    if (current == ZQM_VIDEO_SRC_CAMERAS) {
      current = ZQM_VIDEO_SRC_FILES;
      EnableAllFileSlots();
      g_SelectedSourceConfig = indexOf(current);
      ZQM_REPORT("C125", "Video configuration has been automatically reset to File");
    }
  } else if (g_CameraList.GetAvtCameraCount() > 0 || g_CameraList.GetPgrCameraCount() > 0) {
    current = ZQM_VIDEO_SRC_CAMERAS;
    EnableDetectedCameras();
    ZQM_REPORT("C130", "Video configuration has been automatically set to connect all available cameras");
    g_SelectedSourceConfig = indexOf(current);
  } else {
    // Reached with nothing stored and no camera found; the list then holds the file configuration
    // alone, so the index is 0.
    current = ZQM_VIDEO_SRC_FILES;
    EnableAllFileSlots();
    ZQM_REPORT("C132", "Video configuration has been automatically set to File");
    g_SelectedSourceConfig = indexOf(current);
  }
  g_SourceMode = current;
}

// Works out how the views of all slots fit on the screen at the current frame size, so m_frameSize
// must be settled first. The refresh rate goes into the log line and has no part in the grid.
void CMainFrame::CheckDisplay(QSize screen, int refreshHz) {
  const display::DisplayGrid grid = display::ComputeDisplayGrid(
      g_NumSourceSlots.load(), m_frameSize.width(), m_frameSize.height(), screen.width(), screen.height());
  m_nGridSide = grid.rows;
  m_nSizeDivisor = grid.step;
  m_viewDisplaySize = QSize(grid.tileWidth, grid.tileHeight);
  // The same divisor as m_nSizeDivisor, kept in a global for code that does not hold the frame;
  // the two must change together.
  g_DisplayScaleDivisor = grid.step;
  // The display mode is only read: a program has no business changing it.
  ZQM_REPORT("C103", "Current display frequency %d Hz", refreshHz);
}

void CMainFrame::LogStartDate() {
  // The clock is read once, so date and time belong to the same moment even when midnight passes
  // during the call.
  const QDateTime now = LocalNow();
  const QDate d = now.date();
  m_nDay = d.day();
  m_nMonth = d.month();
  m_nYear = d.year();
  // The month is printed first: 5 March begins "3.5.".
  ZQM_REPORT("C101", "Current date: %d.%d.%d", m_nMonth, m_nDay, m_nYear);
  const int hour = now.time().hour(), minute = now.time().minute();
  // Both flags mark the edges of a roll-over, on either side of it. At 23:59 and at 00:00 both are
  // true, at 23:30 only the hour flag, at 12:59 only the minute flag.
  m_bHourRollover = hour == 23 || hour == 0;
  m_bMinuteRollover = minute == 59 || minute == 0;
}

void CMainFrame::InhibitScreenSaver() {
  ZQM_REPORT("C183", "Screen saver and power management disabled");
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusInterface saver(QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                       QStringLiteral("org.freedesktop.ScreenSaver"), bus);
  if (!saver.isValid()) return;
  // The call below waits for its reply on the calling thread, so a service that does not answer
  // may hold up the start for at most a second here, well under the D-Bus default.
  saver.setTimeout(1000);
  const QDBusReply<uint32_t> cookie =
      saver.call(QStringLiteral("Inhibit"), QStringLiteral("Morvexa"), QStringLiteral("Tracking and recording"));
  // The cookie is what the service needs to lift this inhibition again. After any failure it stays
  // 0, which ReleaseScreenSaver takes as nothing to release.
  if (cookie.isValid()) m_nInhibitCookie = cookie.value();
}

void CMainFrame::ReleaseScreenSaver() {
  ZQM_REPORT("C225", "Screen saver and power management enabled");
  if (m_nInhibitCookie == 0) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    QDBusInterface saver(QStringLiteral("org.freedesktop.ScreenSaver"),
                         QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver"),
                         bus);
    if (saver.isValid()) {
      saver.setTimeout(1000);
      // The service expects an unsigned 32-bit argument, which the type of m_nInhibitCookie
      // provides; a signed member would change the call's signature.
      saver.call(QStringLiteral("UnInhibit"), m_nInhibitCookie);
    }
  }
  // Cleared whether or not the service could be reached, so a second release sends nothing.
  m_nInhibitCookie = 0;
}
