/*
 * Runs the grid in which a source's zone sequences are named, coloured, extended and deleted. Each
 * item's id packs sequence, step and code, so handlers get from an item to the engine's entry and
 * back; removing rows therefore renumbers the ids behind the gap. Commands act on the selection
 * remembered by OnSelectionChanged, change this source, carry the change to other sources whose
 * lists call for it, and restart the tracking events that test the sequence. They write settings
 * only when the sources' counts agree. m_nQuiet keeps values set from code from being taken for
 * edits.
 */
#include "events/ui/ZoneSeqPane.h"

#include <QEvent>
#include <QKeyEvent>
#include <algorithm>

#include "analysis/AnalysisRun.h"
#include "analysis/ZQM_AnalElem.h"
#include "app/ZorvUtil.h"
#include "arena/ZQM_Arena.h"
#include "arena/ZQM_BasicZOI.h"
#include "engine/SourceEngine.h"
#include "events/ui/EventPaneHost.h"
#include "events/ui/TrackEventsPane.h"
#include "events/ui/TrackEventsShared.h"
#include "experiments/ZQM_ExperimentList.h"
#include "panes/ZQMCheckBoxItems.h"
#include "panes/ZQMCustomGridItem.h"

using namespace ZoneSeqItem;
using trackevents::EventPaneCommandsAllowed;
using trackevents::Warn;

// Filled by the window's constructor and emptied by its destructor; it owns nothing. Read it
// through ZoneSeqWnd, which checks the index.
CZoneSeqPropWnd* g_pZoneSeqWnd[kMaxSourceSlots] = {};

namespace {

// The order matters: a pane id's place in this table gives the source it belongs to, so 1003 is
// for source 2.
constexpr unsigned kPaneIds[kMaxSourceSlots] = {911, 912, 1003, 1004, 1005, 1006, 1007, 1008};
const QColor kItemText(0, 0, 0);
const QColor kItemBack(255, 255, 240);
const QColor kItemCaptionBack(255, 255, 195);

// Bounded by the slot count, so loops over the sources stay within the window table, and a
// negative count gives no turns.
int Sources() { return std::clamp(GetEventPaneHost().sourceCount(), 0, int(kMaxSourceSlots)); }

// Every source with an engine holds as many sequences (or, for `sequence`
// >= 0, as many steps in that sequence) as the first.
bool CountsAgree(int sequence) {
  const EventPaneHost& h = GetEventPaneHost();
  SourceEngine* first = h.engineAt(0);
  // Without a first engine there is nothing to compare with, which counts as agreement.
  if (!first) return true;
  auto count = [sequence](SourceEngine& e) {
    return sequence < 0 ? e.GetZoneSeqCount() : e.GetZoneSeqZoneCount(sequence);
  };
  for (int t = 1; t < Sources(); ++t)
    if (SourceEngine* e = h.engineAt(t); e && count(*e) != count(*first)) return false;
  return true;
}

// The tracking events testing sequence position `a` restart; their rows
// in the statistics start over too.
void ResetSequenceEvents(SourceEngine& en, int a) {
  // Events refer to a sequence by its number, not by its position in the list, so the position is
  // translated before comparing.
  const int number = en.GetZoneSeqIndex(a);
  std::vector<int> reset;
  {
    // The lock covers only the engine's part. The positions are collected so that the statistics
    // hook can run after it is released.
    EngineLockOf lock(&en);
    for (int e = 0; e < en.GetTrackEventCount(); ++e) {
      const ZQM_TrackEvent* ev = en.GetTrackEvent(e);
      if (ev->target == kTargetZoneSequence && ev->targetIndex == number) {
        en.ResetEventAndOutput(e);
        reset.push_back(e);
      }
    }
  }
  const EventStatRowHooks& rows = GetEventStatRowHooks();
  if (rows.clearActive)
    for (int e : reset) rows.clearActive(en.GetSourceIndex(), e, 0);
}

// The tracking (analysis) events of `en` whose target is the sequence at
// position `a` or a later one.
std::vector<int> EventsOnSequencesFrom(const SourceEngine& en, int a) {
  // This must run before the sequence is deleted, while its number can still be looked up. A
  // number that is not found gives a negative position and so falls out of the test against a.
  std::vector<int> out;
  for (int e = 0; e < en.GetTrackEventCount(); ++e) {
    const ZQM_TrackEvent* ev = en.GetTrackEvent(e);
    if (ev->target == kTargetZoneSequence && ev->targetIndex >= 0 &&
        en.GetSourceEvents().FindZoneSeq(ev->targetIndex) >= a)
      out.push_back(e);
  }
  return out;
}
std::vector<int> AnalysisEventsOnSequencesFrom(SourceEngine& en, int a) {
  std::vector<int> out;
  for (int e = 0; e < en.GetAnalEventCount(); ++e) {
    const ZQM_TrackEventAnal* ev = en.GetAnalEvent(e);
    if (ev && ev->target == kTargetZoneSequence && ev->targetIndex >= 0 &&
        en.GetSourceEvents().FindZoneSeq(ev->targetIndex) >= a)
      out.push_back(e);
  }
  return out;
}

// A new sequence with its analysis event on source t.
void AddSequenceTo(int t) {
  SourceEngine* en = GetEventPaneHost().engineAt(t);
  if (!en) return;
  int n = 0;
  {
    // Both entries are appended under one lock, so nobody else who takes it sees the sequence
    // without its analysis event. Each new entry is the last of its list, hence the counts minus
    // one.
    EngineLockOf lock(en);
    en->AddZoneSequence();
    n = en->GetZoneSeqCount() - 1;
    en->AddAnalysisEvent();
    const int k = en->GetAnalEventCount() - 1;
    en->SetAnalEventTarget(k, kTargetZoneSequence);
    // The event is given the sequence's number, which is what the lookups by FindZoneSeq expect,
    // not the position n.
    en->SetAnalEventZoneSequence(k, en->GetZoneSeqIndex(n));
    en->SetAnalEventUseAveragedCentGrav(k, true);
  }
  if (CZoneSeqPropWnd* w = ZoneSeqWnd(t)) {
    w->AddSequenceItems(n);
    // Without a tracking mode a sequence is defined but not edited.
    const EventPaneHost& h = GetEventPaneHost();
    w->SetSequenceEditable(n, !h.settingsLocked(t) && h.trackingMode() != 0);
    if (CZQMPropertyGridItem* cat = w->Item(n, 0, kCategory)) {
      cat->Select();
      cat->Expand();
    }
  }
  // The events pane offers sequences as a choice, so its lists must take in the new one.
  if (CTrackEventsPropWnd* w = TrackEventsWnd(t)) w->FillSequenceLists();
}

}  // namespace

