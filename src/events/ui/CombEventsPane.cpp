/*
 * Shows event combinations in a property grid, one category per combination, and writes the user's
 * edits back. A window serves one source or, as list -1, the global list, and free helpers resolve
 * that list number to a window, a combination or a count. An edit passes from OnItemValueChanged
 * to ApplyEdit, which stores it under an engine lock, redisplays it, repeats fields shared by
 * position in the other sources and then saves. Item IDs carry the combination's index and a field
 * code, so the grid must be rebuilt when indices shift.
 */
#include "events/ui/CombEventsPane.h"

#include <QEvent>
#include <QKeyEvent>
#include <algorithm>
#include <optional>
#include <set>

#include "app/ZorvUtil.h"
#include "engine/SourceEngine.h"
#include "events/ZQM_EventGlobal.h"
#include "events/ui/EventPaneHost.h"
#include "events/ui/TrackEventsShared.h"
#include "experiments/ZQM_ExperimentList.h"
#include "panes/ZQMCheckBoxItems.h"
#include "panes/ZQMCustomGridItem.h"
#include "sync/DaqmxDigitalDevice.h"

using namespace CombEventItem;
using namespace trackevents;

// The constructor enters each window here and the destructor takes it out again. A null entry
// means that no window is open for that list, so users of these pointers test them first.
CEventCombWnd* g_pSourceCombWnd[kMaxSourceSlots] = {};
CEventCombWnd* g_pGlobalCombWnd = nullptr;

namespace {

// The global pane's Signal Type description as a category is built.
QString GlobalSignalTypeDescription(int type, const QString& sn) {
  if (type == kSignalPulse) return QStringLiteral("Digital output signal for Combination %1 is a pulse").arg(sn);
  // The three-argument form of arg() replaces all markers in one pass, so a short name that
  // happens to contain "%2" is not expanded again.
  return QStringLiteral("Digital output signal for Combination %1 is a continuous level. It changes from %2 when Event "
                        "Combination %1 happens and stays %3 while the event is true")
      .arg(sn, type == 1 ? QStringLiteral("high to low") : QStringLiteral("low to high"),
           type == 1 ? QStringLiteral("low") : QStringLiteral("high"));
}

// A pane gets its source number from an ID's place in this table, so the order matters: 1022
// stands third and gives source 2, titled "Comb Events 3".
constexpr unsigned kPaneIds[kMaxSourceSlots] = {1020, 1021, 1022, 1023, 1024, 1025, 1026, 1027};
const QColor kItemText(0, 0, 0);
const QColor kItemBack(255, 233, 210);
const QColor kItemCaptionBack(255, 201, 147);

// Clamping to the slot count lets loops over sources index the window array whatever number the
// host reports.
int Sources() { return std::clamp(GetEventPaneHost().sourceCount(), 0, int(kMaxSourceSlots)); }

CEventCombWnd* WindowOf(int list) {
  // Throughout these helpers a negative list number means the global list, and 0 or more means a
  // source.
  if (list < 0) return g_pGlobalCombWnd;
  return list < kMaxSourceSlots ? g_pSourceCombWnd[list] : nullptr;
}

// The list's lock: its source's engine, or every engine for the global list.
class ListLock {
 public:
  // Exactly one of the two optionals is filled, and its lock lasts as long as this object. Callers
  // therefore open a small block around the write they protect.
  explicit ListLock(int list) {
    if (list < 0)
      all_.emplace();
    else
      one_.emplace(GetEventPaneHost().engineAt(list));
  }

