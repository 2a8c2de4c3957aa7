// The arena pane's toolbar: adding and deleting arenas and zones (carried
// to every other source, checked everywhere before anything changes, saved
// once), the video view's drawing tool and shape operation, the Delete key,
// and the commands' states.
#include <mutex>

#include "analysis/AnalysisRun.h"
#include "engine/SourceEngine.h"
#include "analysis/ZQM_AnalElem.h"
#include "analysis/ui/CAnalParamPropPane.h"
#include "app/ZorvUtil.h"
#include "arena/ui/ArenaPaneSteps.h"
#include "arena/ui/CArenaZonesPropPane.h"
#include "experiments/ZQM_ExperimentList.h"

using namespace arenapane;

namespace {

const QString kC916 = QStringLiteral("C916 Can not add new zone: number of zones of interest can not exceed 100.");
const QString kC917 = QStringLiteral("C917 Can not add new zone: the boundary of the last existing zone is not defined.");
const QString kC917View =
    QStringLiteral("Can not add a new zone: the boundary of the last existing zone for the View is not defined.");
const QString kC918 = QStringLiteral("C918 The number of shapes in arena can not exceed 100.");
const QString kC919Circle = QStringLiteral("C919 The number of shapes in zone can not exceed 100.");
const QString kC919 = QStringLiteral("C919 The number of shapes zone can not exceed 100.");
const QString kC921 = QStringLiteral(
    "C921 Can't delete selected zone since it is used for generation of tracking event(s). Modify the event(s) first.");
const QString kC922 =
    QStringLiteral("C922 Can't delete selected zone since it is used in sequence(s). Modify sequence(s) first.");
const QString kC926 = QStringLiteral("C926 Can not add event since LED or Marker tracking mode is not selected.");
const QString kC927 = QStringLiteral("C927 Can not add event since no LEDs selected.");
const QString kC928 = QStringLiteral("C928 Can not add event since no markers selected.");

const ArenaPaneHooks& Hooks() { return GetArenaPaneHooks(); }

// The sources, other than `source`, that take a zone added there: an arena
// with no more zones than `source` had before the add.
std::vector<int> ZoneReceivers(int source, int countBefore) {
  // Must be called before the add, since it compares with the old count. With 2 zones here,
  // sources holding 1 or 2 receive the new one, while a source that already has 3 is passed over.
  std::vector<int> out;
  for (int t : Sources())
    if (t != source)
      if (const ZQM_Arena* a = ArenaOf(t); a && a->ZoneCount() <= countBefore) out.push_back(t);
  return out;
}

// The count is tested first, so an arena without zones answers false and its first zone can be
// added.
bool LastZoneHasNoShapes(const ZQM_Arena& a) {
  return a.ZoneCount() > 0 && a.Zone(a.ZoneCount() - 1)->ShapeCount() == 0;
}

// The LED or marker a dynamic zone needs on source t; the refusal text or
// empty when it may have one.
QString DynamicZoneRefusal(int t, int mode) {
  // A source without an engine is not refused for missing LEDs or markers. The last test covers
  // kModeMarkers and every mode with a higher value.
  const SourceEngine* e = EngineOf(t);
  if (mode == TrackingModeState::kModeNone || mode == TrackingModeState::kModeWholeBody) return kC926;
  if (mode == TrackingModeState::kModeLeds && e && e->GetActiveLedCount() == 0) return kC927;
  if (mode >= TrackingModeState::kModeMarkers && e && e->GetActiveMarkerCount() == 0) return kC928;
  return QString();
}

void StartJob(int kind, int a, int b) { CallHost(GetVideoViewHost().startExperimentUpdate, kind, a, b); }
void SaveWhole() { CallHost(GetVideoViewHost().saveExperimentSettings); }

// Without an open parameter window nothing happens, and the graph hook is not called either.
// Adding a zone keeps the current parameter selected, while deleting one resets the selection.
void AfterAnalysisChange(bool reset) {
  if (!IsAnalParamPropWndOpen()) return;
  CAnalParamPropWnd* w = AnalParamPropWnd();
  w->RebuildGrid();
  if (reset)
    w->ResetSelection();
  else
    w->SelectCurrentParameterItem();
  CallHost(Hooks().analysisGraphFollowsParameters, reset);
}

// The zone's analysis event and, once for the program, its analysis element.
void AddZoneAnalysis(int source, int zone) {
  // The new event is found as the last one, so adding it and filling it in share one lock; another
  // event added in between would make n point to the wrong one.
  UnderLock(source, [&](SourceEngine& e) {
    e.AddAnalysisEvent();
    const int n = e.GetAnalEventCount() - 1;
    e.SetAnalEventTarget(n, 0);
    e.SetAnalEventZoneNumber(n, zone);
    e.SetAnalEventUseAveragedCentGrav(n, true);
  });
  ZQM_AnalElemList& elements = MainAnalysis().Elements();
  // The elements are shared by all sources while events belong to one source. When zone 3 is added
  // to four sources, the first call creates the element and the other three find it.
  if (!elements.HasZoneElement(zone)) elements.AddZoneElement(zone);
  AfterAnalysisChange(false);
}

void DeleteZoneAnalysisEvent(int source, int zone) {
  UnderLock(source, [&](SourceEngine& e) { e.DeleteAnalysisEvent(e.FindAnalysisEventForZone(zone)); });
}

// Builds the zone, hands it to the arena and updates the view and the event tables under one
// engine lock. The list hooks and the analysis entry follow after the lock is released. Returns
// false without an engine or arena, or when the arena gives no index.
bool AddZoneToSource(int source, const ZQM_BasicZOI* templ, bool dynamic) {
  SourceEngine* engine = EngineOf(source);
  if (!engine || !engine->GetArena()) return false;
  int index = -1;
  UnderLock(source, [&](SourceEngine& e) {
    ZQM_Arena& arena = *e.GetArena();
    std::unique_ptr<ZQM_BasicZOI> zone =
        dynamic ? std::make_unique<ZQM_DynamicZOI>(source) : std::make_unique<ZQM_BasicZOI>(source);
    zone->kind = dynamic ? kArenaObjectDynamicZone : kArenaObjectStaticZone;
    zone->SetHandleSize(arena.handleSize);
    zone->lineWidth = arena.lineWidth;
    // Numbering continues from the last zone, not from the count: zones numbered 0 and 2 are
    // followed by 3, although only two exist.
    zone->zoneNumber = arena.ZoneCount() > 0 ? arena.Zone(arena.ZoneCount() - 1)->zoneNumber + 1 : 0;
    // The reference is still used after the pointer has been moved into the arena: the move hands
    // over ownership, but the zone object stays where it is.
    ZQM_BasicZOI& z = *zone;
    if (dynamic) {
      // A dynamic zone gets a circle at once, so it never counts as a zone without shapes when the
      // next zone is added. A static zone starts empty and blocks further adds until a shape is
      // drawn in it.
      auto circle = std::make_unique<ZQM_CircleShape>(source, 1.0f, 1.0f, 100.0f, 100.0f, 0.0f, kShapeUnion, 0,
                                                      z.lineWidth);
      circle->zoneNumber = z.zoneNumber;
      circle->lineWidth = z.lineWidth;
      circle->handleSize = z.handleSize;
      z.AddShape(std::move(circle));
      z.RebuildArea();
    }
    // Names count from 1 while the stored numbers count from 0: source 0 with zone number 2 gives
    // "Zone 1.3", the code "ZS1.3" or "ZD1.3" and the caption "Zone 3".
    z.name = QString::asprintf("Zone %d.%d", source + 1, z.zoneNumber + 1);
    z.code = QString::asprintf(dynamic ? "ZD%d.%d" : "ZS%d.%d", source + 1, z.zoneNumber + 1);
    z.caption = QString::asprintf("Zone %d", z.zoneNumber + 1);
    index = arena.AddZone(std::move(zone));
    // With a template the zone takes the colours of the zone added first, so the same zone looks
    // alike on every source.
    if (templ) {
      z.SetOutlineColor(templ->outlineColor.red, templ->outlineColor.green, templ->outlineColor.blue);
      z.SetFillColor(templ->fillColor.red, templ->fillColor.green, templ->fillColor.blue);
    } else {
      // The process-wide generator, never seeded again here: a seed from the
      // clock would repeat its colours within a second.
      arena.PickZoneColour(z);
    }
    z.transparency = arena.transparency;
    if (CVideoView* v = ViewOf(source)) {
      v->SyncArena();
      if (dynamic) {
        v->Edit().selectedZoneIndex = index;
      } else {
        v->SetSelectedZone(index);
      }
    }
    e.ResizeEventZoneTables();
  });
  if (index < 0) return false;
  CallHost(Hooks().refreshEventZoneLists, source);
  CallHost(Hooks().refreshSequenceZoneLists, source);
  AddZoneAnalysis(source, index);
  return true;
}

// Shape rows of a zone deleted in the view, the zone's selection dropped.
void DeleteZoneChecked(int source, int zone) {
  SourceEngine* engine = EngineOf(source);
  if (!engine || !engine->GetArena() || !engine->GetArena()->Zone(zone)) return;
  // The selection is dropped before the delete because the edit state holds a plain pointer to the
  // selected zone, which must not be used once the zone is gone.
  if (CVideoView* v = ViewOf(source)) {
    v->SyncArena();
    v->DeselectZoneShape();
  }
  bool none = false;
  UnderLock(source, [&](SourceEngine& e) {
    // The rows are removed while the index still names this zone; after DeleteArenaZone it may
    // name the next one.
    RemoveZoneItems(source, zone);
    e.DeleteArenaZone(zone);
    none = e.GetArena()->ZoneCount() == 0;
  });
  // The colour row is hidden only when the last zone of either kind has gone and a tracking mode
  // is set.
  if (engine->GetTrackingMode() != 0 && none) CallHost(Hooks().showStaticZoneColorRow, source, false);
  CallHost(Hooks().refreshEventZoneLists, source);
  if (CVideoView* v = ViewOf(source)) {
    VideoEditState& e = v->Edit();
    e.selectedZoneShape = -1;
    e.selectedZone = nullptr;
    e.selectedZoneIndex = -1;
    e.zoneMode = false;
    v->Redraw();
  }
}

// C921 / C922 for a zone of a source; the refusal text, or empty.
QString ZoneDeleteRefusal(int source, int zone) {
  // Use by events is tested before use in sequences, so a zone used in both is reported as C921.
  // Without an engine there is nothing to refuse.
  const SourceEngine* e = EngineOf(source);
  if (!e) return QString();
  if (e->IsZoneUsedByEvents(zone)) return kC921;
  if (e->IsZoneInZoneSequence(zone)) return kC922;
  return QString();
}

void CreateArenaOn(int source) {
  UnderLock(source, [](SourceEngine& e) { e.CreateArena(); });
  if (CVideoView* v = ViewOf(source)) {
    v->SyncArena();
    v->Edit().arenaMode = true;
    v->Edit().zoneMode = false;
  }
  if (CArenaZonesPropWnd* w = ArenaZonesPropWnd(source)) w->AddArenaRows();
}

}  // namespace