// An index out of range gives null just as a source without an open window does, so callers need a
// single test.
CZoneSeqPropWnd* ZoneSeqWnd(int source) {
  return source >= 0 && source < kMaxSourceSlots ? g_pZoneSeqWnd[source] : nullptr;
}

// Step 0 marks the items of the sequence itself, so step rows are counted from 1: the first zone
// of the sequence at position 2 has the id (2, 1, kStep). Callers with a zero-based step must add
// one.
uint32_t CZoneSeqPropWnd::ItemId(int sequence, int step, uint32_t code) {
  uint32_t id = 0;
  PackArenaItemId(id, 0, uint32_t(sequence), uint32_t(step), code);
  return id;
}

// The index is clamped before it is stored, because the table accesses here and in the destructor
// use it unchecked.
CZoneSeqPropWnd::CZoneSeqPropWnd(QWidget* parent, int sourceIndex)
    : CPropWnd(parent), m_nSourceIndex(std::clamp(sourceIndex, 0, kMaxSourceSlots - 1)) {
  g_pZoneSeqWnd[m_nSourceIndex] = this;
  // The Delete key arrives at the grid's view, so the filter has to sit there for eventFilter to
  // see it.
  m_pGrid->GetView()->installEventFilter(this);
}

CZoneSeqPropWnd::~CZoneSeqPropWnd() {
  // A later window for the same source may have taken the slot; its entry must survive the end of
  // this one.
  if (g_pZoneSeqWnd[m_nSourceIndex] == this) g_pZoneSeqWnd[m_nSourceIndex] = nullptr;
}

SourceEngine* CZoneSeqPropWnd::Engine() const { return GetEventPaneHost().engineAt(m_nSourceIndex); }

// A counter and not a flag, because the quiet stretches nest: RebuildGrid, AddSequenceItems,
// AddStepItem and FillStepChoices bring it to 4, and edits count again only when it is back at 0.
// Each increment needs its decrement on every way out, so the early returns come before it.
bool CZoneSeqPropWnd::AcceptsNotifications() const { return m_nQuiet == 0 && Engine() != nullptr; }

CZQMPropertyGridItem* CZoneSeqPropWnd::Item(int sequence, int step, uint32_t code) const {
  return m_pGrid->FindItem(ItemId(sequence, step, code));
}

// ---- grid ----

void CZoneSeqPropWnd::RebuildGrid() {
  ZQM_ExperimentList::SettingsUpdateScope scope(MainExperimentList());
  ++m_nQuiet;
  m_pGrid->BeginUpdate(m_updateContext);
  m_pGrid->ResetContent();
  // The remembered positions belonged to rows that are now gone; commands must not act on them.
  m_nSelectedSequence = m_nSelectedStep = -1;
  if (SourceEngine* en = Engine())
    for (int a = 0; a < en->GetZoneSeqCount(); ++a) AddSequenceItems(a);
  m_pGrid->EndUpdate(m_updateContext);
  --m_nQuiet;
  // The lock can only be applied once the rows exist. SetItemsEditable redraws by itself, so
  // either branch ends with one redraw.
  if (GetEventPaneHost().settingsLocked(m_nSourceIndex))
    SetItemsEditable(false);
  else
    RedrawGrid();
}

void CZoneSeqPropWnd::ClearGrid() {
  m_pGrid->ResetContent();
  m_nSelectedSequence = m_nSelectedStep = -1;
}

namespace {
// The Zones row shows a count and stays disabled even when the rest becomes editable. Categories
// are passed over, and so is an item of neither class.
void SetItemEditable(CZQMPropertyGridItem* item, bool editable) {
  if (item->IsCategory()) return;
  if (auto* en = dynamic_cast<CZQMCustomEnumItem*>(item))
    en->SetEnabled(editable);
  else if (auto* custom = dynamic_cast<CZQMCustomGridItem*>(item))
    custom->SetEnabled(editable && ArenaItemIdType(item->GetID()) != int(kZones));
}
}  // namespace

void CZoneSeqPropWnd::SetItemsEditable(bool editable) {
  for (CZQMPropertyGridItem* item : m_pGrid->AllItems()) SetItemEditable(item, editable);
  RedrawGrid();
}

