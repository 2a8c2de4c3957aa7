// A main frame over a scratch profile and a devices file written by the
// test: simulated FireWire cameras, the simulated I/O card with or without
// its clock, the simulated NI-DAQmx lines, and message boxes answered by a
// script.
#pragma once

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>
#include <QSettings>
#include <QString>
#include <QThread>
#include <QToolBar>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "app/ZorvLog.h"
#include "devices/SimDeviceConfig.h"
#include "engine/SourceEngine.h"
#include "devices/aiowdm/SimIoCard.h"
#include "experiments/ZQM_ExperimentList.h"
#include "mainframe/MainFrm.h"
#include "mainframe/MainFrmModeIds.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "settings/SettingsBlockSet.h"
#include "support/TestWaits.h"
#include "video/VideoSourceTable.h"

namespace mftest {

struct Devices {
  int cameras = 2;
  bool card = true;
  bool clock = true;
  const char* model = "AVT - Stingray F033C";
  // The cameras' frame rate.
  int fps = 30;
  // The cameras' scene, and further lines of camera i's section.
  const char* scene = "plain";
  std::function<QString(int)> cameraLines = {};
  // The cameras' layer: firegrab (AVT) or flycapture2 (Point Grey).
  const char* family = "firegrab";
  // The site's defaults the file carries ([site]): "Linked" or "Standalone",
  // and the I/O card mode 0..3; unset (null, -1): those of the running
  // LiveRig, if any.
  const char* recordingControl = nullptr;
  int ioCardMode = -1;
  // The NI-DAQmx system with its USB-6501 ([nidaqmx]); its lines file is
  // nidaqmx-lines.txt in the rig's folder, its inputs file nidaqmx-inputs.
  bool digitalLines = false;
};

// The site's defaults that the devices files of the running rig carry, as a
// site gives them to every user of its machine (a LiveRig's recording
// control and card mode).
struct SiteDefaults {
  QString recordingControl;
  int ioCardMode = -1;
};
inline SiteDefaults& RigSite() {
  static SiteDefaults site;
  return site;
}

inline QString ScratchFolder(const QString& name) {
  const QByteArray root = qgetenv("MORVEXA_TEST_SCRATCH");
  const QString dir = (root.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(root)) + QLatin1Char('/') + name;
  QDir(dir).removeRecursively();
  QDir().mkpath(dir);
  return dir;
}

inline void Pump() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
}

// The engine's frame count, read under its lock as the frame thread counts
// under it; -1 without an engine.
inline int32_t FramesOf(SourceEngine* e) {
  if (!e) return -1;
  std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
  return e->GetFrameCounter();
}

// Runs the event loop until `done` holds or `ms` pass (longer in a
// sanitizer build).
template <class F>
bool WaitFor(F done, int ms) {
  const int bound = testsupport::ScaledWaitMs(ms);
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > bound) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

// Runs the event loop until the frame's camera initialisation has ended,
// 10 s at the most; the caller checks IsInitializingCameras() after it.
inline void WaitForCameraInitialisation(CMainFrame& frame) {
  for (int i = 0; i < 2000 && frame.IsInitializingCameras(); ++i) {
    Pump();
    QThread::msleep(5);
  }
}

// The frame created, made the program's frame, shown and activated once,
// its camera initialisation ended; false when the creation fails.
inline bool CreateAndActivate(CMainFrame& frame) {
  if (!frame.Create()) return false;
  g_pMainFrame = &frame;
  frame.show();
  frame.OnActivate();
  Pump();
  WaitForCameraInitialisation(frame);
  return true;
}

// An experiment of format 4.1.3 in the recording folder `recording` with its
// master overlay current: the sources' settings are editable and saved into it.
inline void AddCurrentExperimentIn(const QString& recording, const char* name) {
  ZQM_ExperimentList& list = MainExperimentList();
  QDir().mkpath(recording);
  list.ReadFolder(QFile::encodeName(recording).toStdString());
  auto e = std::make_unique<ZQM_Experiment>();
  e->versionMajor = 4;
  e->versionMinor = 1;
  e->versionBuild = 3;
  e->name = name;
  auto o = std::make_unique<ZQM_Overlay>();
  o->number = 0;
  o->name.Set("Master");
  e->overlays.push_back(std::move(o));
  QDir().mkpath(recording + QLatin1String(name) + QStringLiteral("/Overlays/0"));
  list.experiments.push_back(std::move(e));
  list.SetCurrentExperimentIndex(int(list.experiments.size()) - 1);
  list.SetCurrentOverlayIndex(0);
}
// The same in <folder>/rec/.
inline void AddCurrentExperiment(const QString& folder, const char* name) {
  AddCurrentExperimentIn(folder + QStringLiteral("/rec/"), name);
}