// A null template lets the arena pick the colour; otherwise the template's outline and fill
// colours are copied.
bool AddStaticZoneToSource(int source, const ZQM_BasicZOI* templ) { return AddZoneToSource(source, templ, false); }
bool AddDynamicZoneToSource(int source, const ZQM_BasicZOI* templ) { return AddZoneToSource(source, templ, true); }

// An unknown zone is ignored silently and a zone in use gives a warning. Neither outcome is
// returned, so a caller that must know beforehand asks ZoneDeleteRefusal itself, as OnDelete does.
void DeleteSourceZone(int source, int zone) {
  const ZQM_Arena* a = ArenaOf(source);
  if (!a || !a->Zone(zone)) return;
  if (const QString refusal = ZoneDeleteRefusal(source, zone); !refusal.isEmpty()) {
    Warn(refusal);
    return;
  }
  DeleteZoneChecked(source, zone);
}

void DeleteSourceArena(int source) {
  SourceEngine* engine = EngineOf(source);
  if (!engine) return;
  UnderLock(source, [&](SourceEngine& e) {
    if (ZQM_Arena* a = e.GetArena()) {
      // Index 0 is deleted each time because the remaining zones move down; counting upwards would
      // skip every second one. Each zone's rows go before the zone, as in DeleteZoneChecked.
      while (a->ZoneCount() > 0) {
        RemoveZoneItems(source, 0);
        e.DeleteArenaZone(0);
      }
      a->DeleteAllShapes();
      ClearArenaShapeItems(source);
      RemoveArenaCategoryItem(source);
    }
    e.DeleteArena();
  });
  CallHost(Hooks().showStaticZoneColorRow, source, false);
  if (CVideoView* v = ViewOf(source)) {
    v->SyncArena();
    v->Redraw();
  }
}