// Step rows carry the index of their sequence too, so this reaches them along with the direct
// children of the category.
void CZoneSeqPropWnd::SetSequenceEditable(int a, bool editable) {
  for (CZQMPropertyGridItem* item : m_pGrid->AllItems())
    if (ArenaItemIdIndex(item->GetID()) == a) SetItemEditable(item, editable);
  RedrawGrid();
}

void CZoneSeqPropWnd::AddSequenceItems(int a) {
  SourceEngine* en = Engine();
  const ZQM_ZoneSeq* seq = en ? en->GetZoneSeq(a) : nullptr;
  // Without an engine, or for a position it does not hold, no rows are added. The return comes
  // before the quiet count is raised.
  if (!seq) return;
  ++m_nQuiet;
  const QString sn = seq->shortName;
  CZQMPropertyGridCategory* cat = m_pGrid->AddCategory(QStringLiteral("Sequence %1").arg(sn));
  cat->SetID(ItemId(a, 0, kCategory));
  // Gives a new item its parent, id, help text and colours. It returns the base type, so items
  // that need their own setters are kept in a variable first, as with the two colour boxes.
  auto add = [&](CZQMPropertyGridItem* parent, CZQMPropertyGridItem* item, uint32_t code, int step, const QString& help) {
    parent->AddChildItem(item);
    item->SetID(ItemId(a, step, code));
    item->SetDescription(help);
    item->SetTextColor(kItemText);
    item->SetBackColor(kItemBack);
    item->SetCaptionBackColor(kItemCaptionBack);
    return item;
  };
  auto* name = add(cat, new CZQMCustomGridItem(QStringLiteral("Name")), kName, 0,
                   QStringLiteral("Name of Sequence %1").arg(sn));
  name->SetFlags(ZQMItemFlags::kHasEdit);
  name->SetValue(seq->name);
  uint8_t r, g, b;
  auto* outline = new CZQMCustomColorCheckBoxItem(QStringLiteral("Outline"));
  add(cat, outline, kOutline, 0, QStringLiteral("Outline color for Sequence %1").arg(sn));
  en->GetZoneSeqOutlineColor(a, r, g, b);
  outline->SetColor(r, g, b);
  outline->SetCheck(seq->outline);
  auto* fill = new CZQMCustomColorCheckBoxItem(QStringLiteral("Fill"));
  add(cat, fill, kFill, 0, QStringLiteral("Fill color for Sequence %1").arg(sn));
  en->GetZoneSeqFillColor(a, r, g, b);
  fill->SetColor(r, g, b);
  fill->SetCheck(seq->fill);
  auto* zones = add(cat, new CZQMCustomGridItem(QStringLiteral("Zones")), kZones, 0,
                    QStringLiteral("Zones included to Sequence %1").arg(sn));
  // The row shows how many steps there are and is not for typing: it has no edit flag and is
  // read-only. AddStepItem and the removals keep the number current.
  zones->SetFlags(0);
  zones->SetReadOnly(true);
  zones->SetValue(QString::number(en->GetZoneSeqZoneCount(a)));
  // AddStepItem finds the Zones row by its id, so that row must be in the grid with its id set
  // before this loop.
  for (int j = 0; j < en->GetZoneSeqZoneCount(a); ++j) AddStepItem(a, j);
  zones->Expand();
  cat->Expand();
  --m_nQuiet;
}

// Takes a zero-based step that the engine already holds, because FillStepChoices reads its zone.
// OnAddZone therefore extends the engine first and the grid second.
void CZoneSeqPropWnd::AddStepItem(int a, int step) {
  SourceEngine* en = Engine();
  CZQMPropertyGridItem* zones = Item(a, 0, kZones);
  if (!en || !zones) return;
  ++m_nQuiet;
  auto* item = new CZQMCustomEnumItem(QStringLiteral("Zone %1").arg(step + 1), 0);
  zones->AddChildItem(item);
  item->SetID(ItemId(a, step + 1, kStep));
  item->SetDescription(QStringLiteral("Zone %1 for Sequence %2").arg(step + 1).arg(en->GetZoneSeqIndex(a) + 1));
  item->SetTextColor(kItemText);
  item->SetBackColor(kItemBack);
  item->SetCaptionBackColor(kItemCaptionBack);
  // Taken from the rows and not from the engine, so while the grid is being built the number grows
  // with each row.
  zones->SetValue(QString::number(zones->GetChildCount()));
  FillStepChoices(a, step);
  --m_nQuiet;
}

// Zone z has list value z + 1, so zone 4 shows as 5. An undefined step holds -1 and gives 0, which
// matches no entry and leaves the row without a choice. The list is emptied first, so the method
// can be called again whenever the arena's zones or the step change.
void CZoneSeqPropWnd::FillStepChoices(int a, int step) {
  SourceEngine* en = Engine();
  auto* item = dynamic_cast<CZQMCustomEnumItem*>(Item(a, step + 1, kStep));
  if (!en || !item) return;
  ++m_nQuiet;
  item->ClearConstraints();
  if (const ZQM_Arena* arena = en->GetArena())
    for (int z = 0; z < arena->ZoneCount(); ++z) item->AddConstraint(arena->zones[size_t(z)]->GetCode(), z + 1);
  item->SetEnum(en->GetZoneSeqZone(a, step) + 1);
  --m_nQuiet;
}

void CZoneSeqPropWnd::FillZoneLists() {
  SourceEngine* en = Engine();
  if (!en) return;
  for (int a = 0; a < en->GetZoneSeqCount(); ++a)
    for (int j = 0; j < en->GetZoneSeqZoneCount(a); ++j) FillStepChoices(a, j);
}