// Writes the devices file and points the simulated layers at it.
inline void InstallDevices(const Devices& d, const QString& folder) {
  QString text;
  for (int i = 0; i < d.cameras; ++i)
    text += QStringLiteral("[camera%1]\nfamily=%6\nmodel=%2\nserial=0x%3\ncard=0\nfps=%7\nscene=%4\n%5\n")
                .arg(i + 1)
                .arg(QLatin1String(d.model))
                .arg(0x10 + i, 0, 16)
                .arg(QLatin1String(d.scene))
                .arg(d.cameraLines ? d.cameraLines(i) : QString())
                .arg(QLatin1String(d.family))
                .arg(d.fps);
  // Without the acquisition system's clock the card's counters barely move
  // (1 count a second): the 50 ms measurement sees none.
  if (d.card) text += QStringLiteral("[iocard]\nid=0x0E52\nclock=%1\n").arg(d.clock ? 1000000 : 1);
  if (d.digitalLines)
    text += QStringLiteral("[nidaqmx]\nlines=%1/nidaqmx-lines.txt\ninputs=%1/nidaqmx-inputs\n").arg(folder);
  const QString control = d.recordingControl ? QString::fromLatin1(d.recordingControl) : RigSite().recordingControl;
  const int cardMode = d.ioCardMode >= 0 ? d.ioCardMode : RigSite().ioCardMode;
  if (!control.isEmpty() || cardMode >= 0) {
    text += QStringLiteral("[site]\n");
    if (!control.isEmpty()) text += QStringLiteral("recordingcontrol=%1\n").arg(control);
    if (cardMode >= 0) text += QStringLiteral("iocardmode=%1\n").arg(cardMode);
  }
  const QString path = folder + QStringLiteral("/devices.ini");
  QFile f(path);
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  f.write(text.toLatin1());
  f.close();
  qputenv("MORVEXA_DEVICES", path.toLocal8Bit());
  aiowdm::sim::Install(devices::LoadSimDeviceConfig().ioCard);
}

#ifdef MORVEXA_DEMO_FOLDER
// The shipped devices file of the demo `name`, scripts/demo-NAME.ini, that
// scripts/run NAME starts the program on.
inline QString DemoFile(const char* name) {
  return QStringLiteral(MORVEXA_DEMO_FOLDER "/demo-%1.ini").arg(QLatin1String(name));
}
// The simulated layers pointed at the demo's shipped file, as scripts/run
// NAME points the program at it.
inline void InstallDemo(const char* name) {
  qputenv("MORVEXA_DEVICES", DemoFile(name).toLocal8Bit());
  aiowdm::sim::Install(devices::LoadSimDeviceConfig().ioCard);
}
#endif

// Every profile value gone.
inline void ClearProfile() { QSettings(platform::ProfileFilePath(), QSettings::IniFormat).clear(); }

// What a start-up begins from, outside the program: the profile's values,
// the variables the program reads, and what the home folder holds.
struct StartSetup {
  QStringList profileKeys;
  QString devicesVariable;  // MORVEXA_DEVICES
  QString serverVariable;   // MORVEXA_ZORV_SERVER, which no session of a user sets
  QString home;
  QStringList homeEntries;
};
inline StartSetup CurrentStartSetup() {
  StartSetup s;
  s.profileKeys = QSettings(platform::ProfileFilePath(), QSettings::IniFormat).allKeys();
  s.devicesVariable = qEnvironmentVariable("MORVEXA_DEVICES");
  s.serverVariable = qEnvironmentVariable("MORVEXA_ZORV_SERVER");
  s.home = QDir::homePath();
  s.homeEntries = QDir(s.home).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  return s;
}

// A start-up set-up as a fresh home and scripts/run give it: no profile
// value, nothing in the home folder, no acquisition server named, and the
// devices file `devices` (scripts/run's demo file, or a user's own).
inline void ExpectStartsAsANewUser(const StartSetup& s, const QString& devices) {
  EXPECT_EQ(s.profileKeys, QStringList()) << s.profileKeys.join(QLatin1Char(',')).toStdString();
  EXPECT_EQ(s.homeEntries, QStringList()) << s.home.toStdString();
  EXPECT_EQ(s.serverVariable, QString());
  EXPECT_EQ(s.devicesVariable, devices);
  EXPECT_TRUE(QFileInfo(s.devicesVariable).isFile()) << s.devicesVariable.toStdString();
}

// A new user's home for the rest of a rig's life: an empty folder as HOME
// (the default data folder is made in it) and no profile value at all.
class FreshHome {
 public:
  explicit FreshHome(const QString& folder) : saved_(qgetenv("HOME")), home_(folder) {
    QDir(home_).removeRecursively();
    QDir().mkpath(home_);
    qputenv("HOME", home_.toLocal8Bit());
    QSettings(platform::ProfileFilePath(), QSettings::IniFormat).clear();
  }
  ~FreshHome() { qputenv("HOME", saved_); }
  FreshHome(const FreshHome&) = delete;
  FreshHome& operator=(const FreshHome&) = delete;
  QString Path() const { return home_; }

 private:
  QByteArray saved_;
  QString home_;
};

// The codes logged since the rig began.
class LogWatch {
 public:
  LogWatch() : first_(g_pZorvLog->GetLastIndex() + 1) {}
  QStringList Codes() const {
    QStringList out;
    for (int i = first_; i <= g_pZorvLog->GetLastIndex(); ++i) out << g_pZorvLog->GetCode(i);
    return out;
  }
  QStringList Messages(const QString& code) const {
    QStringList out;
    for (int i = first_; i <= g_pZorvLog->GetLastIndex(); ++i)
      if (g_pZorvLog->GetCode(i) == code) out << g_pZorvLog->GetMessage(i);
    return out;
  }
  int Count(const QString& code) const { return int(Codes().count(code)); }