 private:
  std::optional<AllEngineLocks> all_;
  std::optional<EngineLockOf> one_;
};

// Gives null when the source has no engine, so callers that walk over sources must test the result
// or the engine first.
ZQM_EventComb* CombOf(int list, int index) {
  if (list < 0) return GetEventRegistry().GetGlobalCombinationEvent(index);
  SourceEngine* en = GetEventPaneHost().engineAt(list);
  return en ? en->GetSourceEvents().GetCombinationEvent(index) : nullptr;
}

int CountOf(int list) {
  if (list < 0) return GetEventRegistry().GetGlobalCombinationEventCount();
  SourceEngine* en = GetEventPaneHost().engineAt(list);
  // A source without an engine counts as empty, so loops over its combinations simply do not run.
  return en ? en->GetSourceEvents().GetCombinationEventCount() : 0;
}

// Every source with an engine holds as many combinations as the first.
bool CombinationCountsAgree() {
  const EventPaneHost& h = GetEventPaneHost();
  // Source 0 is the yardstick and sources without an engine are skipped. If source 0 itself has no
  // engine, its count is 0 and the others agree only when they are empty too.
  for (int t = 1; t < Sources(); ++t)
    if (h.engineAt(t) && CountOf(t) != CountOf(0)) return false;
  return true;
}

// An operand as the position it names: a tracking event of its own source
// (kind 0) or a combination of the same list (kind 1); (-1, -1) for none.
std::pair<int, int> OperandPosition(int list, int n, int view) {
  // Event numbers differ between sources, so operands are compared by place. If a source's
  // tracking events are numbered 4 and 7, operand 7 becomes {0, 1}. An operand whose object is not
  // found gets -2, which keeps it distinct from the -1 of no operand.
  if (n < 0) return {-1, -1};
  if (view >= 0) {
    SourceEngine* en = GetEventPaneHost().engineAt(view);
    for (int i = 0; en && i < en->GetTrackEventCount(); ++i)
      if (en->GetEventIndex(i) == n) return {0, i};
    return {0, -2};
  }
  for (int i = 0; i < CountOf(list); ++i)
    if (CombOf(list, i)->number == n) return {1, i};
  return {1, -2};
}

// Combination `index` means the same in every source that has it: the
// same operation, signal type, pulse duration and operands (positions in
// each source's own lists).
bool MirroredFieldsAgree(int index) {
  const EventPaneHost& h = GetEventPaneHost();
  // The first source that has the combination becomes the reference for the rest. With no such
  // source, or just one, there is nothing to contradict and the result is true.
  const ZQM_EventComb* first = nullptr;
  int firstList = -1;
  for (int t = 0; t < Sources(); ++t) {
    const ZQM_EventComb* c = h.engineAt(t) ? CombOf(t, index) : nullptr;
    if (!c) continue;
    if (!first) {
      first = c;
      firstList = t;
      continue;
    }
    if (c->operation != first->operation || c->signalType != first->signalType ||
        c->pulseDuration != first->pulseDuration ||
        OperandPosition(t, c->ev1N, c->ev1ViewN) != OperandPosition(firstList, first->ev1N, first->ev1ViewN) ||
        OperandPosition(t, c->ev2N, c->ev2ViewN) != OperandPosition(firstList, first->ev2N, first->ev2ViewN))
      return false;
  }
  return true;
}

// NOT needs its first operand alone. This tests the stored operand numbers, whereas
// CombinationFormula tests the resolved operand pointers.
bool Incomplete(const ZQM_EventComb& c) {
  return c.operation == kCombNot ? c.ev1N < 0 : (c.ev1N < 0 || c.ev2N < 0);
}

// Appends to `out` recursively: a tracking event adds its short name, and a combination adds its
// operands in brackets.
void AppendFormula(const ZQM_TrackEventBasic* e, QString& out, std::set<const ZQM_TrackEventBasic*>& seen) {
  if (!e) return;
  if (e->kind != kEventKindCombination) {
    out += e->shortName;
    return;
  }
  // Each combination is expanded at most once, so a chain of operands that led back to itself
  // would end here instead of recursing forever.
  if (!seen.insert(e).second) return;
  // The cast is valid because every other kind of event has returned above.
  const auto& c = static_cast<const ZQM_EventComb&>(*e);
  if (c.operation == kCombNot) {
    if (!c.firstOperand) return;
    out += QStringLiteral(" !(");
    AppendFormula(c.firstOperand, out, seen);
    out += QLatin1Char(')');
    return;
  }
  if (!c.firstOperand || !c.secondOperand) return;
  out += QLatin1Char('(');
  AppendFormula(c.firstOperand, out, seen);
  // Any operation other than AND and OR is written as XOR here, since NOT has already returned.
  out += c.operation == kCombAnd ? QStringLiteral(" & ") : c.operation == kCombOr ? QStringLiteral(" | ") : QStringLiteral(" ^ ");
  AppendFormula(c.secondOperand, out, seen);
  out += QLatin1Char(')');
}

void InstallOperandRefresh() {
  // A static local's initializer runs once, so the callback is registered a single time however
  // many windows are created. The callback looks the windows up when it is called, so it holds no
  // pointer to a window that has since closed.
  static const bool done = [] {
    SetCombinationOperandRefresh([](int list) {
      if (CEventCombWnd* w = WindowOf(list)) w->RefreshOperandLists();
      // A tracking event that came or went is an operand of the global list too.
      if (list >= 0 && g_pGlobalCombWnd) g_pGlobalCombWnd->RefreshOperandLists();
    });
    return true;
  }();
  (void)done;
}

}  // namespace

QString CombinationFormula(const ZQM_EventComb& comb) {
  // Gives "N/A" while an operand the operation needs is unresolved. As an example, an OR of a
  // combination (A1 & A2) with the event A3 gives "((A1 & A2) | A3)".
  const bool missing = comb.operation == kCombNot ? !comb.firstOperand : (!comb.firstOperand || !comb.secondOperand);
  if (missing) return QStringLiteral("N/A");
  QString out;
  std::set<const ZQM_TrackEventBasic*> seen;
  AppendFormula(&comb, out, seen);
  return out;
}

CEventCombWnd::CEventCombWnd(QWidget* parent, int source)
    : CPropWnd(parent), m_nSource(source < 0 ? -1 : std::min(source, kMaxSourceSlots - 1)) {
  // The initializer has already turned any negative source into -1 and limited large ones to the
  // last slot, so m_nSource is a valid index for the registration below. The filter on the grid's
  // view is what brings the Delete key to eventFilter.
  InstallOperandRefresh();
  if (IsGlobal())
    g_pGlobalCombWnd = this;
  else
    g_pSourceCombWnd[m_nSource] = this;
  m_pGrid->GetView()->installEventFilter(this);
}

CEventCombWnd::~CEventCombWnd() {
  // A newer window for the same list may have taken over the entry, so it is cleared only while it
  // still points to this one.
  if (IsGlobal() && g_pGlobalCombWnd == this) g_pGlobalCombWnd = nullptr;
  if (!IsGlobal() && g_pSourceCombWnd[m_nSource] == this) g_pSourceCombWnd[m_nSource] = nullptr;
}

SourceEngine* CEventCombWnd::Engine() const { return IsGlobal() ? nullptr : GetEventPaneHost().engineAt(m_nSource); }
ZQM_EventComb* CEventCombWnd::Comb(int index) const { return CombOf(m_nSource, index); }
int CEventCombWnd::Count() const { return CountOf(m_nSource); }
// m_nQuiet is a counter and not a flag because fills nest: RebuildGrid calls AddCategory, which
// calls ShowCombination, which calls FillOperands. Notifications are accepted again only after the
// outermost fill has finished.
bool CEventCombWnd::AcceptsNotifications() const { return m_nQuiet == 0 && (IsGlobal() || Engine()); }

CZQMPropertyGridItem* CEventCombWnd::Item(int index, uint32_t code) const {
  return index < 0 ? nullptr : m_pGrid->FindItem(ItemId(index, code));
}