// Takes out the rows of one sequence and moves the ids behind it down by one, so that an id's
// index is again the position in the engine: after removing 1, the rows of 2 carry 1. The caller
// must delete the same sequence from the engine.
void CZoneSeqPropWnd::RemoveSequenceCategory(int a) {
  CZQMPropertyGridItem* cat = Item(a, 0, kCategory);
  if (!cat) return;
  // The selection is dropped first so that the grid does not hold on to an item that is about to
  // go.
  m_pGrid->SetSelectedItem(nullptr);
  cat->Remove();
  // Going upwards, each category takes the index just freed, so two never share an id. The loop
  // stops at the first missing index, which is why the indexes must have no gaps.
  for (int j = a + 1;; ++j) {
    CZQMPropertyGridItem* later = Item(j, 0, kCategory);
    if (!later) break;
    later->SetID(ItemId(j - 1, 0, kCategory));
    // Two levels are enough: the children of the category, and the step rows under Zones.
    std::vector<CZQMPropertyGridItem*> items;
    for (int i = 0; i < later->GetChildCount(); ++i) {
      items.push_back(later->GetChild(i));
      for (int k = 0; k < later->GetChild(i)->GetChildCount(); ++k) items.push_back(later->GetChild(i)->GetChild(k));
    }
    // Only the sequence index changes; step and code are taken over from the old id.
    for (CZQMPropertyGridItem* it : items)
      it->SetID(ItemId(j - 1, ArenaItemIdSubIndex(it->GetID()), uint32_t(ArenaItemIdType(it->GetID()))));
  }
  // OnSelectionChanged ignores a null item, so dropping the selection above did not clear these.
  m_nSelectedSequence = m_nSelectedStep = -1;
}

// Works like RemoveSequenceCategory, one level down: only the steps of this sequence are
// renumbered.
void CZoneSeqPropWnd::RemoveStepItem(int a, int step) {
  CZQMPropertyGridItem* item = Item(a, step + 1, kStep);
  CZQMPropertyGridItem* zones = Item(a, 0, kZones);
  if (!item || !zones) return;
  m_pGrid->SetSelectedItem(nullptr);
  item->Remove();
  // The removed row had sub-index step + 1, so the next is step + 2: removing step 1 frees 2, and
  // the row with 3 takes it.
  for (int k = step + 2;; ++k) {
    CZQMPropertyGridItem* later = Item(a, k, kStep);
    if (!later) break;
    later->SetID(ItemId(a, k - 1, kStep));
  }
  zones->SetValue(QString::number(zones->GetChildCount()));
  // The sequence stays selected, so a zone can be added to it straight away.
  m_nSelectedStep = -1;
}

// All step rows go, so no ids need moving. The sequence and its Zones row stay.
void CZoneSeqPropWnd::RemoveAllStepItems(int a) {
  CZQMPropertyGridItem* zones = Item(a, 0, kZones);
  if (!zones) return;
  m_pGrid->SetSelectedItem(nullptr);
  while (zones->GetChildCount() > 0) zones->GetChild(zones->GetChildCount() - 1)->Remove();
  zones->SetValue(QStringLiteral("0"));
  m_nSelectedStep = -1;
}

// ---- commands ----

bool CZoneSeqPropWnd::CanAddSequence() const {
  // The last sequence must be finished first: it needs a step, and its last step needs a zone.
  // Earlier sequences are not looked at. OnAddSequence tests the same points again and names the
  // one that fails.
  SourceEngine* en = Engine();
  if (!en || !EventPaneCommandsAllowed() || en->GetZoneSeqCount() >= ZoneSeqCmd::kMaxSequences) return false;
  const int last = en->GetZoneSeqCount() - 1;
  if (last < 0) return true;
  const int steps = en->GetZoneSeqZoneCount(last);
  return steps > 0 && en->GetZoneSeqZone(last, steps - 1) >= 0;
}

bool CZoneSeqPropWnd::CanDeleteSequence() const {
  SourceEngine* en = Engine();
  CZQMPropertyGridItem* sel = m_pGrid->GetSelectedItem();
  if (!en || !EventPaneCommandsAllowed() || en->GetZoneSeqCount() == 0 || !sel) return false;
  // Relies on the order of the item codes: the selected item's code must lie between kCategory and
  // kZones.
  const int type = ArenaItemIdType(sel->GetID());
  return type >= int(kCategory) && type <= int(kZones);
}

bool CZoneSeqPropWnd::CanAddZone() const {
  SourceEngine* en = Engine();
  // Uses the remembered sequence, so any row of it will do as the selection. An undefined last
  // step must get its zone before another step can follow.
  const int a = m_nSelectedSequence;
  if (!en || !EventPaneCommandsAllowed() || a < 0 || a >= en->GetZoneSeqCount()) return false;
  const int steps = en->GetZoneSeqZoneCount(a);
  return steps < ZoneSeqCmd::kMaxSteps && (steps == 0 || en->GetZoneSeqZone(a, steps - 1) >= 0);
}

bool CZoneSeqPropWnd::CanDeleteZone() const {
  SourceEngine* en = Engine();
  CZQMPropertyGridItem* sel = m_pGrid->GetSelectedItem();
  const int a = m_nSelectedSequence;
  if (!en || !EventPaneCommandsAllowed() || !sel || a < 0 || a >= en->GetZoneSeqCount()) return false;
  // A step row stands for that step and the Zones row for all of them; either way there must be
  // something to delete.
  const int type = ArenaItemIdType(sel->GetID());
  return (type == int(kStep) || type == int(kZones)) && en->GetZoneSeqZoneCount(a) > 0;
}

