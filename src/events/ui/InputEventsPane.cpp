/*
 * Shows the application-wide input events in a property grid and carries edits back to the event
 * registry. Grid items are tied to events by an ID made of the event's position and an item code,
 * so positions in the grid, the registry and the recording start and stop conditions must move
 * together when an event is deleted. An edit, addition or deletion is checked, made in the
 * registry under the engine locks, and written to the settings once they are released. m_nQuiet is
 * raised while the code itself sets item values, so that these are not taken for user edits.
 */
#include "events/ui/InputEventsPane.h"

#include <QEvent>
#include <QKeyEvent>

#include "app/ZorvUtil.h"
#include "engine/SourceEngine.h"
#include "events/ZQM_EventGlobal.h"
#include "events/ui/EventPaneHost.h"
#include "events/ui/TrackEventsShared.h"
#include "experiments/ZQM_ExperimentList.h"
#include "panes/ZQMCustomGridItem.h"
#include "settings/RecordingStartStopConditions.h"
#include "sync/DaqmxDigitalDevice.h"

using namespace InputEventItem;
using trackevents::ItemId;
using trackevents::Warn;

CInputEventPropWnd* g_pInputEventWnd = nullptr;

namespace {
// Lines of the choices 2..13: Low True Input 1..6, High True Input 1..6.
constexpr int kLines[12] = {21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 23, 22};
const QColor kItemText(0, 0, 0);
const QColor kItemBack(255, 255, 206);
const QColor kItemCaptionBack(202, 202, 0);

// The global combination driving that line, -1 when none.
int CombinationOnLine(int line) {
  const ZQM_EventRegistry& r = GetEventRegistry();
  for (int i = 0; i < r.GetGlobalCombinationEventCount(); ++i)
    if (r.GetGlobalCombinationEvent(i)->bitNumber == line) return i;
  return -1;
}
}  // namespace

int InputLineOfChoice(int choice) { return choice >= 2 && choice <= 13 ? kLines[choice - 2] : -1; }

int ChoiceOfInputLine(int line) {
  for (int i = 0; i < 12; ++i)
    if (kLines[i] == line) return i + 2;
  return 1;
}

CInputEventPropWnd::CInputEventPropWnd(QWidget* parent) : CPropWnd(parent) {
  g_pInputEventWnd = this;
  m_pGrid->GetView()->installEventFilter(this);
}

CInputEventPropWnd::~CInputEventPropWnd() {
  // Cleared only while it still names this window, since a window opened later has put its own
  // address there.
  if (g_pInputEventWnd == this) g_pInputEventWnd = nullptr;
}

CZQMPropertyGridItem* CInputEventPropWnd::Item(int index, uint32_t code) const {
  return index < 0 ? nullptr : m_pGrid->FindItem(ItemId(index, code));
}

void CInputEventPropWnd::RebuildGrid() {
  ZQM_ExperimentList::SettingsUpdateScope scope(MainExperimentList());
  // A counter and not a flag, because AddEventItems raises and lowers it again inside this
  // section.
  ++m_nQuiet;
  m_pGrid->ResetContent();
  m_pGrid->BeginUpdate(m_updateContext);
  for (int i = 0; i < GetEventRegistry().GetInputEventCount(); ++i) AddEventItems(i);
  m_pGrid->EndUpdate(m_updateContext);
  --m_nQuiet;
  // Positions may now stand for other events, so an old selection must not remain for a delete to
  // use.
  m_nSelected = -1;
  // Slot 0 decides for the whole list. SetItemsEditable redraws too, so either branch ends with a
  // redrawn grid.
  if (GetEventPaneHost().settingsLocked(0))
    SetItemsEditable(false);
  else
    RedrawGrid();
}

void CInputEventPropWnd::ClearGrid() { m_pGrid->ResetContent(); }

void CInputEventPropWnd::Clear() {
  // The grid is emptied before the events go, so no item is left with the position of a deleted
  // event.
  m_nSelected = -1;
  m_pGrid->ResetContent();
  AllEngineLocks locks;
  DeleteAllInputEvents();
}

