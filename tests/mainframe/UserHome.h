// The program as a user starts it from a fresh home folder over the demo
// devices of scripts/run, closes it and starts it again in the same folder;
// and where its panes lie, to compare one start or command with another.
#pragma once

#include <QDir>
#include <QSettings>
#include <QTest>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "DvrRig.h"
#include "app/ZorvPaths.h"
#include "devices/SimDeviceConfig.h"
#include "experiments/ZQM_ExperimentList.h"
#include "experiments/ui/CAddNewExperDlg.h"
#include "experiments/ui/CExperView.h"
#include "framelib/ZQMEdits.h"

namespace userhome {

using namespace dvrtest;

// Where each shown pane lies in the frame, by pane id.
using Placement = std::map<unsigned, QRect>;

inline Placement PanesOf(CMainFrame& frame) {
  Placement out;
  // A pane behind another's tab counts with an empty rectangle.
  for (CZorvPane* p : frame.Panes())
    if (p->isVisible() && !p->isFloating())
      out[p->GetPaneId()] = p->visibleRegion().isEmpty() ? QRect() : p->geometry();
  return out;
}

inline std::string Describe(const Placement& p) {
  std::string s;
  for (const auto& [id, r] : p)
    s += std::to_string(id) + ":" + std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" +
         std::to_string(r.x()) + "+" + std::to_string(r.y()) + " ";
  return s;
}

// Two placements alike to a few pixels: the docking layout rounds the
// sizes it restores (once; a layout restored again stays exact).
inline bool Near(const Placement& a, const Placement& b, int px = 4) {
  if (a.size() != b.size()) return false;
  for (const auto& [id, r] : a) {
    auto it = b.find(id);
    if (it == b.end()) return false;
    const QRect& o = it->second;
    if (std::abs(r.left() - o.left()) > px || std::abs(r.top() - o.top()) > px ||
        std::abs(r.right() - o.right()) > px || std::abs(r.bottom() - o.bottom()) > px)
      return false;
  }
  return true;
}

// A user's home folder: the program's profile and configuration folder as a
// first start finds them (nothing in them), the demo devices of scripts/run,
// HOME a folder of its own (the default data folder lies in it). Each Start
// runs the program as the application object does; Close ends it as the
// user does, which writes what the next start reads.
struct Home {
  Rig rig;
  QByteArray oldHome;
  std::unique_ptr<CMainFrame> frame;
  explicit Home(const QString& name, const QByteArray& devicesFile = QByteArray(MORVEXA_DEMO_DEVICES))
      : rig(name), oldHome(qgetenv("HOME")) {
    const QString home = rig.folder + QStringLiteral("/home");
    QDir().mkpath(home);
    qputenv("HOME", home.toLocal8Bit());
    QSettings(platform::ProfileFilePath(), QSettings::IniFormat).clear();
    // The configuration folder the program keeps its layouts in, as empty
    // as a first start finds it (earlier programs of this test run wrote
    // theirs there).
    RemoveSavedLayouts();
    qputenv("MORVEXA_DEVICES", devicesFile);
    aiowdm::sim::Install(devices::LoadSimDeviceConfig().ioCard);
    MainExperimentList().ClearExperiments();
    MainExperimentList().SetCurrentExperimentIndex(-1);
  }
  // The same user's home as an earlier run of the program left it, in a copy
  // of the test program its parent started (HOME and the profile are the
  // parent's).
  struct LeftByParent {};
  Home(const QString& name, LeftByParent) : rig(name, Rig::KeepProfile{}), oldHome(qgetenv("HOME")) {
    qputenv("MORVEXA_DEVICES", QByteArray(MORVEXA_DEMO_DEVICES));
    aiowdm::sim::Install(devices::LoadSimDeviceConfig().ioCard);
    MainExperimentList().ClearExperiments();
    MainExperimentList().SetCurrentExperimentIndex(-1);
  }
  ~Home() {
    Close();
    // The layouts this user's program saved are not the next test's: a frame
    // over other cameras would open with their panes.
    RemoveSavedLayouts();
    qputenv("HOME", oldHome);
    mftest::ClearProfile();
    aiowdm::sim::Install(devices::SimIoCardDesc());
  }
  CMainFrame& Start() {
    PrepareEngines();
    // The card of the devices file, as each start of the program finds it.
    aiowdm::sim::Install(devices::LoadSimDeviceConfig().ioCard);
    frame = std::make_unique<CMainFrame>();
    EXPECT_TRUE(frame->Create());
    g_pMainFrame = frame.get();
    frame->ShowWithSavedPlacement(ZorvShow::kShowNormal);
    frame->repaint();
    frame->DestroyActiveChild();
    frame->OnActivate();
    WaitForCameraInitialisation(*frame);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    // In File mode no camera delivers.
    if (g_SourceMode.load() == ZQM_VIDEO_SRC_CAMERAS) {
      EXPECT_TRUE(WaitForFrames());
    }
    // The default layout is fitted to the frame once it is shown.
    PumpFor(1800);
    return *frame;
  }
  static void RemoveSavedLayouts() {
    QDir config(ZorvPaths::GetProgramConfigFolder());
    for (const QString& f : config.entryList({QStringLiteral("*.xml")}, QDir::Files)) config.remove(f);
  }
  void Close() {
    if (!frame) return;
    frame->JoinWorkers();
    frame->close();
    frame.reset();
    g_pMainFrame = nullptr;
    Pump();
    // What lived only in the program's memory goes with it.
    MainExperimentList().ClearExperiments();
    MainExperimentList().SetCurrentExperimentIndex(-1);
    MainExperimentList().SetCurrentOverlayIndex(-1);
  }
};

// An experiment added in the Experiments browser (its Add command, the
// dialog given `name`); true once it is the current one.
inline bool AddExperimentInBrowser(CMainFrame& frame, const char* name) {
  frame.PresentPane(PaneId::kExperiments);
  Pump();
  CExperView* browser = GetExperView();
  if (!browser) return false;
  const int before = int(MainExperimentList().experiments.size());
  browser->execDialog = [name](QDialog& dlg) {
    auto& d = static_cast<CAddNewExperDlg&>(dlg);
    d.show();
    d.NameEdit()->setText(QString::fromLatin1(name));
    d.accept();
    return d.result();
  };
  const bool added = browser->OnCommand(ExperCmd::kAdd) &&
                     PumpUntil([before] { return MainExperimentList().GetCurrentExperimentIndex() == before; }, 10000);
  // The browser is built again for the new experiment.
  if (CExperView* b = GetExperView()) b->execDialog = nullptr;
  return added;
}

// The command's state as its menu shows it when it opens; its text then.
inline bool Enabled(CMainFrame& frame, unsigned id) {
  QAction* a = frame.Actions().Find(id);
  if (!a) return false;
  zorvcmd::ApplyCmdUI(a, &frame);
  return a->isEnabled() && a->isVisible();
}
inline QString Text(CMainFrame& frame, unsigned id) {
  QAction* a = frame.Actions().Find(id);
  if (!a) return QString();
  zorvcmd::ApplyCmdUI(a, &frame);
  return a->text();
}

}  // namespace userhome