bool CZoneSeqPropWnd::OnCommand(unsigned id) {
  switch (id) {
    case ZoneSeqCmd::kAddSequence: OnAddSequence(); return true;
    case ZoneSeqCmd::kDeleteSequence: OnDeleteSequence(); return true;
    case ZoneSeqCmd::kAddZone: OnAddZone(); return true;
    case ZoneSeqCmd::kDeleteZone: OnDeleteZone(); return true;
    default: return false;
  }
}

bool CZoneSeqPropWnd::OnUpdateCommand(unsigned id, CZorvCmdUI& ui) {
  switch (id) {
    case ZoneSeqCmd::kAddSequence: ui.enabled = CanAddSequence(); return true;
    case ZoneSeqCmd::kDeleteSequence: ui.enabled = CanDeleteSequence(); return true;
    case ZoneSeqCmd::kAddZone: ui.enabled = CanAddZone(); return true;
    case ZoneSeqCmd::kDeleteZone: ui.enabled = CanDeleteZone(); return true;
    default: return false;
  }
}

void CZoneSeqPropWnd::OnAddSequence() {
  const EventPaneHost& h = GetEventPaneHost();
  SourceEngine* en = Engine();
  if (!en) return;
  // The count before adding is also the position the new sequence takes in this source.
  const int count = en->GetZoneSeqCount();
  if (count >= ZoneSeqCmd::kMaxSequences) return Warn(QStringLiteral("C950 The number of sequences can not exceed 100."));
  if (count > 0) {
    const int steps = en->GetZoneSeqZoneCount(count - 1);
    if (steps == 0)
      return Warn(QStringLiteral("C948 Can't add new sequence since the previously added sequence contains no zones."));
    if (en->GetZoneSeqZone(count - 1, steps - 1) < 0)
      return Warn(QStringLiteral(
          "C949 Can not add new sequence since the last zone in the previously added sequence is undefined."));
  }
  {
    ZQM_ExperimentList::SettingsUpdateScope scope(MainExperimentList());
    AddSequenceTo(m_nSourceIndex);
    // Others get one sequence at most, and only if they are shorter than this source now is. With
    // a count of 2 before, a source holding 2 gets one and a source holding 3 is left alone; one
    // holding 1 ends at 2, and then nothing is written below.
    for (int t = 0; t < Sources(); ++t)
      if (SourceEngine* te = h.engineAt(t); t != m_nSourceIndex && te && te->GetZoneSeqCount() < count + 1)
        AddSequenceTo(t);
    // Its analysis element, once for the program (indices of the first
    // source's list, where every source now has the sequence).
    ZQM_AnalElemList& elements = MainAnalysis().Elements();
    if (!elements.HasSequenceElement(count)) elements.AddSequenceElement(count);
  }
  if (h.analysisElementsChanged) h.analysisElementsChanged(false);
  // Written once every source holds as many sequences as the first.
  if (CountsAgree(-1)) h.appendZoneSequenceSections(count);
}

void CZoneSeqPropWnd::OnDeleteSequence() {
  const EventPaneHost& h = GetEventPaneHost();
  SourceEngine* en = Engine();
  const int a = m_nSelectedSequence;
  if (!en || a < 0 || a >= en->GetZoneSeqCount()) return;
  // This source loses it, and every other source that would still hold
  // more sequences than this one (a shorter list has another sequence
  // there, or none); none of them may have an event testing it.
  const int left = en->GetZoneSeqCount() - 1;
  // The position a is at most `left`, so a source with more than `left` sequences does have one at
  // a.
  std::vector<int> losing{m_nSourceIndex};
  for (int t = 0; t < Sources(); ++t)
    if (SourceEngine* te = h.engineAt(t); t != m_nSourceIndex && te && te->GetZoneSeqCount() > left)
      losing.push_back(t);
  // All losing sources are checked before anything changes, so a refusal leaves every one as it
  // was.
  for (int t : losing)
    if (h.engineAt(t)->IsZoneSequenceUsedByEvents(a))
      return Warn(QStringLiteral("C951 Can't delete selected sequence since it is used for generation of tracking "
                                 "event(s). Modify the event(s) first."));
  std::vector<std::pair<int, std::vector<int>>> resetEvents;
  {
    ZQM_ExperimentList::SettingsUpdateScope scope(MainExperimentList());
    // Held over the whole pass, so the other users of these locks do not see some sources with the
    // sequence and some without.
    AllEngineLocks locks;
    for (int t : losing) {
      SourceEngine* te = h.engineAt(t);
      if (CZoneSeqPropWnd* w = ZoneSeqWnd(t)) w->RemoveSequenceCategory(a);
      // Looked up by number while the sequence still exists, so this has to come before
      // DeleteZoneSequence.
      const int anal = te->FindAnalysisEventForSequence(te->GetZoneSeqIndex(a));
      if (anal >= 0) te->DeleteAnalysisEvent(anal);
      // The events on this sequence and on the later ones start over: their
      // progress belongs to the list as it was.
      const std::vector<int> later = EventsOnSequencesFrom(*te, a);
      // Collected after the sequence's own analysis event is deleted, so the positions are still
      // right in the loop that resets them.
      const std::vector<int> laterAnal = AnalysisEventsOnSequencesFrom(*te, a);
      te->DeleteZoneSequence(a);
      for (int e : later) te->ResetEventAndOutput(e);
      for (int e : laterAnal)
        if (ZQM_TrackEventAnal* ev = te->GetAnalEvent(e)) {
          ev->ResetState();
          ev->ResetComputation();
        }
      resetEvents.push_back({t, later});
    }
    // The later sequences' elements move down with their sequences.
    MainAnalysis().Elements().RemoveSequenceElement(a);
  }
  // The statistics rows are cleared after the engine locks are released, from the positions
  // collected above.
  if (const EventStatRowHooks& rows = GetEventStatRowHooks(); rows.clearActive)
    for (const auto& [t, events] : resetEvents)
      for (int e : events) rows.clearActive(t, e, 0);
  if (h.analysisElementsChanged) h.analysisElementsChanged(true);
  // Later sequences have moved to other positions, so the choice lists in the events panes have to
  // be built again.
  for (int t : losing)
    if (CTrackEventsPropWnd* w = TrackEventsWnd(t)) w->FillSequenceLists();
  m_nSelectedSequence = m_nSelectedStep = -1;
  // Saves the settings as a whole, where adding only appends sections, since deleting also moves
  // the entries behind the gap. Nothing is written while the sources differ.
  if (CountsAgree(-1)) h.saveSettings();
}