void CInputEventPropWnd::SetItemsEditable(bool editable) {
  for (CZQMPropertyGridItem* item : m_pGrid->AllItems()) {
    if (auto* en = dynamic_cast<CZQMCustomEnumItem*>(item))
      en->SetEnabled(editable);
    else if (auto* custom = dynamic_cast<CZQMCustomGridItem*>(item))
      custom->SetEnabled(editable);
  }
  RedrawGrid();
}

void CInputEventPropWnd::AddEventItems(int index) {
  const ZQM_InputEvent* ev = GetEventRegistry().GetInputEvent(index);
  if (!ev) return;
  ++m_nQuiet;
  CZQMPropertyGridCategory* cat = m_pGrid->AddCategory(QStringLiteral("Input Event %1").arg(ev->shortName));
  cat->SetID(ItemId(index, kCategory));
  auto* name = new CZQMCustomGridItem(QStringLiteral("Name"));
  cat->AddChildItem(name);
  name->SetID(ItemId(index, kName));
  name->SetFlags(ZQMItemFlags::kHasEdit);
  name->SetDescription(QStringLiteral("Name of Input Event %1").arg(ev->shortName));
  name->SetValue(ev->name);
  auto* line = new CZQMCustomEnumItem(QStringLiteral("Input Line #"), 0);
  cat->AddChildItem(line);
  line->SetID(ItemId(index, kLine));
  line->SetDescription(QStringLiteral("Line for Input Event %1").arg(ev->shortName));
  line->AddConstraint(QStringLiteral("N/A"), 1);
  // With no device ready only N/A is offered and shown; the event's stored line is not changed by
  // that.
  if (GetEventPaneHost().outputDeviceReady()) {
    // Low inputs take choices 2 to 7 and high ones 8 to 13, the order of kLines.
    for (int n = 1; n <= 6; ++n) line->AddConstraint(QStringLiteral("Low True Input %1").arg(n), n + 1);
    for (int n = 1; n <= 6; ++n) line->AddConstraint(QStringLiteral("High True Input %1").arg(n), n + 7);
    line->SetEnum(ChoiceOfInputLine(ev->bitNumber));
  } else {
    line->SetEnum(1);
  }
  for (CZQMPropertyGridItem* it : {static_cast<CZQMPropertyGridItem*>(name), static_cast<CZQMPropertyGridItem*>(line)}) {
    it->SetTextColor(kItemText);
    it->SetBackColor(kItemBack);
    it->SetCaptionBackColor(kItemCaptionBack);
  }
  cat->Expand();
  --m_nQuiet;
}

bool CInputEventPropWnd::CanAdd() const {
  const EventPaneHost& h = GetEventPaneHost();
  return GetEventRegistry().GetInputEventCount() < InputEventsCmd::kMaxInputEvents && !h.armedForRemoteControl() &&
         !h.allSourcesRecording() && h.experimentCurrent();
}

bool CInputEventPropWnd::CanDelete() const {
  const EventPaneHost& h = GetEventPaneHost();
  return GetEventRegistry().GetInputEventCount() > 0 && !h.armedForRemoteControl() && !h.allSourcesRecording();
}

bool CInputEventPropWnd::OnCommand(unsigned id) {
  if (id == InputEventsCmd::kAdd) {
    OnAddInputEvent();
    return true;
  }
  if (id == InputEventsCmd::kDelete) {
    if (CanDelete()) DeleteSelectedInputEvent();
    return true;
  }
  return false;
}

bool CInputEventPropWnd::OnUpdateCommand(unsigned id, CZorvCmdUI& ui) {
  if (id == InputEventsCmd::kAdd) ui.enabled = CanAdd();
  else if (id == InputEventsCmd::kDelete) ui.enabled = CanDelete();
  else return false;
  return true;
}