// The order of this list defines the choice numbers: entry k is choice k + 2 in FillOperands, and
// ApplyEdit builds the list again to decode a choice. With two tracking events and three
// combinations, combination 1 is offered the events as choices 2 and 3 and combinations 0 and 2 as
// choices 4 and 5.
std::vector<CEventCombWnd::Operand> CEventCombWnd::OperandsFor(int index) const {
  const EventPaneHost& h = GetEventPaneHost();
  std::vector<Operand> out;
  auto tracking = [&](int s) {
    SourceEngine* en = h.engineAt(s);
    for (int e = 0; en && e < en->GetTrackEventCount(); ++e)
      out.push_back({en->GetEventShortName(e), en->GetEventIndex(e), s, e});
  };
  if (IsGlobal())
    for (int s = 0; s < Sources(); ++s) tracking(s);
  else
    tracking(m_nSource);
  // A combination is never offered to itself. The view of -1 marks an operand as a combination,
  // and the position is kept so that ApplyEdit can find the counterpart in another source.
  for (int i = 0; i < Count(); ++i)
    if (i != index) out.push_back({Comb(i)->shortName, Comb(i)->number, -1, i});
  return out;
}

// ---- grid ----

void CEventCombWnd::RebuildGrid() {
  std::optional<ZQM_ExperimentList::SettingsUpdateScope> scope;
  if (!IsGlobal()) scope.emplace(MainExperimentList());
  // Keeps the window from treating its own filling of the grid as edits by the user.
  ++m_nQuiet;
  m_pGrid->ResetContent();
  m_pGrid->ShowHelp(true);
  m_pGrid->BeginUpdate(m_updateContext);
  for (int i = 0; i < Count(); ++i) AddCategory(i);
  m_pGrid->EndUpdate(m_updateContext);
  --m_nQuiet;
  // The old selection was an index into the previous contents, which may now mean another
  // combination or none.
  m_nSelected = -1;
  // SetItemsEditable redraws the grid itself, so RedrawGrid is needed only on the other path. The
  // global grid is not disabled by the settings lock.
  if (!IsGlobal() && GetEventPaneHost().settingsLocked(0))
    SetItemsEditable(false);
  else
    RedrawGrid();
}

void CEventCombWnd::ClearGrid() {
  m_pGrid->ResetContent();
  m_pGrid->ShowHelp(true);
  m_nSelected = -1;
}

void CEventCombWnd::SetItemsEditable(bool editable) {
  for (CZQMPropertyGridItem* item : m_pGrid->AllItems()) {
    // The formula is derived from the other fields and stays read-only, so enabling the rest must
    // not touch it.
    if (item->IsCategory() || uint32_t(IndexedItemIdCode(item->GetID())) == kFormula) continue;
    if (auto* en = dynamic_cast<CZQMCustomEnumItem*>(item))
      en->SetEnabled(editable);
    else if (auto* custom = dynamic_cast<CZQMCustomGridItem*>(item))
      custom->SetEnabled(editable);
  }
  RedrawGrid();
}

void CEventCombWnd::SelectCombination(int index) {
  // Opens the chosen category and collapses all others. An index that matches none collapses every
  // category.
  for (int i = 0; i < Count(); ++i)
    if (CZQMPropertyGridItem* cat = Item(i, kCategory)) {
      if (i == index) {
        cat->Select();
        cat->Expand();
      } else {
        cat->Collapse();
      }
    }
}

void CEventCombWnd::AddCategory(int index) {
  // Creates the items with fixed choices only and leaves the values to ShowCombination, which can
  // rely on the full set of items being there.
  const ZQM_EventComb* c = Comb(index);
  if (!c) return;
  ++m_nQuiet;
  const QString sn = c->shortName;
  CZQMPropertyGridCategory* cat = m_pGrid->AddCategory(QStringLiteral("Event Combination %1").arg(sn));
  cat->SetID(ItemId(index, kCategory));
  cat->Expand();
  // Returns the item with its own type so that callers can set flags or add choices to it
  // directly.
  auto add = [&](uint32_t code, auto* item, const QString& help) {
    cat->AddChildItem(item);
    item->SetID(ItemId(index, code));
    item->SetDescription(help.arg(sn));
    item->SetTextColor(kItemText);
    item->SetBackColor(kItemBack);
    item->SetCaptionBackColor(kItemCaptionBack);
    return item;
  };
  // Choices are numbered from 1, which leaves 0 to mean that no choice fits. The order of the
  // texts is binding: for Operation, choice v is stored as v - 1, so XOR as the fourth text is
  // stored as 3.
  auto enumOf = [](const char* caption, std::initializer_list<const char*> texts) {
    auto* item = new CZQMCustomEnumItem(QString::fromLatin1(caption), 0);
    int v = 1;
    for (const char* t : texts) item->AddConstraint(QString::fromLatin1(t), v++);
    return item;
  };
  add(kName, new CZQMCustomGridItem(QStringLiteral("Name")), QStringLiteral("Name of Event Combination %1"))
      ->SetFlags(ZQMItemFlags::kHasEdit);
  add(kColor, new CZQMCustomColorCheckBoxItem(QStringLiteral("Color")),
      QStringLiteral("Animation color for Event Combination %1"));
  add(kOperation, enumOf("Operation", {"AND", "OR", "NOT", "XOR"}), QStringLiteral("Operation for Event Combination %1"));
  add(kEvent1, enumOf("Event 1", {"N/A"}), QStringLiteral("Event 1 for Combination %1"));
  add(kEvent2, enumOf("Event 2", {"N/A"}), QStringLiteral("Event 2 for Combination %1"));
  add(kFormula, new CZQMCustomGridItem(QStringLiteral("Formula")), QStringLiteral("Formula for Combination %1"))
      ->SetFlags(0);
  Item(index, kFormula)->SetReadOnly(true);
  auto* line = add(kOutputLine, enumOf("Output Line #", {"N/A"}), QStringLiteral("Output line for Combination %1"));
  // While the output device is not ready, "N/A" remains the sole choice.
  if (GetEventPaneHost().outputDeviceReady()) {
    if (IsGlobal()) {
      for (int n = 0; n < 24; ++n) line->AddConstraint(QStringLiteral("P%1.%2").arg(n / 8).arg(n % 8), n + 2);
    } else {
      // The low true outputs become choices 2 to 7 and the high true ones 8 to 13. ApplyEdit
      // subtracts 2 and hands 0 to 11 to ChoiceToOutputLine, so both loops must keep this
      // numbering.
      for (int n = 1; n <= 6; ++n) line->AddConstraint(QStringLiteral("Low True Output %1").arg(n), n + 1);
      for (int n = 1; n <= 6; ++n) line->AddConstraint(QStringLiteral("High True Output %1").arg(n), n + 7);
    }
  }
  // The global list lets the user pick the level directly, whereas a source offers just "Level"
  // and ApplyEdit derives which one from the polarity of the output line.
  auto* signal = IsGlobal() ? enumOf("Signal Type", {"Pulse", "Low", "High"}) : enumOf("Signal Type", {"Pulse", "Level"});
  add(kSignalType, signal, QStringLiteral("Type of digital output signal for Combination %1"));
  if (IsGlobal()) {
    // Has to follow add(), which would otherwise put the common colors back.
    signal->SetTextColor(QColor());
    signal->SetBackColor(QColor());
    signal->SetCaptionBackColor(QColor());
  }
  add(kPulseDuration, enumOf("Pulse Duration (s)", {"0.1", "0.2", "0.5", "1.0", "2.0", "5.0"}),
      QStringLiteral("Duration of the digital pulse for Combination %1 (in seconds)"));
  // Quiet mode can end here because ShowCombination raises it again for its own changes.
  --m_nQuiet;
  ShowCombination(index);
}