void CZoneSeqPropWnd::OnAddZone() {
  const EventPaneHost& h = GetEventPaneHost();
  SourceEngine* en = Engine();
  const int a = m_nSelectedSequence;
  if (!en || a < 0 || a >= en->GetZoneSeqCount()) return;
  const int steps = en->GetZoneSeqZoneCount(a);
  // Only this source's arena is tested; the new step gets its zone later, through the step's own
  // row.
  if (en->GetArenaZoneCount() == 0)
    return Warn(QStringLiteral("C954 Can not add new zone to the current sequence since no zones are defined."));
  if (steps >= ZoneSeqCmd::kMaxSteps) return Warn(QStringLiteral("C953 Sequence can not contain more than 100 zones."));
  if (steps > 0 && en->GetZoneSeqZone(a, steps - 1) < 0)
    return Warn(QStringLiteral(
        "C952 Can not add new zone to the current sequence since the last zone in the sequence is undefined."));
  {
    ZQM_ExperimentList::SettingsUpdateScope scope(MainExperimentList());
    for (int t = 0; t < Sources(); ++t) {
      SourceEngine* te = h.engineAt(t);
      if (!te || a >= te->GetZoneSeqCount()) continue;
      // Sources that already have more steps are passed over. With 2 steps here before, a source
      // with 2 gets one and a source with 3 does not.
      if (t != m_nSourceIndex && te->GetZoneSeqZoneCount(a) >= steps + 1) continue;
      if (t == m_nSourceIndex || te->GetZoneSeqZoneCount(a) < steps + 1) {
        // Read before adding: this is the new step's zero-based position, and its row therefore
        // has sub-index n + 1.
        const int n = te->GetZoneSeqZoneCount(a);
        {
          EngineLockOf lock(te);
          te->AddZoneSequenceStep(a);
        }
        if (CZoneSeqPropWnd* w = ZoneSeqWnd(t)) {
          w->AddStepItem(a, n);
          if (CZQMPropertyGridItem* item = w->Item(a, n + 1, kStep)) item->Select();
          if (CZQMPropertyGridItem* zones = w->Item(a, 0, kZones)) zones->Expand();
        }
        // Called after the block above has given up the lock, since it takes the engine's lock
        // itself. The sequence has changed, so progress through it no longer counts.
        ResetSequenceEvents(*te, a);
      }
    }
  }
  // The old step count is the position of the step just added here.
  if (CountsAgree(a)) h.appendZoneSequenceStepSections(a, steps);
}

void CZoneSeqPropWnd::OnDeleteZone() {
  const EventPaneHost& h = GetEventPaneHost();
  SourceEngine* en = Engine();
  CZQMPropertyGridItem* sel = m_pGrid->GetSelectedItem();
  const int a = m_nSelectedSequence;
  if (!en || !sel || a < 0 || a >= en->GetZoneSeqCount()) return;
  // With the Zones row selected the whole list is emptied; with a step row only that step goes.
  const bool all = ArenaItemIdType(sel->GetID()) == int(kZones);
  const int b = m_nSelectedStep;
  // The remembered step can be out of step with the engine, so it is checked against the present
  // count before use.
  if (!all && (ArenaItemIdType(sel->GetID()) != int(kStep) || b < 0 || b >= en->GetZoneSeqZoneCount(a))) return;
  {
    ZQM_ExperimentList::SettingsUpdateScope scope(MainExperimentList());
    // Takes the steps from one source's window and engine, then restarts its events. It does not
    // test the engine for null, so callers must have done so.
    auto removeFrom = [&](int t) {
      SourceEngine* te = h.engineAt(t);
      CZoneSeqPropWnd* w = ZoneSeqWnd(t);
      {
        EngineLockOf lock(te);
        if (all) {
          if (w) w->RemoveAllStepItems(a);
          while (te->GetZoneSeqZoneCount(a) > 0) te->DeleteZoneSequenceStep(a, te->GetZoneSeqZoneCount(a) - 1);
        } else {
          if (w) w->RemoveStepItem(a, b);
          te->DeleteZoneSequenceStep(a, b);
        }
      }
      ResetSequenceEvents(*te, a);
    };
    removeFrom(m_nSourceIndex);
    // Must be read after this source's own removal. If 3 steps became 2, a source with 3 loses
    // step b as well and one with 2 keeps its list. When all go, this is 0 and each source with
    // steps in that sequence is emptied.
    const int left = en->GetZoneSeqZoneCount(a);
    for (int t = 0; t < Sources(); ++t)
      if (SourceEngine* te = h.engineAt(t);
          t != m_nSourceIndex && te && a < te->GetZoneSeqCount() && te->GetZoneSeqZoneCount(a) > left &&
          (all || b < te->GetZoneSeqZoneCount(a)))
        removeFrom(t);
  }
  m_nSelectedStep = -1;
  if (CountsAgree(a)) h.saveSettings();
}