 private:
  int first_;
};

// The view block (1004) the program's recordings carry, naming the source
// that recorded them: a file source takes only a recording of its own number.
inline void WriteRecordingViewBlock(platform::ByteWriter& settings, int source) {
  std::unique_ptr<SettingsBlock> view = SettingsBlock::Make(1004);
  platform::StoreLE32(view->Part(0).data(), uint32_t(source));
  view->Write(settings);
}

// The devices, the profile and the answers for one start-up.
struct Rig {
  explicit Rig(const QString& name) : folder(ScratchFolder(name)) { ClearProfile(); }
  // The profile as another run of the program left it (a copy of the test
  // program that goes on where its parent stopped).
  struct KeepProfile {};
  Rig(const QString& name, KeepProfile) : folder(ScratchFolder(name)) {}
  ~Rig() {
    frame.reset();
    Pump();
    CMainFrame::SetLocalClock(nullptr);
    home.reset();
  }
  // From here on a new user's start: a fresh HOME, an empty profile. A
  // later start of the same rig is the same user's next start.
  void BecomeNewUser() {
    if (!home) home = std::make_unique<FreshHome>(folder + QStringLiteral("/home"));
  }
  // Builds the frame (the constructor runs the start-up sequence).
  CMainFrame& Start(const Devices& d) {
    InstallDevices(d, folder);
    return StartInstalled();
  }
  // Builds the frame over the devices file already installed.
  CMainFrame& StartInstalled() {
    startedWith = CurrentStartSetup();
    frame = std::make_unique<CMainFrame>();
    frame->UseStateFolder(folder);
    frame->m_bSaveGUIStateOnExit = false;
    return *frame;
  }
  std::vector<int> Configs() const { return {g_SourceConfigs.begin(), g_SourceConfigs.end()}; }
  // Closes and destroys the frame, its posted messages handled.
  void CloseFrame() {
    if (frame) frame->close();
    frame.reset();
    Pump();
  }

  QString folder;
  platform::MessageBoxScript boxes;
  LogWatch log;
  std::unique_ptr<CMainFrame> frame;
  // What the last start began from.
  StartSetup startedWith;
  // Set by a start as a new user: HOME is then a fresh folder until the rig
  // ends.
  std::unique_ptr<FreshHome> home;
};

// The action of the menu bar's `menu` whose text (without "&") is `text`,
// searched through its submenus.
inline QAction* MenuAction(QMenuBar* bar, const QString& menu, const QString& text, bool open = false) {
  std::function<QAction*(QMenu*)> find = [&](QMenu* m) -> QAction* {
    // An opened menu asks for its commands' states and texts first.
    if (open) emit m->aboutToShow();
    for (QAction* a : m->actions()) {
      if (a->menu())
        if (QAction* inner = find(a->menu())) return inner;
      if (QString(a->text()).remove(QLatin1Char('&')) == text) return a;
    }
    return nullptr;
  };
  for (QAction* top : bar->actions())
    if (QString(top->text()).remove(QLatin1Char('&')) == menu && top->menu()) return find(top->menu());
  return nullptr;
}

// Opens the menu (its commands' states asked) and triggers the enabled
// action.
inline void Trigger(CMainFrame& f, const QString& menu, const QString& text) {
  // The menus opened on the way to the item, as a user opens them: an item
  // whose text follows a state (Shrink, Expand) reads as the menu shows it.
  QAction* a = MenuAction(f.menuBar(), menu, text, true);
  ASSERT_NE(a, nullptr) << text.toStdString();
  ASSERT_TRUE(a->isEnabled()) << text.toStdString();
  a->trigger();
  Pump();
}

// The action of command `id` on a toolbar, and the combo box standing for it.
inline QAction* ToolBarAction(QToolBar* bar, unsigned id) {
  for (QAction* a : bar->actions())
    if (!a->isSeparator() && a->data().toUInt() == id) return a;
  return nullptr;
}
inline QComboBox* ToolBarCombo(QToolBar* bar, unsigned id) {
  QAction* a = ToolBarAction(bar, id);
  return a ? qobject_cast<QComboBox*>(bar->widgetForAction(a)) : nullptr;
}

// `text` ("Cameras", "Files") picked in the File toolbar's Video Source
// list, as the mouse picks it.
inline void ChooseVideoSource(CMainFrame& f, const QString& text) {
  QToolBar* file = f.FindToolBar(QStringLiteral("File"));
  ASSERT_NE(file, nullptr);
  QComboBox* combo = ToolBarCombo(file, ModeCmd::kVideoSource);
  ASSERT_NE(combo, nullptr);
  const int index = combo->findText(text);
  ASSERT_GE(index, 0) << text.toStdString();
  combo->setCurrentIndex(index);
  emit combo->activated(index);
  Pump();
}

}  // namespace mftest