void CEventCombWnd::FillOperands(int index) {
  const ZQM_EventComb* c = Comb(index);
  if (!c) return;
  ++m_nQuiet;
  const std::vector<Operand> ops = OperandsFor(index);
  for (int which = 0; which < 2; ++which) {
    auto* item = dynamic_cast<CZQMCustomEnumItem*>(Item(index, which == 0 ? kEvent1 : kEvent2));
    if (!item) continue;
    // The choices are rebuilt from scratch because an event that comes or goes shifts the numbers
    // of those after it.
    item->ClearConstraints();
    item->AddConstraint(QStringLiteral("N/A"), 1);
    const int n = which == 0 ? c->ev1N : c->ev2N;
    const int view = which == 0 ? c->ev1ViewN : c->ev2ViewN;
    // "N/A" stays chosen when the combination has no operand or when its operand is not among
    // those offered.
    int chosen = 1;
    for (size_t k = 0; k < ops.size(); ++k) {
      item->AddConstraint(ops[k].text, int(k) + 2);
      // The number alone does not identify an operand, since combinations and the events of
      // different sources are told apart by the view. Both must match.
      if (n >= 0 && ops[k].n == n && ops[k].view == view) chosen = int(k) + 2;
    }
    item->SetEnum(chosen);
  }
  --m_nQuiet;
}

void CEventCombWnd::RefreshOperandLists() {
  for (int i = 0; i < Count(); ++i) {
    FillOperands(i);
    // The formula quotes the operands' short names, so it is renewed together with the lists.
    if (CZQMPropertyGridItem* f = Item(i, kFormula)) f->SetValue(CombinationFormula(*Comb(i)));
  }
  RedrawGrid();
}

void CEventCombWnd::ShowCombination(int index) {
  const ZQM_EventComb* c = Comb(index);
  // Besides a missing combination, this catches a grid that has no category for it yet, as when
  // another source's window mirrors an edit. AddCategory creates the category with all its fields,
  // so the items below are used without a test.
  if (!c || !Item(index, kCategory)) return;
  ++m_nQuiet;
  const QString sn = c->shortName;
  Item(index, kName)->SetValue(c->name);
  if (auto* color = dynamic_cast<CZQMCustomColorCheckBoxItem*>(Item(index, kColor))) {
    // The color is split from the lowest byte upwards: 0x336699 is passed as 0x99, 0x66, 0x33.
    color->SetColor(int(c->color & 0xFF), int((c->color >> 8) & 0xFF), int((c->color >> 16) & 0xFF));
    color->SetCheck(c->animation);
  }
  auto choose = [this, index](uint32_t code, int v) {
    if (auto* it = dynamic_cast<CZQMCustomEnumItem*>(Item(index, code))) it->SetEnum(v);
  };
  // A stored operation outside 0 to 3 selects 0, which matches no text.
  choose(kOperation, c->operation >= 0 && c->operation <= 3 ? c->operation + 1 : 0);
  FillOperands(index);
  Item(index, kEvent2)->SetHidden(c->operation == kCombNot);
  Item(index, kFormula)->SetValue(CombinationFormula(*c));
  const bool ready = GetEventPaneHost().outputDeviceReady();
  // With the device not ready, or a line outside 0 to 23, "N/A" is displayed while the stored bit
  // number is left as it is.
  if (IsGlobal())
    choose(kOutputLine, ready && c->bitNumber >= 0 && c->bitNumber < 24 ? c->bitNumber + 2 : 1);
  else
    choose(kOutputLine, ready ? OutputLineToChoice(c->bitNumber) : 1);
  CZQMPropertyGridItem* signal = Item(index, kSignalType);
  if (IsGlobal()) {
    choose(kSignalType, c->signalType >= 0 && c->signalType <= 2 ? c->signalType + 1 : 0);
    signal->SetHidden(false);
  } else {
    // Both level types appear as "Level" for a source. The signal type matters there only with an
    // output line, so it is hidden without one.
    choose(kSignalType, c->signalType == kSignalPulse ? 1 : 2);
    signal->SetHidden(c->bitNumber < 0);
  }
  if (!IsGlobal())
    signal->SetDescription(c->signalType == kSignalPulse
                               ? QStringLiteral("Digital output signal for Event %1 is a pulse").arg(sn)
                               : QStringLiteral("Digital output signal for Event %1 is a continuous level.").arg(sn));
  else if (c->signalType >= 0 && c->signalType <= 2)
    signal->SetDescription(GlobalSignalTypeDescription(c->signalType, sn));
  const int pulse = PulseDurationChoice(c->pulseDuration);
  // A duration that is not among the choices is displayed as choice 4, "1.0", without changing the
  // stored value.
  choose(kPulseDuration, pulse ? pulse : 4);
  // The duration applies to pulses only, and for a source only when an output line is set.
  Item(index, kPulseDuration)
      ->SetHidden(c->signalType != kSignalPulse || (!IsGlobal() && c->bitNumber < 0));
  --m_nQuiet;
}

