/*
 * Shows the analysis elements as a grid of check boxes, writes the user's changes back to them and
 * runs the analysis commands. The grid items hold no pointers: each carries an ID from which the
 * change and selection handlers work out the element and slot. Dialogs, views and the start and
 * stop of a run go through a shared set of hooks. A run reports back by posted messages to
 * AnalysisProgressReceiver, which ends the run and has the finished results shown.
 */
#include "analysis/ui/CAnalParamPropPane.h"

#include <QEvent>
#include <QFileDialog>

#include "analysis/AnalysisExport.h"
#include "analysis/AnalysisRun.h"
#include "analysis/AnalysisSelectionFiles.h"
#include "analysis/ZQM_AnalElem.h"
#include "app/ZorvUtil.h"
#include "arena/ZQM_Arena.h"
#include "engine/SourceEngine.h"
#include "experiments/ExperimentSources.h"
#include "experiments/ZQM_ExperimentList.h"
#include "framelib/ZorvCommands.h"
#include "panes/ZQMCheckBoxItems.h"
#include "platform/MessageBox.h"
#include "platform/PostMessage.h"

namespace {

// Set by the window's constructor and cleared by its destructor; ShowFinishedAnalysis uses it to
// reach the open window.
CAnalParamPropWnd* g_pAnalParamWnd = nullptr;

// Index parts of the item IDs. A parameter's index is 102 plus its slot, so slot 3 of zone 2 has
// kind 2, index 105, value 2. Categories use indices 0 to 3 and cannot collide with these.
constexpr uint32_t kObjectItem = 100, kAvailableItem = 101, kFirstParameter = 102;

uint32_t Id(uint32_t kind, uint32_t index, uint32_t value) { return MakeItemId(kind, index, value); }

const char* const kObjectAveragedText = "The computations are made using center of gravity of all active objects";
const char* const kObjectSelectedText = "The computations are made using center of gravity of a selected object";
const char* const kObjectChoiceText =
    "Chose whether averaged center of gravity of all active objects or selected object are used for computations";

QString ObjectDescription(bool averaged) {
  return QString::fromLatin1(kObjectChoiceText) + "\n" + (averaged ? kObjectAveragedText : kObjectSelectedText);
}

// Sets the five hooks that are called without a fallback. The views, guardsAllow and
// saveParameters hooks are not set here, so code that uses them tests them first.
AnalysisPaneHooks DefaultHooks() {
  AnalysisPaneHooks h;
  h.trackingMode = [] {
    SourceEngine* e = MainAnalysis().Sources().GetEngine(0);
    // Without a first source the mode is 0, for which RebuildGrid leaves the grid empty.
    if (!e) return int32_t(0);
    platform::CSLock lock(e->Lock());
    return e->GetTrackingMode();
  };
  h.askExportPath = [] {
    QString path = QFileDialog::getSaveFileName(nullptr, QString(),
                                                QString::fromStdString(MainExperimentList().GetRecordingFolder()),
                                                QStringLiteral("Result Files (*.csv)"));
    // "run" becomes "run.csv", while "RUN.CSV" is kept because the comparison ignores case. An
    // empty path means the dialog was cancelled and must stay empty, since Export() stops on it.
    if (!path.isEmpty() && !path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) path += ".csv";
    return path;
  };
  h.startRun = [] {
    ZQM_ExperimentAnalysis& a = MainAnalysis();
    MainAnalysisThread().Restart(a, &ProgramAnalysisProgressReceiver());
  };
  h.stopRun = [] { MainAnalysis().EndAnalysis(); };
  h.stopAndJoinRun = [] {
    ZQM_ExperimentAnalysis& a = MainAnalysis();
    MainAnalysisThread().StopAndJoin(a);
  };
  return h;
}

}  // namespace

AnalysisPaneHooks& GetAnalysisPaneHooks() {
  // The defaults are built on the first call. Callers get a reference to the shared hooks, not a
  // copy.
  static AnalysisPaneHooks hooks = DefaultHooks();
  return hooks;
}