// ---- notifications ----

void CZoneSeqPropWnd::OnSelectionChanged(CZQMPropertyGridItem* item) {
  // A null item leaves the remembered positions alone, which is why the removal methods clear
  // them. They also stand still while all sources are recording.
  if (!item || GetEventPaneHost().allSourcesRecording()) return;
  m_nSelectedSequence = ArenaItemIdIndex(item->GetID());
  // Back from the row's sub-index to the zero-based step: 3 gives 2. On a row that is not a step
  // it is -1.
  m_nSelectedStep = ArenaItemIdType(item->GetID()) == int(kStep) ? ArenaItemIdSubIndex(item->GetID()) - 1 : -1;
}

void CZoneSeqPropWnd::OnInplaceTextChanged(CZQMPropertyGridInplaceEdit* edit) {
  // Only the name is typed freely, so only its editor gets the limit of 50 characters.
  if (edit && edit->GetItem() && ArenaItemIdType(edit->GetItem()->GetID()) == int(kName))
    LimitInplaceEditText(edit, 50);
}

void CZoneSeqPropWnd::OnItemValueChanged(CZQMPropertyGridItem* item) {
  const EventPaneHost& h = GetEventPaneHost();
  SourceEngine* en = Engine();
  if (!item || !en) return;
  const int a = ArenaItemIdIndex(item->GetID());
  const int type = ArenaItemIdType(item->GetID());
  const int s = m_nSourceIndex;
  // An item whose sequence the engine does not hold is ignored.
  if (a >= en->GetZoneSeqCount()) return;
  switch (type) {
    case kName: {
      const QString name = item->GetValue();
      QString refusal;
      if (name.isEmpty()) refusal = QStringLiteral("Sequence name can't be blank.");
      // The sequence's own entry is left out, so confirming an unchanged name is not refused. The
      // comparison is exact, so names differing only in case are both allowed.
      for (int i = 0; refusal.isEmpty() && i < en->GetZoneSeqCount(); ++i)
        if (i != a && en->GetZoneSeqName(i) == name) refusal = QStringLiteral("Sequence name must be unique.");
      if (!refusal.isEmpty()) {
        Warn(refusal);
        // The stored name is put back under the quiet count, so the correction is not taken for
        // another edit.
        ++m_nQuiet;
        item->SetValue(en->GetZoneSeqName(a));
        --m_nQuiet;
        break;
      }
      // Name and colours stay with this source; unlike a step's zone they are not carried to the
      // others.
      en->SetZoneSeqName(a, name);
      if (CTrackEventsPropWnd* w = TrackEventsWnd(s)) w->FillSequenceLists();
      if (GetEventStatRowHooks().updateSequenceName) GetEventStatRowHooks().updateSequenceName(s, a);
      h.rewriteSection(10030, s, a, -1);
      break;
    }
    case kOutline:
    case kFill: {
      auto* c = dynamic_cast<CZQMCustomColorCheckBoxItem*>(item);
      if (!c) break;
      const bool outline = type == kOutline;
      // A click on the colour and a change of the tick both arrive here, and this flag tells them
      // apart. It is cleared at once, or the next change of the tick would open the colour choice.
      if (c->IsColorClicked()) {
        c->SetColorClicked(false);
        uint8_t r, g, b;
        outline ? en->GetZoneSeqOutlineColor(a, r, g, b) : en->GetZoneSeqFillColor(a, r, g, b);
        // Red is in the low byte: (255, 128, 0) becomes 0x0080FF. The bytes are taken apart in the
        // same order below.
        uint32_t rgb = uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16);
        // On a cancelled choice nothing has been stored yet, so leaving here skips the write too.
        if (!h.chooseColor(rgb)) break;
        r = uint8_t(rgb & 0xFF), g = uint8_t((rgb >> 8) & 0xFF), b = uint8_t((rgb >> 16) & 0xFF);
        outline ? en->SetZoneSeqOutlineColor(a, r, g, b) : en->SetZoneSeqFillColor(a, r, g, b);
        c->SetColor(r, g, b);
        c->Redraw();
      } else {
        // Switching on also stores the colour the box shows, so engine and grid agree; switching
        // off leaves the stored colour for the next time.
        const bool on = c->GetCheck();
        if (outline) {
          en->SetZoneSeqOutline(a, on);
          if (on) en->SetZoneSeqOutlineColor(a, uint8_t(c->GetRed()), uint8_t(c->GetGreen()), uint8_t(c->GetBlue()));
        } else {
          en->SetZoneSeqFill(a, on);
          if (on) en->SetZoneSeqFillColor(a, uint8_t(c->GetRed()), uint8_t(c->GetGreen()), uint8_t(c->GetBlue()));
        }
      }
      h.rewriteSection(10030, s, a, -1);
      break;
    }
    case kStep: {
      auto* step = dynamic_cast<CZQMCustomEnumItem*>(item);
      const int b = ArenaItemIdSubIndex(item->GetID()) - 1;
      // FillStepChoices leaves the list empty when the arena has no zones, and then there is no
      // value to read.
      if (!step || step->GetConstraints().empty() || b < 0 || b >= en->GetZoneSeqZoneCount(a)) break;
      const int zone = step->GetEnum() - 1;
      {
        EngineLockOf lock(en);
        en->SetZoneSeqZone(a, b, zone);
      }
      ResetSequenceEvents(*en, a);
      // The zone at the same position reaches the sources that have it.
      for (int t = 0; t < Sources(); ++t) {
        SourceEngine* te = t == s ? nullptr : h.engineAt(t);
        // A source that already has this zone is skipped, so its events are not restarted for
        // nothing. The zone must also exist in that source's arena, which may have fewer.
        if (!te || a >= te->GetZoneSeqCount() || b >= te->GetZoneSeqZoneCount(a) || te->GetZoneSeqZone(a, b) == zone ||
            zone >= te->GetArenaZoneCount())
          continue;
        {
          EngineLockOf lock(te);
          te->SetZoneSeqZone(a, b, zone);
        }
        ResetSequenceEvents(*te, a);
        // Sets the other window's row under its own quiet count, so that window does not answer
        // with an edit of its own.
        if (CZoneSeqPropWnd* w = ZoneSeqWnd(t)) w->FillStepChoices(a, b);
      }
      // Written once every source that has the step holds this zone there,
      // for each of them.
      bool agree = true;
      for (int t = 0; t < Sources(); ++t)
        if (SourceEngine* te = h.engineAt(t);
            te && a < te->GetZoneSeqCount() && b < te->GetZoneSeqZoneCount(a) && te->GetZoneSeqZone(a, b) != zone)
          agree = false;
      if (agree)
        for (int t = 0; t < Sources(); ++t)
          if (SourceEngine* te = h.engineAt(t); te && a < te->GetZoneSeqCount() && b < te->GetZoneSeqZoneCount(a))
            h.rewriteSection(10090, t, a, b);
      break;
    }
    default: break;
  }
  RedrawGrid();
}