// ---- commands ----

bool CEventCombWnd::CanAdd() const {
  const EventPaneHost& h = GetEventPaneHost();
  if (!IsGlobal() && !Engine()) return false;
  if (Count() >= CombEventsCmd::kMaxCombinations || h.armedForRemoteControl() || h.allSourcesRecording()) return false;
  // The global list does not depend on EventPaneCommandsAllowed, nor on this window having an
  // engine.
  return IsGlobal() || EventPaneCommandsAllowed();
}

bool CEventCombWnd::CanDelete() const {
  const EventPaneHost& h = GetEventPaneHost();
  if ((!IsGlobal() && !Engine()) || Count() == 0 || h.armedForRemoteControl() || h.allSourcesRecording()) return false;
  return IsGlobal() || EventPaneCommandsAllowed();
}

// True means that the command belonged to this window, even if nothing was done. Deleting checks
// CanDelete again here, while OnAddCombination tests its own conditions so that it can tell the
// user why it refuses.
bool CEventCombWnd::OnCommand(unsigned id) {
  const unsigned add = IsGlobal() ? CombEventsCmd::kGlobalAdd : CombEventsCmd::kSourceAdd;
  const unsigned del = IsGlobal() ? CombEventsCmd::kGlobalDelete : CombEventsCmd::kSourceDelete;
  if (id == add) {
    OnAddCombination();
    return true;
  }
  if (id == del) {
    if (CanDelete()) DeleteSelectedCombination();
    return true;
  }
  return false;
}

bool CEventCombWnd::OnUpdateCommand(unsigned id, CZorvCmdUI& ui) {
  if (id == (IsGlobal() ? CombEventsCmd::kGlobalAdd : CombEventsCmd::kSourceAdd)) {
    ui.enabled = CanAdd();
    return true;
  }
  if (id == (IsGlobal() ? CombEventsCmd::kGlobalDelete : CombEventsCmd::kSourceDelete)) {
    ui.enabled = CanDelete();
    return true;
  }
  return false;
}

void CEventCombWnd::OnAddCombination() {
  const EventPaneHost& h = GetEventPaneHost();
  SourceEngine* first = h.engineAt(0);
  // Taken before anything is added, so it is also the index the new combination will have in this
  // list.
  const int count = Count();
  QString refusal;
  // The first condition that applies supplies the message. The count is known to be above 0 before
  // the last combination is read, and that one must have all its operands before another may
  // follow.
  if (h.trackingMode() == 0)
    refusal = QStringLiteral("C931 Can not add event combination since tracking mode is not selected.");
  else if (!first || first->GetTrackEventCount() <= 0)
    refusal = QStringLiteral("C932 Can not add event combination since no single events are defined.");
  else if (count >= CombEventsCmd::kMaxCombinations)
    refusal = QStringLiteral("C804 The number of event combinations can not exceed 100.");
  else if (count > 0 && Incomplete(*Comb(count - 1)))
    refusal = QStringLiteral(
        "C933 Can not add new event combination since not all events for the last combination are defined.");
  if (!refusal.isEmpty()) return Warn(refusal);
  if (IsGlobal()) {
    {
      // The inner block releases the engines before the grid is rebuilt.
      AllEngineLocks locks;
      AddGlobalCombinationEvent();
    }
    RebuildGrid();
    SelectCombination(count);
    if (auto& hook = GetEventStatRowHooks().addRow) hook(-1, count, 1);
    if (h.experimentCurrent()) h.saveSettings();
    return;
  }
  {
    ZQM_ExperimentList::SettingsUpdateScope scope(MainExperimentList());
    for (int t = 0; t < Sources(); ++t) {
      SourceEngine* te = h.engineAt(t);
      // Another source gains a combination only if it has no more than this one had, so lists
      // catch up one step per command. If this source had 2, a source with 2 goes to 3, one with
      // none goes to 1, and one with 5 is left alone.
      if (!te || (t != m_nSource && te->GetSourceEvents().GetCombinationEventCount() >= count + 1)) continue;
      // Skips this source if its list no longer has the length on which the checks above were
      // based.
      if (t == m_nSource && te->GetSourceEvents().GetCombinationEventCount() != count) continue;
      int added = 0;
      {
        EngineLockOf lock(te);
        te->AddCombinationEvent();
        // The new index is read under the same lock as the addition and comes from that source's
        // own count, as its list may be shorter than this one.
        added = te->GetSourceEvents().GetCombinationEventCount() - 1;
      }
      if (CEventCombWnd* w = WindowOf(t)) {
        w->RebuildGrid();
        w->SelectCombination(added);
      }
      if (auto& hook = GetEventStatRowHooks().addRow) hook(t, added, 1);
    }
  }
  // Written once every source holds as many combinations as the first.
  if (CombinationCountsAgree()) h.appendCombinationSections(count);
}

