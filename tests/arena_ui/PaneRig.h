// Three (or more) real engines shown by real video views, each with its
// "Scenes n" window; the tracking mode set through a TrackingModeState on
// the program's source table; the saves, the job and the neighbours'
// hooks recorded; message boxes and the colour chooser answered by script.
#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QTest>
#include <memory>
#include <tuple>
#include <vector>

#include "arena/ui/CArenaZonesPropPane.h"
#include "display/VideoViewRig.h"
#include "experiments/ZQM_ExperimentList.h"
#include "mainframe/MainFrameRig.h"
#include "mainframe/MainFrmDvrSources.h"
#include "panes/ZQMCheckBoxItems.h"
#include "panes/ZQMSliderItems.h"
#include "tracking/TrackingModeState.h"

namespace atest {

// The main-frame rig's event-loop wait serves the pane tests too.
using mftest::WaitFor;

struct Calls {
  int newArenas = 0;
  std::vector<bool> newZones;
  std::vector<std::pair<int, bool>> colourRows;
  std::vector<int> eventListRefreshes;
  std::vector<std::pair<int, int>> clearedEvents;
  int colourDialogs = 0;
};

struct PaneRig {
  vtest::ViewRig views;
  std::unique_ptr<ProgramTrackingSources> table = MakeProgramTrackingSources();
  TrackingModeState tracking{table.get()};
  std::vector<std::unique_ptr<CArenaZonesPropWnd>> windows;
  Calls calls;
  // The colour chooser's answer (invalid: Cancel) and what runs inside it.
  QColor chosen;
  std::function<void()> insideChooser;

  explicit PaneRig(int count = 3) : views(count) {
    MainExperimentList().SetCurrentExperimentIndex(0);
    ArenaPaneHooks h;
    h.tracking = [this] { return &tracking; };
    h.saveNewArena = [this] { ++calls.newArenas; };
    h.saveNewZone = [this](bool dynamic) { calls.newZones.push_back(dynamic); };
    h.showStaticZoneColorRow = [this](int s, bool show) { calls.colourRows.emplace_back(s, show); };
    h.refreshEventZoneLists = [this](int s) { calls.eventListRefreshes.push_back(s); };
    h.clearActiveEvent = [this](int s, int e) { calls.clearedEvents.emplace_back(s, e); };
    h.chooseColor = [this](QColor& c) {
      ++calls.colourDialogs;
      if (insideChooser) insideChooser();
      if (!chosen.isValid()) return false;
      c = chosen;
      return true;
    };
    SetArenaPaneHooks(std::move(h));
    // As the frame installs them: the views rebuild the pane after their edits.
    GetVideoViewHost().isArenaRowSelected = [](int s) {
      CArenaZonesPropWnd* w = ArenaZonesPropWnd(s);
      return w && w->IsArenaItemSelected();
    };
    GetVideoViewHost().rebuildArenaPane = [](int s) {
      if (CArenaZonesPropWnd* w = ArenaZonesPropWnd(s)) w->RebuildGrid();
    };
    GetVideoViewHost().shapeAdded = [](int s, int zone) {
      if (CArenaZonesPropWnd* w = ArenaZonesPropWnd(s)) zone < 0 ? w->OnArenaShapeAdded() : w->OnZoneShapeAdded(zone);
    };
    GetVideoViewHost().zoneShapeRemoving = [](int s, int zone, int shape) {
      if (CArenaZonesPropWnd* w = ArenaZonesPropWnd(s)) w->RemoveZoneShapeItem(zone, shape);
    };
    for (int i = 0; i < count; ++i) {
      windows.push_back(std::make_unique<CArenaZonesPropWnd>(nullptr, i));
      windows.back()->resize(300, 600);
      windows.back()->RebuildGrid();
    }
  }
  ~PaneRig() {
    windows.clear();
    SetArenaPaneHooks({});
    MainExperimentList().SetCurrentExperimentIndex(-1);
  }

  CArenaZonesPropWnd& Wnd(int i) { return *windows[size_t(i)]; }
  SourceEngine& Engine(int i) { return views.Engine(i); }
  ZQM_Arena* Arena(int i) { return Engine(i).GetArena(); }
  QStringList Boxes() const { return views.boxes.Texts(); }
  vtest::Requests& Saves() { return views.requests; }

  // Zones for every source: `counts[i]` static zones of one circle each.
  void GiveZones(const std::vector<int>& counts) {
    for (size_t i = 0; i < counts.size(); ++i)
      for (int k = 0; k < counts[i]; ++k) {
        ZQM_BasicZOI& z = views.AddZone(int(i));
        z.name = QStringLiteral("Zone %1.%2").arg(i + 1).arg(z.zoneNumber + 1);
        Engine(int(i)).AddZoneCircle(Arena(int(i))->ZoneCount() - 1, 100 + 30 * k, 200, 20, 20, 0, kShapeUnion);
        z.RebuildArea();
      }
    RebuildAll();
  }
  void RebuildAll() {
    for (auto& w : windows) w->RebuildGrid();
  }
  void SetMode(int mode) { tracking.SetTrackingMode(mode); }
  void SetLeds(int i, std::vector<int> on) {
    for (int k = 0; k < 3; ++k) Engine(i).SetLedActive(k, false);
    for (int k : on) Engine(i).SetLedActive(k, true);
    Engine(i).UpdateActiveLedCount();
  }
  // A zone event of source i on zone z following `led`.
  void AddZoneEvent(int i, int z, int led = -1) {
    Engine(i).AddTrackEvent();
    ZQM_TrackEvent* ev = Engine(i).GetTrackEvent(Engine(i).GetTrackEventCount() - 1);
    ev->target = kTargetZone;
    ev->targetIndex = z;
    ev->activeLed = led;
    ev->useAveragedCentGrav = false;
  }

  CZQMPropertyGridItem* Row(int i, int kind, int index, int sub, int type) {
    return Wnd(i).FindItem(ArenaRowId(kind, index, sub, type));
  }
  // Selects a row as the user would (the grid tells the window).
  void Select(int i, CZQMPropertyGridItem* row) { Wnd(i).GetGrid()->SetSelectedItem(row); }
  // A value typed into a text row, as the grid's editor delivers it.
  void Type(CZQMPropertyGridItem* row, const QString& text) { row->OnValueChanged(text); }
  std::vector<int> ZoneCounts() {
    std::vector<int> n;
    for (size_t i = 0; i < windows.size(); ++i) n.push_back(Arena(int(i)) ? Arena(int(i))->ZoneCount() : -1);
    return n;
  }
};

}  // namespace atest