void CInputEventPropWnd::OnAddInputEvent() {
  // The count before the addition is the new event's position, used for its row and its settings
  // section.
  const int n = GetEventRegistry().GetInputEventCount();
  if (n >= InputEventsCmd::kMaxInputEvents)
    return Warn(QStringLiteral("C807 The number of input events can not exceed 100."));
  {
    ZQM_ExperimentList::SettingsUpdateScope scope(MainExperimentList());
    {
      AllEngineLocks locks;
      AddInputEvent();
    }
    AddEventItems(n);
    if (CZQMPropertyGridItem* cat = Item(n, kCategory)) {
      cat->Expand();
      cat->Select();
    }
  }
  GetEventPaneHost().appendInputEventSection(n);
}

void CInputEventPropWnd::DeleteSelectedInputEvent() {
  const int s = m_nSelected;
  ZQM_InputEvent* ev = GetEventRegistry().GetInputEvent(s);
  if (!ev) return;
  const RecordingStartStopConditions& c = GetRecordingStartStopConditions();
  // startInput counts only in mode 2, so an equal number in another mode does not stop the
  // deletion.
  if (c.startMode == 2 && c.startInput == s)
    return Warn(QStringLiteral("Cannot delete this input event, since it is used to start recording."));
  if (c.stopMode == 2 && c.stopInput == s)
    return Warn(QStringLiteral("Cannot delete this input event, since it is used to stop recording."));
  {
    ZQM_ExperimentList::SettingsUpdateScope scope(MainExperimentList());
    // The line no longer belongs to an event, and goes back to an output.
    if (ev->bitNumber > 0) {
      // Done before DeleteInputEvent, while ev still points to the event.
      GetDaqmxDigitalDevice().SetLineAssigned(ev->bitNumber, false);
      SetDigitalLineKind(ev->bitNumber, 1);
    }
    m_pGrid->SetSelectedItem(nullptr);
    if (CZQMPropertyGridItem* cat = Item(s, kCategory)) cat->Remove();
    // Later events move down one position, and their items' IDs with them. With four events and s
    // = 1, category 2 becomes 1 and 3 becomes 2; Item(4) finds nothing and ends the loop. Removing
    // the old category first and going upwards keeps two categories from sharing an ID.
    for (int j = s + 1;; ++j) {
      CZQMPropertyGridItem* later = Item(j, kCategory);
      if (!later) break;
      later->SetID(ItemId(j - 1, kCategory));
      for (int i = 0; i < later->GetChildCount(); ++i)
        later->GetChild(i)->SetID(ItemId(j - 1, uint32_t(IndexedItemIdCode(later->GetChild(i)->GetID()))));
    }
    {
      // The same locks cover the deletion and the shift of the conditions, so no thread holding an
      // engine lock sees the shorter list with the old positions.
      AllEngineLocks locks;
      DeleteInputEvent(s);
      // The conditions name their events by position: those after the gap move down.
      ChangeRecordingStartStopConditions([s](RecordingStartStopConditions& changed) {
        // With s = 1, a startInput of 3 becomes 2 and one of 0 stays.
        if (changed.startInput > s) --changed.startInput;
        if (changed.stopInput > s) --changed.stopInput;
      });
    }
    m_nSelected = -1;
  }
  // The whole file is saved, because every later event has a new position.
  GetEventPaneHost().saveSettings();
}