// ---- add --------------------------------------------------------------------------

void CArenaZonesPropWnd::OnAddArena() {
  if (!Engine() || Arena()) return;
  bool all = true;
  {
    // The braces end the settings update scope before the save hook and the update job run.
    ZQM_ExperimentList::SettingsUpdateScope guard(MainExperimentList());
    CreateArenaOn(m_nSource);
    // Sources that already have an arena keep it, so only the missing ones are created.
    for (int t : Sources())
      if (t != m_nSource && !ArenaOf(t)) CreateArenaOn(t);
    for (int t : Sources()) all = all && ArenaOf(t);
  }
  // Saved once every source has its arena; until then the file keeps what
  // the sources agreed on.
  if (!all) return;
  CallHost(Hooks().saveNewArena);
  StartJob(kUpdateAllSessionArenas, -1, -1);
}

namespace {

// Every refusal of an add, decided before anything changes anywhere.
bool AddRefused(int source, bool dynamic) {
  // Returns true for a refusal. A missing arena is refused without a message, the other cases with
  // a warning, and the first reason found ends the check.
  const ZQM_Arena* a = ArenaOf(source);
  if (!a) return true;
  const int n = a->ZoneCount();
  if (n >= ArenaRow::kMaxZones) {
    Warn(kC916);
    return true;
  }
  if (LastZoneHasNoShapes(*a)) {
    Warn(kC917);
    return true;
  }
  const int mode = ApplicationMode();
  if (dynamic)
    if (const QString refusal = DynamicZoneRefusal(source, mode); !refusal.isEmpty()) {
      Warn(refusal);
      return true;
    }
  // The zone limit needs no second test here: a receiver holds at most n zones, and n is already
  // below the limit. Each receiver also has an arena, which makes the dereference below valid.
  for (int t : ZoneReceivers(source, n)) {
    if (LastZoneHasNoShapes(*ArenaOf(t))) {
      Warn(kC917View);
      return true;
    }
    if (dynamic)
      if (const QString refusal = DynamicZoneRefusal(t, mode); !refusal.isEmpty()) {
        Warn(refusal);
        return true;
      }
  }
  return false;
}

}  // namespace