void CEventCombWnd::DeleteSelectedCombination() {
  const EventPaneHost& h = GetEventPaneHost();
  const int index = m_nSelected;
  if (index < 0 || index >= Count()) return;
  // This list loses the combination, and every other source's that would
  // still hold more combinations than this one (a shorter list has another
  // combination there, or none); none of them may use it as operand 1.
  std::vector<int> lists{m_nSource};
  // When one of three combinations is deleted here, sources with three or more lose theirs at that
  // index too, while a source with two keeps both.
  if (!IsGlobal())
    for (int t = 0; t < Sources(); ++t)
      if (t != m_nSource && h.engineAt(t) && CountOf(t) > Count() - 1) lists.push_back(t);
  // All lists are checked before anything is removed, so a refusal leaves every one of them
  // unchanged. A negative view marks operand 1 as a combination, and only then can its number be
  // compared.
  for (int list : lists) {
    const int number = CombOf(list, index)->number;
    for (int i = 0; i < CountOf(list); ++i)
      if (CombOf(list, i)->ev1ViewN < 0 && CombOf(list, i)->ev1N == number)
        return Warn(QStringLiteral("Cannot delete selected combination event, since it is included into the "
                                   "Combination Event #%1 of each video source.")
                        .arg(i + 1));
  }
  {
    AllEngineLocks locks;
    for (int list : lists) {
      // Called before the deletion, while the index still refers to the combination being removed.
      if (auto& hook = GetEventStatRowHooks().removeRow) hook(list, index, 1);
      if (list < 0)
        DeleteGlobalCombinationEvent(index);
      else
        h.engineAt(list)->DeleteCombinationEvent(index);
    }
  }
  // The item IDs contain indices that the deletion has shifted, so every affected window builds
  // its grid anew.
  for (int list : lists)
    if (CEventCombWnd* w = WindowOf(list)) w->RebuildGrid();
  m_nSelected = -1;
  // A source's lists are saved once every source holds as many as the first.
  if (IsGlobal() ? h.experimentCurrent() : CombinationCountsAgree()) h.saveSettings();
}

// ---- edits ----

bool CEventCombWnd::SetOperand(int list, int index, int which, int n, int view) {
  AllEngineLocks locks;
  // False means that the registry did not accept the operand, which ApplyEdit reports as a
  // dependency of the combination on itself.
  return GetEventRegistry().SetCombinationOperand(list, index, which, n, view);
}

void CEventCombWnd::OnItemValueChanged(CZQMPropertyGridItem* item) {
  if (!item) return;
  const int index = IndexedItemIdIndex(item->GetID());
  const uint32_t code = uint32_t(IndexedItemIdCode(item->GetID()));
  // Ignores items whose index has no combination and the category headings, so ApplyEdit can use
  // the combination without testing it.
  if (!Comb(index) || code == kCategory) return;
  ApplyEdit(item, index, code);
  // A rename does not alter what the combination evaluates, so it alone leaves the row's active
  // state in place.
  if (code != kName)
    if (auto& hook = GetEventStatRowHooks().clearActive) hook(m_nSource, index, 1);
  RedrawGrid();
}