void CInputEventPropWnd::OnItemValueChanged(CZQMPropertyGridItem* item) {
  if (!item) return;
  const int index = IndexedItemIdIndex(item->GetID());
  ZQM_InputEvent* ev = GetEventRegistry().GetInputEvent(index);
  if (!ev) return;
  const EventPaneHost& h = GetEventPaneHost();
  const uint32_t code = uint32_t(IndexedItemIdCode(item->GetID()));
  if (code == kName) {
    const QString name = item->GetValue();
    QString refusal;
    if (name.isEmpty()) refusal = QStringLiteral("Input event name can not be blank.");
    // Skipped for a blank name and ended by the first duplicate. The comparison is case-sensitive,
    // so "Pump" and "pump" may both exist.
    for (int i = 0; refusal.isEmpty() && i < GetEventRegistry().GetInputEventCount(); ++i)
      if (i != index && GetEventRegistry().GetInputEvent(i)->name == name)
        refusal = QStringLiteral("Input event name must be unique.");
    if (!refusal.isEmpty()) {
      Warn(refusal);
      // Puts the old name back without the change returning here as another edit.
      ++m_nQuiet;
      item->SetValue(ev->name);
      --m_nQuiet;
    } else {
      {
        AllEngineLocks locks;
        ev->name = name;
      }
      h.rewriteSection(10086, -1, index, -1);
    }
  } else if (code == kLine) {
    auto* line = dynamic_cast<CZQMCustomEnumItem*>(item);
    // N/A gives -1, which passes the check below and is stored, with no line configured.
    const int chosen = line ? InputLineOfChoice(line->GetEnum()) : -1;
    if (chosen >= 0 && CombinationOnLine(chosen) >= 0) {
      Warn(QStringLiteral("The line is driven by the Combination Event #%1. Select another line.")
               .arg(CombinationOnLine(chosen) + 1));
      ++m_nQuiet;
      line->SetEnum(ChoiceOfInputLine(ev->bitNumber));
      --m_nQuiet;
    } else {
      {
        AllEngineLocks locks;
        ev->bitNumber = chosen;
      }
      if (chosen >= 0) ConfigureDigitalInputLine(chosen);
      h.rewriteSection(10086, -1, index, -1);
    }
  }
  RedrawGrid();
}

void CInputEventPropWnd::OnSelectionChanged(CZQMPropertyGridItem* item) {
  // A null item leaves the last selection standing, which is why DeleteSelectedInputEvent resets
  // it itself.
  if (!item || GetEventPaneHost().allSourcesRecording()) return;
  m_nSelected = IndexedItemIdIndex(item->GetID());
}

void CInputEventPropWnd::OnInplaceTextChanged(CZQMPropertyGridInplaceEdit* edit) {
  if (edit && edit->GetItem() && uint32_t(IndexedItemIdCode(edit->GetItem()->GetID())) == kName)
    LimitInplaceEditText(edit, 50);
}

bool CInputEventPropWnd::eventFilter(QObject* watched, QEvent* event) {
  // While the text editor is open the Delete key belongs to the text. CanDelete refuses when all
  // sources are recording; here a recording on slot 0 alone is enough.
  if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete &&
      !m_pGrid->GetInplaceEdit()->isVisible() && m_nSelected >= 0) {
    SourceEngine* first = GetEventPaneHost().engineAt(0);
    if (!(first && first->IsRecording()) && CanDelete()) DeleteSelectedInputEvent();
  }
  return CPropWnd::eventFilter(watched, event);
}

CInputEventPropPane::CInputEventPropPane()
    : CPropPane(InputEventsCmd::kPaneId, QStringLiteral("Input Events"), QSize(250, 500)) {
  // The static makes the registration run once, however many panes are created.
  static const bool registered = [] {
    zorvcmd::RegisterCommand(InputEventsCmd::kAdd, QStringLiteral("Add Input Event"), QKeySequence(),
                             QStringLiteral("Add new input event"));
    zorvcmd::RegisterCommand(InputEventsCmd::kDelete, QStringLiteral("Delete Input Event"), QKeySequence(),
                             QStringLiteral("Delete input event"));
    zorvcmd::RegisterToolBar(InputEventsCmd::kToolBar, {InputEventsCmd::kAdd, InputEventsCmd::kDelete});
    return true;
  }();
  (void)registered;
  SetToolBar(InputEventsCmd::kToolBar, GetTitle());
}

QWidget* CInputEventPropPane::CreateClientWnd(QWidget* parent) {
  auto* wnd = new CInputEventPropWnd(parent);
  m_pWnd = wnd;
  // Filled at once, so the pane opens with the events already in the registry.
  wnd->RebuildGrid();
  return wnd;
}

CZorvPane* CreateInputEventsPane(unsigned paneId) {
  return paneId == InputEventsCmd::kPaneId ? new CInputEventPropPane() : nullptr;
}