bool CArenaZonesPropWnd::AddZone(bool dynamic) {
  if (AddRefused(m_nSource, dynamic)) return false;
  // Both values are taken before the add. Afterwards this source holds before + 1 zones, and a
  // list made then would also admit sources that already have the extra zone.
  const int before = Arena()->ZoneCount();
  const std::vector<int> receivers = ZoneReceivers(m_nSource, before);
  auto addTo = [dynamic](int source, const ZQM_BasicZOI* templ) {
    return dynamic ? AddDynamicZoneToSource(source, templ) : AddStaticZoneToSource(source, templ);
  };
  // This source goes first: if it fails, no other source has been touched, and if it succeeds its
  // zone is the template for the rest.
  if (!addTo(m_nSource, nullptr)) return false;
  AddZoneRows(before);
  const bool colourRow = !dynamic && Engine()->GetTrackingMode() != 0;
  if (colourRow) CallHost(GetArenaPaneHooks().showStaticZoneColorRow, m_nSource, true);
  // The old count is the index of the appended zone: with 3 zones at 0 to 2, the new one is at 3.
  const ZQM_BasicZOI* templ = Arena()->Zone(before);
  for (int t : receivers) {
    // A receiver that fails is skipped and the add still counts as done. OnAddZone then compares
    // the zone counts and saves only if they agree.
    if (!addTo(t, templ)) continue;
    // The receiver's own last index is used, because it may have held fewer zones than this
    // source.
    if (CArenaZonesPropWnd* w = ArenaZonesPropWnd(t)) w->AddZoneRows(ArenaOf(t)->ZoneCount() - 1);
    if (colourRow) CallHost(GetArenaPaneHooks().showStaticZoneColorRow, t, true);
  }
  return true;
}