void SetAnalysisPaneHooks(AnalysisPaneHooks hooks) {
  // Gaps are filled from the defaults because Mode(), Export() and others call these five hooks
  // directly, and calling an empty std::function throws. The remaining hooks are taken as given,
  // so leaving out views here drops views set earlier.
  const AnalysisPaneHooks d = DefaultHooks();
  if (!hooks.trackingMode) hooks.trackingMode = d.trackingMode;
  if (!hooks.askExportPath) hooks.askExportPath = d.askExportPath;
  if (!hooks.startRun) hooks.startRun = d.startRun;
  if (!hooks.stopRun) hooks.stopRun = d.stopRun;
  if (!hooks.stopAndJoinRun) hooks.stopAndJoinRun = d.stopAndJoinRun;
  GetAnalysisPaneHooks() = std::move(hooks);
}

void RegisterAnalysisCommands() {
  using namespace AnalysisCmd;
  // The order of the rows is also the order in which the IDs are handed to the toolbar.
  const struct {
    unsigned id;
    const char* text;
    const char* tip;
  } commands[] = {
      {kInterval, "Analysis Interval", "Set interval for analysis"},
      {kGrouping, "Variable  to Group", "Select one of the user-defined variables to group sessions"},
      {kAnalyze, "Analyze", "Compute parameters for groups"},
      {kStop, "Stop Analysis", "Stop Analysis"},
      {kGroupView, "View groups", "View track groups"},
      {kChart, "Chart", "View chart with analysis results"},
      {kTable, "Table", "View table with analysis results"},
      {kExportResults, "Export Results", "Export analysis results per single Session"},
      {kExportStatistics, "Export Statistics", "Export analysis statistics"},
  };
  std::vector<unsigned> ids;
  for (const auto& c : commands) {
    zorvcmd::RegisterCommand(c.id, QString::fromLatin1(c.text), QKeySequence(), QString::fromLatin1(c.tip));
    ids.push_back(c.id);
  }
  zorvcmd::RegisterToolBar(kToolBar, ids);
}

CAnalParamPropWnd* AnalParamPropWnd() { return g_pAnalParamWnd; }
bool IsAnalParamPropWndOpen() { return g_pAnalParamWnd != nullptr; }

// ---- The window ------------------------------------------------------------

CAnalParamPropWnd::CAnalParamPropWnd(QWidget* parent, ZQM_ExperimentAnalysis& analysis)
    : CPropWnd(parent), m_analysis(analysis) {
  g_pAnalParamWnd = this;
  ApplyGridTheme();
}

CAnalParamPropWnd::~CAnalParamPropWnd() {
  // Clears the pointer only if it still names this window; a window created later has already put
  // itself there and must stay reachable.
  if (g_pAnalParamWnd == this) g_pAnalParamWnd = nullptr;
}

int32_t CAnalParamPropWnd::Mode() const { return GetAnalysisPaneHooks().trackingMode(); }