void CEventCombWnd::ApplyEdit(CZQMPropertyGridItem* item, int index, uint32_t code) {
  const EventPaneHost& h = GetEventPaneHost();
  ZQM_EventComb& c = *Comb(index);
  auto* choice = dynamic_cast<CZQMCustomEnumItem*>(item);
  // Choices start at 1, so 0 stands for an item that is not a list of choices.
  const int v = choice ? choice->GetEnum() : 0;
  const int list = m_nSource;
  // Sections: a per-source field rewrites this source's; a mirrored one
  // every source's, once they all agree (while one keeps its own, the file
  // stays as it is). The global list has no section: the whole file follows
  // while an experiment is current.
  auto saved = [&](const std::vector<int>& changed) {
    if (IsGlobal()) {
      if (h.experimentCurrent() && !changed.empty()) h.saveSettings();
      return;
    }
    for (int t : changed) h.rewriteSection(10084, t, index, -1);
  };
  auto savedMirrored = [&](const std::vector<int>& changed) {
    if (IsGlobal()) return saved(changed);
    // The list of changed sources is not used here. Earlier edits may have been held back while
    // the sources differed, so once they agree the sections of all of them are written.
    if (!MirroredFieldsAgree(index)) return;
    for (int t = 0; t < Sources(); ++t)
      if (h.engineAt(t) && CombOf(t, index)) h.rewriteSection(10084, t, index, -1);
  };
  // A mirrored field: `apply` writes it on list t's combination under its
  // lock and says whether it changed there.
  auto mirror = [&](bool selfChanged, const std::function<bool(int t, ZQM_EventComb&)>& apply) {
    // The caller has already applied the edit to its own list and passes the outcome as
    // `selfChanged`. Sources without a combination at this index are skipped, and windows are
    // refreshed only where `apply` reports a change.
    std::vector<int> changed;
    if (selfChanged) changed.push_back(list);
    if (!IsGlobal())
      for (int t = 0; t < Sources(); ++t) {
        ZQM_EventComb* tc = t == list ? nullptr : CombOf(t, index);
        if (!tc || !apply(t, *tc)) continue;
        changed.push_back(t);
        if (CEventCombWnd* w = WindowOf(t)) w->ShowCombination(index);
      }
    savedMirrored(changed);
  };
  auto restore = [this, index] { ShowCombination(index); };

  switch (code) {
    case kName: {
      const QString name = item->GetValue();
      QString refusal;
      if (name.isEmpty()) refusal = QStringLiteral("Event combination name can not be blank.");
      // Uniqueness is required within this list alone. The combination itself is left out, so
      // entering its present name again is accepted.
      for (int i = 0; refusal.isEmpty() && i < Count(); ++i)
        if (i != index && Comb(i)->name == name) refusal = QStringLiteral("Event combination name must be unique.");
      if (!refusal.isEmpty()) {
        Warn(refusal);
        return restore();
      }
      {
        ListLock lock(list);
        c.name = name;
      }
      if (auto& hook = GetEventStatRowHooks().updateName) hook(list, index, 1);
      return saved({list});
    }
    case kColor: {
      auto* color = dynamic_cast<CZQMCustomColorCheckBoxItem*>(item);
      if (!color) return;
      // The same item reports both a click on the color and a change of its check box. The click
      // mark is cleared first, so that the next change is not mistaken for another click.
      if (color->IsColorClicked()) {
        color->SetColorClicked(false);
        uint32_t rgb = c.color;
        // Starts from the present color and gives up on a false result. No engine lock is held
        // while it runs.
        if (!h.chooseColor(rgb)) return;
        {
          ListLock lock(list);
          c.color = rgb;
        }
        color->SetColor(int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF));
      } else {
        ListLock lock(list);
        c.animation = color->GetCheck();
        // Switching the animation off keeps the stored color, so it is still there when the
        // animation is switched on again.
        if (c.animation) c.color = color->GetColor();
      }
      if (!c.animation)
        if (auto& hook = GetEventStatRowHooks().resetColor) hook(list, index, 1);
      return saved({list});
    }
    case kOperation: {
      if (v < 1 || v > 4) return;
      const int op = v - 1;
      // Used for this list first and then by mirror() for the others. Returning false for an
      // unchanged operation spares that source the redisplay and the row update.
      auto apply = [op, index](int t, ZQM_EventComb& x) {
        if (x.operation == op) return false;
        {
          ListLock lock(t);
          x.operation = op;
        }
        // NOT has one operand, so the second is cleared. The block above has ended by now, because
        // SetOperand takes the locks of all engines itself.
        if (op == kCombNot) SetOperand(t, index, 1, -1, -1);
        if (auto& hook = GetEventStatRowHooks().updateDefinition) hook(t, index, 1);
        return true;
      };
      const bool changed = apply(list, c);
      ShowCombination(index);
      return mirror(changed, apply);
    }
    case kEvent1:
    case kEvent2: {
      const int which = code == kEvent1 ? 0 : 1;
      const std::vector<Operand> ops = OperandsFor(index);
      Operand chosen;
      // Reverses the numbering of FillOperands: choice 5 is ops[3]. "N/A" is choice 1 and leaves
      // `chosen` at its defaults.
      if (v >= 2 && size_t(v - 2) < ops.size()) chosen = ops[size_t(v - 2)];
      // Kept from before the write, so that picking the same operand again ends without mirroring
      // or saving.
      const int oldN = which == 0 ? c.ev1N : c.ev2N, oldView = which == 0 ? c.ev1ViewN : c.ev2ViewN;
      if (!SetOperand(list, index, which, chosen.n, chosen.view)) {
        Warn(QStringLiteral("The combination can not use an event that depends on the combination itself."));
        return restore();
      }
      ShowCombination(index);
      if (oldN == chosen.n && oldView == chosen.view) return;
      // Another source takes its own object at the same position.
      const bool combination = chosen.view < 0 && chosen.n >= 0;
      // Numbers are not copied but looked up by position. If source 0 takes its tracking event at
      // position 2, source 1 takes the number of its own event at position 2, with view 1. A
      // source that has nothing there keeps its operand, and while the sources differ
      // savedMirrored writes nothing.
      return mirror(true, [&](int t, ZQM_EventComb& x) {
        int n = -1, view = -1;
        if (chosen.n >= 0) {
          if (combination) {
            ZQM_EventComb* target = CombOf(t, chosen.position);
            if (!target || chosen.position == index) return false;
            n = target->number;
          } else {
            SourceEngine* te = GetEventPaneHost().engineAt(t);
            if (!te || chosen.position >= te->GetTrackEventCount()) return false;
            n = te->GetEventIndex(chosen.position);
            view = t;
          }
        }
        if ((which == 0 ? x.ev1N : x.ev2N) == n && (which == 0 ? x.ev1ViewN : x.ev2ViewN) == view) return false;
        return SetOperand(t, index, which, n, view);
      });
    }
    case kOutputLine: {
      int line = -1;
      if (v > 1) line = IsGlobal() ? v - 2 : ChoiceToOutputLine(v - 2);
      // Only the global list's lines are checked against the input events.
      if (IsGlobal() && line >= 0 && IsInputLineUsed(line)) {
        Warn(QStringLiteral("The line P%1.%2 is read by an input event. Select another line.").arg(line / 8).arg(line % 8));
        return restore();
      }
      {
        // The output is reset while the combination still holds its old line, so the reset must
        // stay ahead of the assignment. Both happen under one lock.
        ListLock lock(list);
        if (IsGlobal())
          ResetCombinationEventOutput(index);
        else
          Engine()->ResetCombinationEventOutput(index);
        c.bitNumber = line;
      }
      if (line >= 0) ConfigureDigitalOutputLine(IsGlobal() ? 0 : 1, line);
      // Setting or removing the line also decides whether a source's signal type and pulse
      // duration are visible.
      ShowCombination(index);
      if (auto& hook = GetEventStatRowHooks().updateOutput) hook(list, index, 1);
      return saved({list});
    }
    case kSignalType: {
      int type = -1;
      if (IsGlobal()) {
        type = v >= 1 && v <= 3 ? v - 1 : -1;
      } else if (v == 1) {
        type = kSignalPulse;
      } else if (v == 2) {
        int polarity = c.bitNumber >= 0 ? GetDaqmxDigitalDevice().GetLinePolarity(c.bitNumber) : 1;
        if (polarity < 0 && c.bitNumber >= 0 && c.bitNumber < 12) polarity = c.bitNumber < 6 ? 0 : 1;
        type = polarity == 0 ? kSignalLevelRestingActive : kSignalLevelRestingInactive;
      }
      if (type < 0) return;
      auto apply = [type](int t, ZQM_EventComb& x) {
        if (x.signalType == type) return false;
        ListLock lock(t);
        x.signalType = type;
        return true;
      };
      const bool changed = apply(list, c);
      ShowCombination(index);
      const QString sn = c.shortName;
      // ShowCombination has just set its own description on this item, so this text must be
      // assigned after it.
      item->SetDescription(
          type == kSignalPulse ? QStringLiteral("Digital output signal is a pulse")
          : type == kSignalLevelRestingActive
              ? QStringLiteral("Digital output signal for Combination %1 is a continuous level. It changes from high to "
                               "low when Combination %1 happens and stays low while the combination is true")
                    .arg(sn)
              : QStringLiteral("Digital output signal for Combination %1 is a continuous level. It changes from low to "
                               "high when Combination %1 happens and stays high while the combination is true")
                    .arg(sn));
      return mirror(changed, apply);
    }
    case kPulseDuration: {
      const double d = PulseDurationOfChoice(v);
      // A negative duration means that the choice has none, so the stored value is kept.
      if (d < 0) return;
      auto apply = [d](int t, ZQM_EventComb& x) {
        if (x.pulseDuration == d) return false;
        ListLock lock(t);
        x.pulseDuration = d;
        return true;
      };
      const bool changed = apply(list, c);
      return mirror(changed, apply);
    }
    default: return;
  }
}