void CArenaZonesPropWnd::OnAddZone(bool dynamic) {
  bool added = false, agree = false;
  {
    ZQM_ExperimentList::SettingsUpdateScope guard(MainExperimentList());
    added = AddZone(dynamic);
    agree = ZoneCountsAgree();
  }
  // Saved once every source holds as many zones as the first.
  if (!added || !agree) return;
  CallHost(GetArenaPaneHooks().saveNewZone, dynamic);
  StartJob(kAppendZone, -1, -1);
}

void CArenaZonesPropWnd::OnAddStaticZone() { OnAddZone(false); }
void CArenaZonesPropWnd::OnAddDynamicZone() { OnAddZone(true); }

// ---- delete -------------------------------------------------------------------------

void CArenaZonesPropWnd::OnDelete() {
  CZQMPropertyGridItem* row = m_pGrid->GetSelectedItem();
  ZQM_Arena* arena = Arena();
  if (!row || !arena) return;
  const uint32_t id = row->GetID();
  // Kind 1 marks the rows of a zone, and only its category row deletes it. Rows of another kind go
  // on to the arena branch below.
  if (ArenaItemIdKind(id) == 1) {
    const int z = ArenaItemIdIndex(id);
    if (ArenaItemIdType(id) != ArenaRow::kCategory || !arena->Zone(z)) return;
    // Every source that would lose zone z is asked first: a refusal on one
    // of them leaves every source as it was.
    const int count = arena->ZoneCount();
    // This source is always entry 0. Sources with fewer zones are left alone: if this one has 4, a
    // source with 3 keeps them all, and the counts agree afterwards.
    std::vector<int> losing{m_nSource};
    for (int t : Sources())
      if (t != m_nSource)
        if (const ZQM_Arena* a = ArenaOf(t); a && a->ZoneCount() >= count && a->Zone(z)) losing.push_back(t);
    for (int t : losing)
      if (const QString refusal = ZoneDeleteRefusal(t, z); !refusal.isEmpty()) {
        Warn(refusal);
        return;
      }
    bool agree = false;
    {
      ZQM_ExperimentList::SettingsUpdateScope guard(MainExperimentList());
      DeleteSourceZone(m_nSource, z);
      // The shared analysis element is removed once, outside the loop over the other sources,
      // while each source loses its own event.
      MainAnalysis().Elements().RemoveZoneElement(z);
      DeleteZoneAnalysisEvent(m_nSource, z);
      AfterAnalysisChange(true);
      for (size_t k = 1; k < losing.size(); ++k) {
        DeleteSourceZone(losing[k], z);
        DeleteZoneAnalysisEvent(losing[k], z);
      }
      agree = ZoneCountsAgree();
    }
    // If the counts still differ, the zones stay deleted in memory but neither the save nor the
    // update job is started.
    if (!agree) return;
    SaveWhole();
    StartJob(kDeleteZone, z, -1);
    return;
  }
  {
    // No row type is tested here. OnUpdateCommand enables the delete for an arena only on its
    // category row and once this source has no zones. The arenas of all other sources go with it,
    // whatever they hold.
    ZQM_ExperimentList::SettingsUpdateScope guard(MainExperimentList());
    DeleteSourceArena(m_nSource);
    for (int t : Sources())
      if (t != m_nSource && ArenaOf(t)) DeleteSourceArena(t);
  }
  SaveWhole();
  StartJob(kUpdateAllSessionArenas, -1, -1);
}