void CAnalParamPropWnd::RebuildGrid() {
  // Stays set until after EndUpdate, so it covers every check and enum value set while the grid is
  // filled.
  m_bRebuilding = true;
  m_pGrid->BeginUpdate(m_updateContext);
  m_pGrid->ResetContent();
  const int32_t mode = Mode();
  ZQM_AnalElemList& elements = m_analysis.Elements();
  // In mode 0 or with an empty list the grid is left cleared. Past this test Global() cannot be
  // null, which the code below and AddObjectCategory rely on.
  if (mode != 0 && elements.Count() > 0) {
    ZQM_ExperimentList& list = m_analysis.List();
    std::unique_ptr<ZQM_ExperimentList::SettingsUpdateScope> scope;
    // Held by a pointer declared outside the if, so the scope lasts until the whole grid is
    // filled. It is opened only when there is a current experiment.
    if (list.GetCurrentExperiment()) scope = std::make_unique<ZQM_ExperimentList::SettingsUpdateScope>(list);
    // Modes 2 to 4 are those in which a single LED or marker can be chosen, so only they get the
    // object category.
    if (mode >= 2 && mode <= 4) AddObjectCategory();
    const ZQM_AnalElemBasic& g = *elements.Global();
    CZQMPropertyGridCategory* global = m_pGrid->AddCategory(QStringLiteral("Global Parameters"));
    global->SetID(Id(1, 1, 0));
    global->SetDescription(QStringLiteral("Global parameters to compute"));
    AddParameterItem(global, "     Session Duration", "Total duration of the session.", 1, 0, 0, g.computeTime);
    AddParameterItem(global, "     Total Track Length", "Total trajectory length for the session.", 1, 1, 0,
                     g.computeLength);
    AddParameterItem(global, "     Average Speed", "Average speed for the session.", 1, 2, 0, g.computeSpeed);
    global->Expand();
    ExperimentSources& sources = m_analysis.Sources();
    for (int32_t i = 1; i < elements.Count(); ++i) {
      const ZQM_AnalElemBasic& e = *elements.At(i);
      const int32_t index = e.TargetIndex();
      if (e.kind == kAnalElemZone) {
        // The name from the first source that has the zone.
        QString name;
        // The loop ends as soon as a name is found. If no source has the zone, the name stays null
        // and the texts are built without one.
        for (int32_t s = 0; s < sources.GetSourceCount() && name.isNull(); ++s)
          if (SourceEngine* eng = sources.GetEngine(s)) {
            // The arena and its zones are read under the engine's lock; the name is stored in a
            // local before the lock is released.
            platform::CSLock lock(eng->Lock());
            if (const ZQM_Arena* a = eng->GetArena())
              if (const ZQM_BasicZOI* z = a->Zone(index)) name = z->GetName();
          }
        auto* cat = m_pGrid->AddCategory(QString("%1 Parameters").arg(name));
        // The ID carries the zone's index, not its place in the list, so the handlers can look the
        // element up with FindZoneElement.
        cat->SetID(Id(2, 2, uint32_t(index)));
        cat->SetDescription(QString("Parameters for %1 to compute.").arg(name));
        // The ZQM_AnalElemZone constructor sets this kind, so the kind tested above stands for the
        // type.
        const auto& z = static_cast<const ZQM_AnalElemZone&>(e);
        AddParameterItem(cat, "     Time in Zone", QString("Total time inside %1.").arg(name), 2, 0, index,
                         z.computeTime);
        AddParameterItem(cat, "     Track Length in Zone", QString("Track length inside %1.").arg(name), 2, 1, index,
                         z.computeLength);
        AddParameterItem(cat, "     Average Speed in Zone", QString("Average speed inside %1.").arg(name), 2, 2,
                         index, z.computeSpeed);
        AddParameterItem(cat, "     Entries to Zone", QString("Number of entries to the zone %1.").arg(name), 2, 3,
                         index, z.computeEntries);
        AddParameterItem(cat, "     Latency to First Entry", QString("Latency to forst entry to the zone %1.").arg(name),
                         2, 4, index, z.computeLatency);
        cat->Expand();
      } else if (e.kind == kAnalElemSequence) {
        // The index serves as the number when no source knows the sequence.
        int32_t number = index;
        for (int32_t s = 0; s < sources.GetSourceCount(); ++s)
          if (SourceEngine* eng = sources.GetEngine(s)) {
            platform::CSLock lock(eng->Lock());
            if (const ZQM_ZoneSeq* q = eng->GetZoneSeq(index)) {
              number = q->number;
              break;
            }
          }
        // Numbers count from 0 and are shown from 1: number 0 reads "Sequence #1".
        const int32_t n = number + 1;
        auto* cat = m_pGrid->AddCategory(QString("Sequence #%1 Parameters").arg(n));
        // The ID takes the element's index and not the number shown, because the two can differ
        // and the handlers search by index.
        cat->SetID(Id(3, 3, uint32_t(index)));
        cat->SetDescription(QString("Parameters for Sequence #%1 to compute.").arg(n));
        const auto& q = static_cast<const ZQM_AnalElemSeq&>(e);
        AddParameterItem(cat, "     Time in Sequence", QString("Total time for Sequence %1.").arg(n), 3, 0, index,
                         q.computeTime);
        AddParameterItem(cat, "     Track Length in Sequence", QString("Track length for Sequence %1.").arg(n), 3, 1,
                         index, q.computeLength);
        AddParameterItem(cat, "     Average Speed", QString("Average speed for Sequence %1.").arg(n), 3, 2, index,
                         q.computeSpeed);
        AddParameterItem(cat, "     Number of Ocurrences", QString("Number of ocurrences for Sequence %1.").arg(n), 3,
                         3, index, q.computeOccurrences);
        AddParameterItem(cat, "     Latency to First Entry", QString("Latency to ocurrence of Sequence %1.").arg(n), 3,
                         4, index, q.computeLatency);
        cat->Expand();
      }
    }
  }
  m_pGrid->EndUpdate(m_updateContext);
  m_bRebuilding = false;
}