// While the text editor is open the Delete key belongs to it. The release of the key is what
// counts, so holding it down does not delete one entry after another.
bool CZoneSeqPropWnd::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete &&
      !m_pGrid->GetInplaceEdit()->isVisible()) {
    // The key runs the commands with their own checks and saves.
    if (CZQMPropertyGridItem* sel = m_pGrid->GetSelectedItem()) {
      // The category row deletes the sequence, the Zones row its steps and a step row that step;
      // other rows ignore the key.
      const int type = ArenaItemIdType(sel->GetID());
      if (type == int(kCategory) && CanDeleteSequence())
        OnDeleteSequence();
      else if ((type == int(kZones) || type == int(kStep)) && CanDeleteZone())
        OnDeleteZone();
    }
  }
  // The event goes on to the base class in every case, also after a deletion.
  return CPropWnd::eventFilter(watched, event);
}

// ---- pane ----

CZoneSeqPropPane::CZoneSeqPropPane(unsigned paneId)
    : CPropPane(paneId,
                QStringLiteral("Sequences %1").arg(std::max(0, SourceIndexOfPaneId(kPaneIds, paneId)) + 1),
                QSize(250, 500)),
      m_nSourceIndex(std::max(0, SourceIndexOfPaneId(kPaneIds, paneId))) {
  // The toolbar and its commands have to be registered before SetToolBar refers to them by id.
  RegisterCommands();
  SetToolBar(ZoneSeqCmd::kToolBar, GetTitle());
}

void CZoneSeqPropPane::RegisterCommands() {
  // The static initializer runs once for the program, so further panes do not register the
  // commands again.
  static const bool done = [] {
    zorvcmd::RegisterCommand(ZoneSeqCmd::kAddSequence, QStringLiteral("Add Seq"), QKeySequence(),
                             QStringLiteral("Add new sequence"));
    zorvcmd::RegisterCommand(ZoneSeqCmd::kDeleteSequence, QStringLiteral("Delete Seq"), QKeySequence(),
                             QStringLiteral("Delete sequence"));
    zorvcmd::RegisterCommand(ZoneSeqCmd::kAddZone, QStringLiteral("Add Zone"), QKeySequence(),
                             QStringLiteral("Add zone to selected sequence"));
    zorvcmd::RegisterCommand(ZoneSeqCmd::kDeleteZone, QStringLiteral("Delete Zone"), QKeySequence(),
                             QStringLiteral("Delete zone from selected sequence"));
    zorvcmd::RegisterToolBar(ZoneSeqCmd::kToolBar, {ZoneSeqCmd::kAddSequence, ZoneSeqCmd::kDeleteSequence,
                                                    ZoneSeqCmd::kAddZone, ZoneSeqCmd::kDeleteZone});
    return true;
  }();
  (void)done;
}

QWidget* CZoneSeqPropPane::CreateClientWnd(QWidget* parent) {
  auto* wnd = new CZoneSeqPropWnd(parent, m_nSourceIndex);
  m_pWnd = wnd;
  // The window's constructor leaves the grid empty, so it is filled here.
  wnd->RebuildGrid();
  return wnd;
}

CZorvPane* CreateZoneSeqPane(unsigned paneId) {
  // An unknown id must be turned away here, because the pane's constructor would take it for
  // source 0.
  if (SourceIndexOfPaneId(kPaneIds, paneId) < 0) return nullptr;
  return new CZoneSeqPropPane(paneId);
}