// Returns true when the key has been dealt with, false to leave it to others. Nothing is deleted
// while the source's settings are locked.
bool CArenaZonesPropWnd::OnDeleteKey() {
  CZQMPropertyGridItem* row = m_pGrid->GetSelectedItem();
  const ZQM_Arena* arena = Arena();
  if (!row || !arena) return false;
  const TrackingModeState* t = Tracking();
  if (t && t->IsSourceSettingsLocked(m_nSource)) return false;
  const uint32_t id = row->GetID();
  const int kind = ArenaItemIdKind(id), z = ArenaItemIdIndex(id), n = ArenaItemIdSubIndex(id);
  const int type = ArenaItemIdType(id);
  if (kind == 1 && arena->Zone(z)) {
    if (type == ArenaRow::kZoneShapes && arena->Zone(z)->kind == kArenaObjectStaticZone) {
      // The sub-index counts from 1, and 0 is the heading row: 3 deletes shape 2, while 0 deletes
      // every shape of the zone.
      if (n > 0)
        DeleteZoneShape(m_nSource, z, n - 1);
      else
        DeleteAllZoneShapes(m_nSource, z);
      return true;
    }
    if (type == ArenaRow::kCategory) {
      CZorvCmdUI ui;
      // The key obeys the same conditions as the toolbar button. A disabled delete does nothing,
      // but the key still counts as handled.
      if (OnUpdateCommand(ArenaPaneCmd::kDelete, ui) && ui.enabled) OnDelete();
      return true;
    }
    return false;
  }
  if (kind == 0 && type == ArenaRow::kArenaShapes) {
    if (n > 0)
      DeleteArenaShape(m_nSource, n - 1);
    else
      DeleteAllArenaShapes(m_nSource);
    return true;
  }
  return false;
}

// ---- drawing tool and operation -------------------------------------------------------

void CArenaZonesPropWnd::OnDrawTool(int tool) {
  CVideoView* v = View();
  if (!v) return;
  ZQM_Arena* arena = v->Arena();
  VideoEditState& e = v->Edit();
  // Choosing the active tool again switches back to picking. This comes before the limit check, so
  // a tool can be put down even when the list is full.
  if ((e.arenaMode || e.zoneMode) && e.tool == tool) {
    e.tool = VideoEditState::kPick;
    return;
  }
  int count = 0;
  QString refusal;
  if (e.arenaMode && arena) {
    count = arena->ShapeCount();
    refusal = kC918;
  } else if (e.zoneMode && e.selectedZone) {
    count = e.selectedZone->ShapeCount();
    refusal = tool == VideoEditState::kCircle ? kC919Circle : kC919;
  } else {
    // With neither an arena nor a selected zone to draw into, the current tool stays as it is.
    return;
  }
  // A full list also drops the tool in use, so that no drawing can go on with the previous one.
  if (count >= ArenaRow::kMaxShapes) {
    e.tool = VideoEditState::kPick;
    Warn(refusal);
    return;
  }
  e.tool = tool;
}

void CArenaZonesPropWnd::OnOperation(int operation) {
  if (CVideoView* v = View()) v->Edit().operation = operation;
}

// ---- commands and their states ----------------------------------------------------------

bool CArenaZonesPropWnd::OnCommand(unsigned id) {
  using namespace ArenaPaneCmd;
  // True means that the id belongs to this pane, not that the command succeeded; a refused add
  // also returns true.
  switch (id) {
    case kAddArena: OnAddArena(); return true;
    case kAddStaticZone: OnAddStaticZone(); return true;
    case kAddDynamicZone: OnAddDynamicZone(); return true;
    case kDelete: OnDelete(); return true;
    case kDrawCircle: OnDrawTool(VideoEditState::kCircle); return true;
    case kDrawEllipse: OnDrawTool(VideoEditState::kEllipse); return true;
    case kDrawRectangle: OnDrawTool(VideoEditState::kRectangle); return true;
    case kDrawPolygon: OnDrawTool(VideoEditState::kPolygon); return true;
    case kUnion: OnOperation(kShapeUnion); return true;
    case kIntersect: OnOperation(kShapeIntersect); return true;
    case kSubtract: OnOperation(kShapeSubtract); return true;
    case kXor: OnOperation(kShapeExclusiveOr); return true;
    default: return false;
  }
}