// Adds one check box. Kind is 1 for global, 2 for a zone and 3 for a sequence; index is the zone
// or sequence index, 0 for global. Together with the slot they form the ID, the item's only link
// to its element.
void CAnalParamPropWnd::AddParameterItem(CZQMPropertyGridItem* category, const char* caption,
                                         const QString& description, uint32_t kind, uint32_t slot, uint32_t index,
                                         bool checked) {
  auto* item = new CZQMCustomCheckBoxItem(QString::fromLatin1(caption));
  item->SetID(Id(kind, kFirstParameter + slot, index));
  item->SetDescription(description);
  category->AddChildItem(item);
  item->SetCheck(checked);
}

void CAnalParamPropWnd::AddObjectCategory() {
  // The global element can speak for all, because OnObjectItemChanged writes the object choice
  // into every element.
  const ZQM_AnalElemBasic& g = *m_analysis.Elements().Global();
  auto* cat = m_pGrid->AddCategory(QStringLiteral("Object for Computations"));
  cat->SetID(Id(0, 0, 0));
  cat->SetDescription(QStringLiteral("Tracking object to use for computations."));
  const bool averaged = g.useAveragedCG != 0;
  auto* object = new CZQMPropertyGridItemEnum(QStringLiteral("     Object"), averaged ? 1 : 2);
  object->SetID(Id(0, kObjectItem, 0));
  object->AddConstraint(QStringLiteral("Averaged Cent.Grav."), 1);
  object->AddConstraint(QStringLiteral("Position of Object"), 2);
  object->SetEnum(averaged ? 1 : 2);
  object->SetDescription(ObjectDescription(averaged));
  cat->AddChildItem(object);
  auto* available = new CZQMPropertyGridItemEnum(QStringLiteral("     Available Objects"), 1);
  available->SetID(Id(0, kAvailableItem, 0));
  available->SetDescription(QStringLiteral("Select one of the available objects to use its position for computations"));
  cat->AddChildItem(available);
  FillAvailableObjects(*available);
  // The list is filled even when hidden, so a switch to a selected object only has to show it.
  available->SetHidden(averaged);
  cat->Expand();
}

void CAnalParamPropWnd::FillAvailableObjects(CZQMPropertyGridItemEnum& item) {
  item.ClearConstraints();
  item.AddConstraint(QStringLiteral("N/A"), 1);
  const int32_t mode = Mode();
  const ZQM_AnalElemBasic& g = *m_analysis.Elements().Global();
  SourceEngine* first = m_analysis.Sources().GetEngine(0);
  // Value 1 is "N/A" and active objects are numbered on from 2, so a value is not an object index.
  // With only markers 0 and 4 active, "Marker 1" has value 2 and "Marker 5" has value 3.
  int value = 2, chosen = 1;
  const bool leds = mode == 2;
  // The number of indices asked for: 0 to 2 for LEDs, 0 to 11 for markers.
  const int32_t count = leds ? 3 : 12;
  const int32_t selected = leds ? g.ledIndex : g.markerIndex;
  // Without a first source the loop does not run and "N/A" remains the only choice.
  for (int32_t i = 0; first && i < count; ++i) {
    bool active;
    {
      // The lock covers just the query and is released before the grid item is touched.
      platform::CSLock lock(first->Lock());
      active = leds ? first->GetLedActive(i) : first->GetMarkerActive(i);
    }
    if (!active) continue;
    item.AddConstraint(QString(leds ? "LED %1" : "Marker %1").arg(i + 1), value);
    if (i == selected) chosen = value;
    ++value;
  }
  item.SetEnum(chosen);
}

void CAnalParamPropWnd::ResetSelection() {
  selectedElement = selectedParameter = selectedZone = selectedSequence = -1;
}

// The selection is a stored position, and the list may have changed since. Kind and zone or
// sequence index are therefore compared too: if position 2 held zone 1 and now holds a sequence,
// the selection no longer counts. The parameter must also still be checked.
bool CAnalParamPropWnd::IsSelectionValid() const {
  if (selectedElement < 0 || selectedParameter < 0) return false;
  const ZQM_AnalElemBasic* e = m_analysis.Elements().At(selectedElement);
  if (!e || e->kind != selectedKind) return false;
  if (e->kind == kAnalElemZone && e->TargetIndex() != selectedZone) return false;
  if (e->kind == kAnalElemSequence && e->TargetIndex() != selectedSequence) return false;
  return e->IsSlotSelected(selectedParameter);
}