// ---- notifications ----

void CEventCombWnd::OnSelectionChanged(CZQMPropertyGridItem* item) {
  // Keeps the last index when the selection becomes empty or while all sources are recording. A
  // category and its fields all lead to the same index.
  if (!item || GetEventPaneHost().allSourcesRecording()) return;
  m_nSelected = IndexedItemIdIndex(item->GetID());
}

void CEventCombWnd::OnInplaceTextChanged(CZQMPropertyGridInplaceEdit* edit) {
  // The limit of 50 applies to the name's editor alone.
  if (edit && edit->GetItem() && uint32_t(IndexedItemIdCode(edit->GetItem()->GetID())) == kName)
    LimitInplaceEditText(edit, 50);
}

bool CEventCombWnd::eventFilter(QObject* watched, QEvent* event) {
  // While the in-place editor is visible, Delete belongs to its text. The selected item is tested
  // along with m_nSelected, because that index outlives a selection that has become empty.
  if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete &&
      !m_pGrid->GetInplaceEdit()->isVisible() && m_pGrid->GetSelectedItem() && m_nSelected >= 0) {
    const EventPaneHost& h = GetEventPaneHost();
    SourceEngine* first = h.engineAt(0);
    // The key is also ignored while source 0 records, which is stricter than CanDelete with its
    // test for all sources recording.
    if (!(first && first->IsRecording()) && CanDelete()) DeleteSelectedCombination();
  }
  return CPropWnd::eventFilter(watched, event);
}

// ---- panes ----

CEventCombPane::CEventCombPane(unsigned paneId)
    : CPropPane(paneId,
                paneId == CombEventsCmd::kGlobalPaneId
                    ? QStringLiteral("Combination Events")
                    : QStringLiteral("Comb Events %1").arg(std::max(0, SourceIndexOfPaneId(kPaneIds, paneId)) + 1),
                QSize(250, 500)),
      m_nSource(paneId == CombEventsCmd::kGlobalPaneId ? -1 : std::max(0, SourceIndexOfPaneId(kPaneIds, paneId))) {
  // Registers the toolbars that SetToolBar refers to by ID, so it has to run first.
  RegisterCommands();
  SetToolBar(m_nSource < 0 ? CombEventsCmd::kGlobalToolBar : CombEventsCmd::kSourceToolBar, GetTitle());
}

void CEventCombPane::RegisterCommands() {
  // The commands are shared by all panes of this kind, so the static local registers them with the
  // first pane only.
  static const bool done = [] {
    for (unsigned id : {CombEventsCmd::kSourceAdd, CombEventsCmd::kGlobalAdd})
      zorvcmd::RegisterCommand(id, QStringLiteral("Add Event Comb."), QKeySequence(),
                               QStringLiteral("Add new combination of tracking events"));
    for (unsigned id : {CombEventsCmd::kSourceDelete, CombEventsCmd::kGlobalDelete})
      zorvcmd::RegisterCommand(id, QStringLiteral("Delete Event Comb."), QKeySequence(),
                               QStringLiteral("Delete combination of tracking events"));
    zorvcmd::RegisterToolBar(CombEventsCmd::kSourceToolBar, {CombEventsCmd::kSourceAdd, CombEventsCmd::kSourceDelete});
    zorvcmd::RegisterToolBar(CombEventsCmd::kGlobalToolBar, {CombEventsCmd::kGlobalAdd, CombEventsCmd::kGlobalDelete});
    return true;
  }();
  (void)done;
}

QWidget* CEventCombPane::CreateClientWnd(QWidget* parent) {
  auto* wnd = new CEventCombWnd(parent, m_nSource);
  m_pWnd = wnd;
  // The window's constructor leaves the grid empty, so it is filled here before the pane receives
  // it.
  wnd->RebuildGrid();
  return wnd;
}

CZorvPane* CreateCombEventsPane(unsigned paneId) {
  // Turns away unknown IDs with null. The pane's constructor would otherwise fall back to source 0
  // for them.
  if (paneId != CombEventsCmd::kGlobalPaneId && SourceIndexOfPaneId(kPaneIds, paneId) < 0) return nullptr;
  return new CEventCombPane(paneId);
}