bool CArenaZonesPropWnd::OnUpdateCommand(unsigned id, CZorvCmdUI& ui) {
  using namespace ArenaPaneCmd;
  const VideoViewHost& host = GetVideoViewHost();
  const bool common = MainExperimentList().GetCurrentExperimentIndex() >= 0 &&
                      !AskHost(host.isDelayedStartPending) && !AskHost(host.isBackgroundUpdateRunning);
  const TrackingModeState* t = Tracking();
  // Changing arenas or zones needs more than drawing does: no arming for remote control, and not
  // all sources recording. Without a tracking state neither can hold.
  const bool structural = common && !(t && (t->IsArmedForRemoteControl() || t->AreAllSourcesRecording()));
  const ZQM_Arena* arena = Arena();
  CVideoView* v = View();
  ZQM_Arena* viewArena = v ? v->Arena() : nullptr;
  const VideoEditState* e = v ? &v->Edit() : nullptr;
  const bool drawing = common && viewArena && (e->arenaMode || e->zoneMode);
  // The shapes of the list being edited (-1: no list).
  int listCount = -1;
  // Arena mode wins over zone mode, as in OnDrawTool. The edit state exists whenever viewArena
  // does, since both come from the same view.
  if (viewArena && e->arenaMode)
    listCount = viewArena->ShapeCount();
  else if (viewArena && e->zoneMode && e->selectedZone)
    listCount = e->selectedZone->ShapeCount();
  ui.checkable = false;
  switch (id) {
    case kAddArena: ui.enabled = structural && Engine() && !arena; return true;
    case kAddStaticZone:
    // Only the limit of this source is tested here. The other reasons are left to AddRefused,
    // which can explain them in a warning.
    case kAddDynamicZone: ui.enabled = structural && arena && arena->ZoneCount() < ArenaRow::kMaxZones; return true;
    case kDelete: {
      const CZQMPropertyGridItem* row = m_pGrid->GetSelectedItem();
      bool rowOk = false;
      if (row && arena && ArenaItemIdType(row->GetID()) == ArenaRow::kCategory) {
        const int kind = ArenaItemIdKind(row->GetID());
        rowOk = (kind == 1 && arena->Zone(ArenaItemIdIndex(row->GetID()))) || (kind == 0 && arena->ZoneCount() == 0);
      }
      ui.enabled = structural && rowOk;
      return true;
    }
    case kDrawCircle:
    case kDrawEllipse:
    case kDrawRectangle:
    case kDrawPolygon: {
      const int tool = id == kDrawCircle    ? VideoEditState::kCircle
                       : id == kDrawEllipse ? VideoEditState::kEllipse
                       : id == kDrawRectangle ? VideoEditState::kRectangle
                                              : VideoEditState::kPolygon;
      ui.enabled = drawing;
      ui.checkable = true;
      ui.checked = e && e->tool == tool;
      return true;
    }
    case kUnion:
      ui.enabled = drawing;
      ui.checkable = true;
      // The first shape has nothing to combine with, so an empty list shows union whatever is
      // stored. With subtract stored and no shapes, union is checked; once a shape exists, the
      // mark moves to subtract.
      ui.checked = e && (e->operation == kShapeUnion || listCount == 0);
      return true;
    case kIntersect:
    case kSubtract:
    case kXor: {
      const int op = id == kIntersect ? kShapeIntersect : id == kSubtract ? kShapeSubtract : kShapeExclusiveOr;
      // A positive count already implies a view arena and an edit mode, so common is enough here.
      ui.enabled = common && listCount > 0;
      ui.checkable = true;
      ui.checked = e && listCount > 0 && e->operation == op;
      return true;
    }
    default: return false;
  }
}