void CAnalParamPropWnd::SelectCurrentParameterItem() {
  if (!IsSelectionValid()) return;
  // Builds the same ID that AddParameterItem gave the item; if the grid has no such item, nothing
  // is selected.
  const uint32_t index = kFirstParameter + uint32_t(selectedParameter);
  uint32_t id = Id(1, index, 0);
  if (selectedKind == kAnalElemZone) id = Id(2, index, uint32_t(selectedZone));
  if (selectedKind == kAnalElemSequence) id = Id(3, index, uint32_t(selectedSequence));
  if (CZQMPropertyGridItem* item = m_pGrid->FindItem(id)) item->Select();
}

void CAnalParamPropWnd::SaveParameters() {
  // A saveParameters hook replaces the default saving; the two are not both run.
  if (const auto& save = GetAnalysisPaneHooks().saveParameters)
    save();
  else
    SaveExperimentAnalysisParameters(m_analysis.List(), m_analysis.Elements());
}

void CAnalParamPropWnd::OnItemValueChanged(CZQMPropertyGridItem* item) {
  if (!item) return;
  const uint32_t id = item->GetID();
  const int kind = ItemIdKind(id), index = ItemIdIndex(id), value = ItemIdValue(id);
  ZQM_AnalElemList& elements = m_analysis.Elements();
  auto* box = dynamic_cast<CZQMCustomCheckBoxItem*>(item);
  // Negative for anything that is not a parameter: a zone category with index 2 gives -100 and
  // fails the range tests below.
  const int32_t slot = index - int32_t(kFirstParameter);
  if (kind == 0) {
    OnObjectItemChanged(item);
  } else if (box && kind == 1 && slot >= 0 && slot < 3) {
    elements.Global()->SetSlotSelected(slot, box->GetCheck());
  } else if (box && (kind == 2 || kind == 3) && slot >= 0 && slot < 5) {
    // The casts give both branches one common type. A lookup that finds no element stays null
    // through the cast, and the change is then ignored.
    ZQM_AnalElemBasic* e = kind == 2 ? static_cast<ZQM_AnalElemBasic*>(elements.FindZoneElement(value))
                                     : static_cast<ZQM_AnalElemBasic*>(elements.FindSequenceElement(value));
    if (e) e->SetSlotSelected(slot, box->GetCheck());
  }
  SaveParameters();
  RedrawGrid();
}

void CAnalParamPropWnd::OnObjectItemChanged(CZQMPropertyGridItem* item) {
  auto* en = dynamic_cast<CZQMPropertyGridItemEnum*>(item);
  if (!en) return;
  ZQM_AnalElemList& elements = m_analysis.Elements();
  ExperimentSources& sources = m_analysis.Sources();
  // Every analysis event of every source follows the same object.
  auto forEachEvent = [&](const std::function<void(SourceEngine&, int32_t)>& fn) {
    for (int32_t s = 0; s < sources.GetSourceCount(); ++s)
      if (SourceEngine* e = sources.GetEngine(s)) {
        platform::CSLock lock(e->Lock());
        for (int32_t i = 0; i < e->GetAnalEventCount(); ++i) fn(*e, i);
      }
  };
  const int index = ItemIdIndex(item->GetID());
  // Tested before the run is stopped, so another item of kind 0 does not end a run.
  if (index != int(kObjectItem) && index != int(kAvailableItem)) return;
  // The worker reads the object selection: it ends before it changes.
  GetAnalysisPaneHooks().stopAndJoinRun();
  if (index == int(kObjectItem)) {
    // The enum values are those set in AddObjectCategory: 1 for averaged, 2 for a selected object.
    const bool averaged = en->GetEnum() == 1;
    // Only the flag changes. The stored LED and marker indices stay, so switching back to a
    // selected object finds the earlier choice again.
    for (int32_t i = 0; i < elements.Count(); ++i) elements.At(i)->useAveragedCG = averaged ? 1 : 0;
    forEachEvent([&](SourceEngine& e, int32_t i) { e.SetAnalEventUseAveragedCentGrav(i, averaged); });
    en->SetDescription(ObjectDescription(averaged));
    if (CZQMPropertyGridItem* available = m_pGrid->FindItem(Id(0, kAvailableItem, 0)))
      available->SetHidden(averaged);
  } else if (index == int(kAvailableItem)) {
    QString text;
    // The chosen entry is identified by its text, because its value only counts the active
    // objects.
    for (const auto& c : en->GetConstraints())
      if (c.value == en->GetEnum()) text = c.text;
    const bool leds = Mode() == 2;
    const QString prefix = leds ? QStringLiteral("LED ") : QStringLiteral("Marker ");
    // "LED 2" leaves "2" after the prefix and gives index 1. "N/A" lacks the prefix and gives -1,
    // which means no object.
    const int32_t chosen = text.startsWith(prefix) ? text.mid(prefix.size()).toInt() - 1 : -1;
    // Writes only the index that belongs to the current mode; the other one keeps its value.
    for (int32_t i = 0; i < elements.Count(); ++i) (leds ? elements.At(i)->ledIndex : elements.At(i)->markerIndex) = chosen;
    forEachEvent([&](SourceEngine& e, int32_t i) {
      if (leds)
        e.SetAnalEventActiveLed(i, chosen);
      else
        e.SetAnalEventActiveMarker(i, chosen);
    });
  }
  // Starts a new run for the changed object, since the previous one was stopped above.
  if (m_analysis.List().CurrentExperimentHasSessions()) StartAnalysisRun();
}

void CAnalParamPropWnd::OnSelectionChanged(CZQMPropertyGridItem* item) {
  auto* box = dynamic_cast<CZQMCustomCheckBoxItem*>(item);
  if (!box) return;  // a category or an object item keeps the selection
  const uint32_t id = item->GetID();
  const int kind = ItemIdKind(id), slot = ItemIdIndex(id) - int(kFirstParameter), value = ItemIdValue(id);
  if (kind < 1 || kind > 3 || slot < 0 || slot > 4) return;
  // An unchecked parameter cannot be the chart's selection. The reset values still go on to the
  // call at the end, so the views receive -1 for both element and parameter.
  if (!box->GetCheck()) {
    ResetSelection();
  } else if (kind == 1) {
    selectedElement = 0;
    selectedKind = kAnalElemGlobal;
    selectedParameter = slot;
  } else if (kind == 2) {
    // The position is -1 when the zone has no element, which IsSelectionValid later rejects.
    selectedElement = m_analysis.Elements().FindZoneElementPosition(value);
    selectedKind = kAnalElemZone;
    selectedZone = value;
    selectedParameter = slot;
  } else {
    selectedElement = m_analysis.Elements().FindSequenceElementPosition(value);
    selectedKind = kAnalElemSequence;
    selectedSequence = value;
    selectedParameter = slot;
  }
  AnalysisViews* views = GetAnalysisPaneHooks().views;
  // Passed on only when there are group results to show; otherwise the selection is just
  // remembered for the next run.
  if (views && m_analysis.HasGroupResults()) views->SetChartSelection(selectedElement, selectedParameter);
}

void CAnalParamPropWnd::StartAnalysisRun() {
  if (!m_analysis.List().CurrentExperimentHasSessions()) return;
  AnalysisViews* views = GetAnalysisPaneHooks().views;
  // The views get the selection before the run starts, and only if it still matches the list.
  if (views && m_analysis.HasGroupResults() && IsSelectionValid())
    views->SetChartSelection(selectedElement, selectedParameter);
  GetAnalysisPaneHooks().startRun();
}

// Returns true for the commands handled here, even when they end up disabled; false lets the pane
// pass the command to its base class.
bool CAnalParamPropWnd::OnUpdateCommand(unsigned id, CZorvCmdUI& ui) {
  using namespace AnalysisCmd;
  const AnalysisPaneHooks& h = GetAnalysisPaneHooks();
  ZQM_ExperimentList& list = m_analysis.List();
  const ZQM_Experiment* e = list.GetCurrentExperiment();
  const bool running = list.IsAnalysisRunning();
  // False without an experiment. The conditions below test it before they use e, so the short
  // circuit keeps a null e from being read.
  const bool idle = e && !running;
  const bool notUpdating = !list.IsUpdateRunning();
  const bool finished = m_analysis.IsAnalysisDone();
  // Without the frame's guards nothing that needs them is offered.
  auto guardsAllow = [&h](bool withRemoteControl) { return h.guardsAllow && h.guardsAllow(withRemoteControl); };
  switch (id) {
    // Analyze and Stop take each other's place.
    case kAnalyze:
      ui.shown = !running;
      ui.enabled = !running && idle && notUpdating && m_analysis.Elements().Count() > 0 && guardsAllow(true);
      return true;
    case kStop:
      ui.shown = running;
      ui.enabled = true;
      return true;
    case kInterval: ui.enabled = h.views && idle && guardsAllow(true); return true;
    case kGrouping: ui.enabled = h.views && idle && !e->sessionVariables.empty() && guardsAllow(true); return true;
    case kGroupView: ui.enabled = h.views && idle && !e->sessions.empty() && guardsAllow(true); return true;
    case kChart:
    case kTable: ui.enabled = h.views && idle && finished && notUpdating && guardsAllow(false); return true;
    case kExportResults:
    case kExportStatistics:
      // Both exports need finished results and at least one group. The statistics export also
      // needs a grouping variable, whose index is -1 or another negative value when none is
      // chosen.
      ui.enabled = idle && finished && !m_analysis.groups.empty() && notUpdating && guardsAllow(false) &&
                   (id == kExportResults || e->groupingVariableIndex >= 0);
      return true;
    default: return false;
  }
}

// Returns true for each command known here, also when a missing view, a cancelled dialog or a
// warning means that nothing was done.
bool CAnalParamPropWnd::OnCommand(unsigned id) {
  using namespace AnalysisCmd;
  const AnalysisPaneHooks& h = GetAnalysisPaneHooks();
  ZQM_ExperimentList& list = m_analysis.List();
  ZQM_Experiment* e = list.GetCurrentExperiment();
  switch (id) {
    case kAnalyze: {
      const ZQM_AnalElemBasic* g = m_analysis.Elements().Global();
      const int32_t mode = Mode();
      // A run needs an object only when averaging is off. Mode 2 needs an LED, modes 3 and 4 a
      // marker; in the other modes this test stops nothing.
      if (g && g->useAveragedCG == 0 &&
          ((mode == 2 && g->ledIndex < 0) || ((mode == 3 || mode == 4) && g->markerIndex < 0))) {
        platform::ShowMessageBox(QStringLiteral("Cannot start computations, since the object is not selected"),
                                 platform::MB_OK | platform::MB_ICONWARNING);
        return true;
      }
      StartAnalysisRun();
      return true;
    }
    case kStop: h.stopRun(); return true;
    case kInterval: {
      if (!h.views || !e) return true;
      // The dialog edits a local copy, so cancelling it leaves the stored interval and the results
      // alone.
      AnalysisInterval interval = list.GetAnalysisInterval();
      if (h.views->EditInterval(interval)) {
        list.SetAnalysisInterval(interval);
        StartAnalysisRun();
      }
      return true;
    }
    case kGrouping: {
      if (!e) return true;
      if (e->sessionVariables.empty()) {
        platform::ShowMessageBox(QStringLiteral("Sessions in the current experiment don't have user-defined descriptors."));
        return true;
      }
      // Also a local copy; the experiment's own index changes only after the choice is confirmed
      // and the run has ended.
      int32_t index = e->groupingVariableIndex;
      if (h.views && h.views->ChooseGroupingVariable(index)) {
        // A run still going reads the groups: it ends before they are rebuilt.
        if (h.stopAndJoinRun) h.stopAndJoinRun();
        e->groupingVariableIndex = index;
        m_analysis.BuildGroups(index);
        StartAnalysisRun();
      }
      return true;
    }
    case kGroupView:
      if (h.views && e) {
        // The view gets the current selection before it is opened, provided there are results and
        // the selection still holds.
        if (m_analysis.HasGroupResults() && IsSelectionValid())
          h.views->SetChartSelection(selectedElement, selectedParameter);
        h.views->ShowGroupTrackView();
      }
      return true;
    case kChart:
      if (h.views) h.views->ShowChart();
      return true;
    case kTable:
      if (h.views) h.views->ShowTable();
      return true;
    case kExportResults: Export(false); return true;
    case kExportStatistics: Export(true); return true;
    default: return false;
  }
}

// Asks for the path first; an empty one ends the export before anything is written.
void CAnalParamPropWnd::Export(bool statistics) {
  const QString path = GetAnalysisPaneHooks().askExportPath();
  if (path.isEmpty()) return;
  if (statistics)
    ExportStatistics(path.toStdString(), m_analysis);
  else
    ExportResults(path.toStdString(), m_analysis);
}

// ---- The pane ----------------------------------------------------------------

CAnalParamPropPane::CAnalParamPropPane(ZQM_ExperimentAnalysis* analysis)
    : CPropPane(AnalysisCmd::kPaneId, QStringLiteral("Analysis Parameters"), QSize(300, 300)),
      m_analysis(analysis ? *analysis : MainAnalysis()) {
  // Registers the toolbar under kToolBar before SetToolBar below refers to that ID.
  RegisterAnalysisCommands();
  SetToolBar(AnalysisCmd::kToolBar, QStringLiteral("Analysis Parameters"));
}

QWidget* CAnalParamPropPane::CreateClientWnd(QWidget* parent) {
  auto* wnd = new CAnalParamPropWnd(parent, m_analysis);
  // Stored before the grid is filled, so GetParamWindow already returns the new window.
  m_pWnd = wnd;
  wnd->RebuildGrid();
  return wnd;
}

CAnalParamPropWnd* CAnalParamPropPane::GetParamWindow() const {
  // The cast relies on CreateClientWnd storing a CAnalParamPropWnd. The result can be null, which
  // both callers below test for.
  return static_cast<CAnalParamPropWnd*>(m_pWnd.data());
}

bool CAnalParamPropPane::OnCommand(unsigned id) {
  // The window is asked first, and what it does not handle goes to the base class.
  if (CAnalParamPropWnd* w = GetParamWindow(); w && w->OnCommand(id)) return true;
  return CPropPane::OnCommand(id);
}

bool CAnalParamPropPane::OnUpdateCommand(unsigned id, CZorvCmdUI& ui) {
  if (CAnalParamPropWnd* w = GetParamWindow(); w && w->OnUpdateCommand(id, ui)) return true;
  return CPropPane::OnUpdateCommand(id, ui);
}

// ---- Progress ----------------------------------------------------------------

bool AnalysisProgressReceiver::event(QEvent* ev) {
  // Qt delivers events on the thread the receiver belongs to, so the calls below run there and not
  // on the thread that posted the message.
  if (!platform::IsPostedMessage(ev)) return QObject::event(ev);
  auto* m = static_cast<platform::PostedMessageEvent*>(ev);
  // Other posted messages are taken as handled and dropped.
  if (m->Message() != kAnalysisProgressMessage) return true;
  switch (m->WParam()) {
    case kAnalysisSessionDone:
      // For this message LParam packs the finished and total counts; for the two below it
      // identifies the run.
      if (showProgress)
        showProgress(AnalysisPercentText(AnalysisPercent(AnalysisProgressDone(m->LParam()),
                                                         AnalysisProgressTotal(m->LParam()))));
      break;
    case kAnalysisStopped:
      // A message from an earlier run can still be queued after a restart. The test keeps it from
      // ending the run that has replaced it.
      if (m_analysis.IsCurrentRun(m->LParam())) m_analysis.EndAnalysis();
      break;
    case kAnalysisFinished:
      if (!m_analysis.IsCurrentRun(m->LParam())) break;
      // The run is ended before its results are shown, and a late message from an older run does
      // neither.
      m_analysis.EndAnalysis();
      ShowFinishedAnalysis(m_analysis);
      break;
    default: break;
  }
  return true;
}

void ShowFinishedAnalysis(ZQM_ExperimentAnalysis& analysis) {
  if (!analysis.HasGroupResults()) return;
  if (AnalysisViews* views = GetAnalysisPaneHooks().views) views->OnRunFinished();
  if (CAnalParamPropWnd* w = AnalParamPropWnd()) {
    const ZQM_AnalElemBasic* g = analysis.Elements().Global();
    // With nothing selected yet, Session Duration becomes the selection, provided it is checked. A
    // selection the user has already made is kept.
    if (w->selectedElement < 0 && g && g->computeTime) {
      w->selectedElement = 0;
      w->selectedKind = kAnalElemGlobal;
      w->selectedParameter = 0;
    }
    // Does nothing when the selection no longer matches the list.
    w->SelectCurrentParameterItem();
  }
}

AnalysisProgressReceiver& ProgramAnalysisProgressReceiver() {
  // Made on the first call and never deleted, so no destructor runs at exit. As a QObject it
  // belongs to the thread of that first call, which is where its events are handled.
  static AnalysisProgressReceiver* receiver = new AnalysisProgressReceiver(MainAnalysis());
  return *receiver;
}
