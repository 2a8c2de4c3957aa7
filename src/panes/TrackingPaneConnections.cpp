// The LED and marker connection categories of the tracking pane: named
// lines between two LEDs or markers, the same list on every source. One
// set of operations serves both lists. Removals reach the other sources by
// the connection's id, so a list that differs in order loses the same one.
#include "app/ZorvUtil.h"
#include "engine/SourceEngine.h"
#include "events/EventTypes.h"
#include "panes/TrackingPaneInternal.h"
#include "panes/ZQMButtonItems.h"
#include "panes/ZQMCheckBoxItems.h"
#include "platform/MessageBox.h"

using namespace trackingpane;

// All that differs between the two lists is held in these records: item ids, wording, and 3 LED
// against 12 marker choices per end. Initialisation is by position, so the values must follow the
// member order of TrackingConnectionKind.
const TrackingConnectionKind kLedConnections{true, 5, 863, 864, 865, 866, 867, 3, "LED %1", "LED", "LEDs", 10063};
const TrackingConnectionKind kMarkerConnections{false, 9, 922, 923, 924, 925, 926, 12, "Mrk %1", "Marker", "markers", 10062};

namespace {


// Both numbers are shown from 1: source 0 with id 2 gives "Connection 1.3". The id is used rather
// than the position, so the caption stays the same when an earlier connection is removed.
QString RowCaption(int source, int id) { return QStringLiteral("Connection %1.%2").arg(source + 1).arg(id + 1); }

// Turns an id into this list's own position, or -1 if the list has no such connection.
int PositionOfId(const CMrkConnect& list, int id) {
  for (int p = 0; p < list.GetCount(); ++p)
    if (list.GetId(p) == id) return p;
  return -1;
}

using platform::Warn;

// A new entry named after its row; the caller holds the engine lock.
int AppendConnection(CMrkConnect& list, int source) {
  list.AddConnection();
  // The new entry is the last one. Its default name includes the source, so the same connection
  // starts as "Connection 1.1" on one source and "Connection 2.1" on the next.
  const int p = list.GetCount() - 1;
  list.SetName(p, RowCaption(source, list.GetId(p)));
  return p;
}

// The events of the source after the entry at position s went: their
// connection positions close up, those that used it use none.
void UpdateEventsForRemovedConnection(const TrackingConnectionKind& k, int source, SourceEngine& e, int s) {
  // Events refer to connections by position, so they must follow the removal. With s = 1, an event
  // using positions 2 and 1 ends up with 1 and -1. Losing a connection also resets that event and
  // its statistics, while a mere shift doesn't. An entry already at -1 matches neither test.
  for (int ev = 0; ev < e.GetTrackEventCount(); ++ev) {
    ZQM_TrackEvent* event = e.GetTrackEvent(ev);
    if (!event || event->target != kTargetAngle) continue;
    int32_t* c = k.EventConnections(*event);
    for (int n = 0; n < 2; ++n) {
      if (c[n] == s) {
        c[n] = -1;
        e.ResetEventAndOutput(ev);
        if (Host().clearEventStatistics) Host().clearEventStatistics(source, ev);
      } else if (c[n] > s) {
        --c[n];
      }
    }
  }
}

// Saves the experiment only when each source with an engine has as many connections as source 0. A
// single differing count, or no engine at source 0, means no save.
void AllCountsEqualSave(const TrackingConnectionKind& k) {
  SourceEngine* first = EngineOf(0);
  if (!first) return;
  for (int j = 0; j < SourceCount(); ++j)
    if (SourceEngine* e = EngineOf(j); e && k.List(*e).GetCount() != k.List(*first).GetCount()) return;
  if (Host().saveExperimentSettings) Host().saveExperimentSettings();
}

}  // namespace

// Returns a reference, so the shared code can also reset the selection of the right list.
int& CPropWndTracker::SelectedConnection(const TrackingConnectionKind& k) {
  return k.led ? m_nSelectedLedConnection : m_nSelectedMarkerConnection;
}

void CPropWndTracker::BuildConnectionsCategory(const TrackingConnectionKind& k) {
  CZQMPropertyGridCategory* cat =
      AddCategory(m_pGrid, k.kind, k.led ? QStringLiteral("LED Connections") : QStringLiteral("Marker Connections"),
                  k.led ? QStringLiteral("Connections between LEDs") : QStringLiteral("Connections between markers"));
  auto* add = new CZQMCustom3ButtonBoxItem(QStringLiteral("Add/Remove Connection"));
  add->SetID(Id(k.kind, 0, k.addValue));
  add->SetButtonCount(2);
  add->SetButtonIconSize(15, 11);
  add->SetButtonIcon(1, 345);
  add->SetButtonIcon(2, 347);
  add->SetButtonTooltip(1, QStringLiteral("Add new connection"));
  add->SetButtonTooltip(2, QStringLiteral("Remove existing connection"));
  add->SetDescription(QStringLiteral("Add or remove connection between %1").arg(QLatin1String(k.objects)));
  add->SetValue(QStringLiteral("0"));
  add->SetFlags(0);
  ApplyLook(add);
  // The button row must be in the category before connection rows are added, because
  // AddConnectionRow finds both by id and writes the count into this one.
  cat->AddChildItem(add);
  if (SourceEngine* e = Engine())
    for (int p = 0; p < k.List(*e).GetCount(); ++p) AddConnectionRow(k, p);
  cat->Collapse();
}

// Shows the list entry at position p, which must already exist in the engine's list. Rows are
// added in list order, so p + 1 is also the count shown on the button row.
void CPropWndTracker::AddConnectionRow(const TrackingConnectionKind& k, int p) {
  SourceEngine* e = Engine();
  CZQMPropertyGridItem* cat = FindItem(Id(k.kind, 0, k.kind));
  if (!e || !cat) return;
  const CMrkConnect& list = k.List(*e);
  if (CZQMPropertyGridItem* add = FindItem(Id(k.kind, 0, k.addValue))) add->SetValue(QString::number(p + 1));
  auto* row = new CZQMCustomGridItem(RowCaption(m_nSourceIndex, list.GetId(p)));
  row->SetID(Id(k.kind, p, k.rowValue));
  row->SetValue(list.GetName(p));
  ApplyLook(row);
  cat->AddChildItem(row);
  auto* color = new CZQMCustomColorCheckBoxItem(QStringLiteral("Color"));
  color->SetShowCheckBox(false);
  color->SetID(Id(k.kind, p, k.colorValue));
  color->SetDescription(QStringLiteral("Connection color."));
  uint8_t r, g, b;
  list.GetColor(p, r, g, b);
  color->SetColor(r, g, b);
  ApplyLook(color);
  row->AddChildItem(color);
  for (int end = 0; end < 2; ++end) {
    auto* choice = new CZQMCustomEnumItem(QStringLiteral("%1 %2").arg(QLatin1String(k.endCaption)).arg(end + 1), 1);
    // Choice 1 means no end, and end n is choice n + 2. So a stored -1 selects 1, and a stored 0
    // selects 2, which reads "LED 1" or "Mrk 1".
    choice->AddConstraint(QStringLiteral("N/A"), 1);
    for (int n = 0; n < k.endCount; ++n) choice->AddConstraint(QString::fromLatin1(k.endText).arg(n + 1), n + 2);
    choice->SetID(Id(k.kind, p, end == 0 ? k.firstValue : k.secondValue));
    choice->SetDescription(
        QStringLiteral("%1 %2 for Connection %3").arg(QLatin1String(k.endCaption)).arg(end + 1).arg(p + 1));
    const int marker = end == 0 ? list.GetFirstMarker(p) : list.GetSecondMarker(p);
    choice->SetEnum(marker < 0 ? 1 : marker + 2);
    ApplyLook(choice);
    row->AddChildItem(choice);
  }
  row->Expand();
  if (Host().rebuildEventConnectionChoices) Host().rebuildEventConnectionChoices(m_nSourceIndex, k.led);
}

// Must run before the entry leaves the engine's list, since n is the old count. Later rows then
// take the id of the position before: with four rows and p = 1, row 2 becomes 1 and row 3 becomes
// 2. Going upwards means each id is free when it is taken.
void CPropWndTracker::RemoveConnectionRow(const TrackingConnectionKind& k, int p) {
  SourceEngine* e = Engine();
  const int n = e ? k.List(*e).GetCount() : 0;
  if (CZQMPropertyGridItem* row = FindItem(Id(k.kind, p, k.rowValue))) row->Remove();
  for (int q = p + 1; q < n; ++q)
    for (int v : {k.rowValue, k.colorValue, k.firstValue, k.secondValue})
      if (CZQMPropertyGridItem* item = FindItem(Id(k.kind, q, v))) item->SetID(Id(k.kind, q - 1, v));
}

// Walks the grid and not the engine's list, so it also works when the two no longer match. It
// stops at the first gap, which is why row indices must stay contiguous.
void CPropWndTracker::ClearConnectionRows(const TrackingConnectionKind& k) {
  for (int p = 0;; ++p) {
    CZQMPropertyGridItem* row = FindItem(Id(k.kind, p, k.rowValue));
    if (!row) break;
    row->Remove();
  }
  SelectedConnection(k) = -1;
  if (CZQMPropertyGridItem* add = FindItem(Id(k.kind, 0, k.addValue))) add->SetValue(QStringLiteral("0"));
}

void CPropWndTracker::ClearLedConnectionRows() { ClearConnectionRows(kLedConnections); }
void CPropWndTracker::ClearMarkerConnectionRows() { ClearConnectionRows(kMarkerConnections); }

// Updates colours and ends of existing rows in place. It adds no rows and doesn't rewrite names;
// entries without a row are skipped.
void CPropWndTracker::RefreshConnectionValues(const TrackingConnectionKind& k) {
  SourceEngine* e = Engine();
  if (!e) return;
  const CMrkConnect& list = k.List(*e);
  for (int p = 0; p < list.GetCount(); ++p) {
    uint8_t r, g, b;
    list.GetColor(p, r, g, b);
    SetSwatch(Item<CZQMCustomColorCheckBoxItem>(k.kind, p, k.colorValue), r, g, b);
    const int ends[2] = {list.GetFirstMarker(p), list.GetSecondMarker(p)};
    for (int end = 0; end < 2; ++end)
      if (auto* choice = Item<CZQMCustomEnumItem>(k.kind, p, end == 0 ? k.firstValue : k.secondValue))
        choice->SetEnum(ends[end] < 0 ? 1 : ends[end] + 2);
  }
}

// Adds to this source first, then to the others, each list under its own engine's lock and each
// row after that lock is released.
void CPropWndTracker::AddConnection(const TrackingConnectionKind& k) {
  SourceEngine* e = Engine();
  if (!e) return;
  int p;
  {
    platform::CSLock lock(e->Lock());
    p = AppendConnection(k.List(*e), m_nSourceIndex);
  }
  AddConnectionRow(k, p);
  const int count = k.List(*e).GetCount();
  for (int j = 0; j < SourceCount(); ++j) {
    SourceEngine* other = EngineOf(j);
    // A list that already has the new length is left alone. If this one went from 3 to 4, another
    // with 3 gets an entry and one with 4 doesn't.
    if (j == m_nSourceIndex || !other || k.List(*other).GetCount() == count) continue;
    int q;
    {
      platform::CSLock lock(other->Lock());
      q = AppendConnection(k.List(*other), j);
    }
    if (CPropWndTracker* pane = OpenPane(j)) pane->AddConnectionRow(k, q);
  }
  AllCountsEqualSave(k);
}

void CPropWndTracker::RemoveSelectedConnection(const TrackingConnectionKind& k) {
  SourceEngine* e = Engine();
  const int s = SelectedConnection(k);
  if (!e || s < 0 || s >= k.List(*e).GetCount()) return;
  // Taken before the removal, because afterwards position s belongs to another connection or to
  // none.
  const int id = k.List(*e).GetId(s);
  // One source's removal: rows, list, events, view, selection.
  auto removeAt = [&k](int source, int pos) {
    SourceEngine* engine = EngineOf(source);
    CPropWndTracker* pane = OpenPane(source);
    if (pane) pane->RemoveConnectionRow(k, pos);
    int left;
    {
      // The list and the events that refer to it change under one lock, so nobody holding the lock
      // sees positions that don't match.
      platform::CSLock lock(engine->Lock());
      k.List(*engine).RemoveConnection(pos);
      left = k.List(*engine).GetCount();
      UpdateEventsForRemovedConnection(k, source, *engine, pos);
      if (HasVideoView(source)) engine->RefreshTrackOverlay();
      engine->SetReprocessFrame(true);
    }
    if (pane) {
      // The stored position may now mean a different connection, so a second click on Remove needs
      // a new selection.
      pane->SelectedConnection(k) = -1;
      if (CZQMPropertyGridItem* add = pane->FindItem(Id(k.kind, 0, k.addValue))) add->SetValue(QString::number(left));
    }
    if (Host().rebuildEventConnectionChoices) Host().rebuildEventConnectionChoices(source, k.led);
  };
  // This source goes first, so its new count can show which other lists still have to shrink.
  removeAt(m_nSourceIndex, s);
  const int count = k.List(*e).GetCount();
  for (int j = 0; j < SourceCount(); ++j) {
    SourceEngine* other = EngineOf(j);
    if (j == m_nSourceIndex || !other || k.List(*other).GetCount() == count) continue;
    const int pos = PositionOfId(k.List(*other), id);
    if (pos >= 0) removeAt(j, pos);
  }
  AllCountsEqualSave(k);
}

void CPropWndTracker::OnConnectionItemChanged(const TrackingConnectionKind& k, CZQMPropertyGridItem* item) {
  SourceEngine* e = Engine();
  if (!e) return;
  const int value = ItemIdValue(item->GetID());
  const int p = ItemIdIndex(item->GetID());
  CMrkConnect& list = k.List(*e);
  if (value == k.addValue) {
    auto* box = dynamic_cast<CZQMCustom3ButtonBoxItem*>(item);
    if (box && box->GetClickedButton() == 1) AddConnection(k);
    if (box && box->GetClickedButton() == 2) RemoveSelectedConnection(k);
    // Leaves at once, since adding or removing has changed the list and the index read above may
    // no longer fit.
    return;
  }
  if (p < 0 || p >= list.GetCount()) return;
  if (value == k.rowValue) {
    const QString old = list.GetName(p);
    const QString name = item->GetValue();
    if (name == old) return;
    // Names are compared within this source's list only. A blank or duplicate name is refused with
    // a warning and the row gets its old text back.
    bool unique = true;
    for (int q = 0; q < list.GetCount(); ++q)
      if (q != p && list.GetName(q) == name) unique = false;
    if (name.isEmpty() || !unique) {
      Warn(name.isEmpty() ? QStringLiteral("Connection name can not be blank.")
                          : QStringLiteral("Connection name must be unique."));
      item->SetValue(old);
      return;
    }
    {
      platform::CSLock lock(e->Lock());
      list.SetName(p, name);
    }
    Resave(k.connectionTag, p);
    return;
  }
  if (value == k.colorValue) {
    auto* swatch = dynamic_cast<CZQMCustomColorCheckBoxItem*>(item);
    // Only a click on the swatch opens the chooser. The flag is cleared before the dialog opens,
    // so the same click isn't acted on twice.
    if (!swatch || !swatch->IsColorClicked()) return;
    swatch->SetColorClicked(false);
    uint8_t r, g, b;
    list.GetColor(p, r, g, b);
    // The chooser runs without the engine lock, which is taken only to store the result.
    const std::optional<QColor> c = ChooseTrackingColor(QColor(r, g, b));
    if (!c) return;
    {
      platform::CSLock lock(e->Lock());
      list.SetColor(p, uint8_t(c->red()), uint8_t(c->green()), uint8_t(c->blue()));
      e->SetReprocessFrame(true);
    }
    swatch->SetColor(c->red(), c->green(), c->blue());
    RedrawGrid();
    Resave(k.connectionTag, p);
    return;
  }
  if (value != k.firstValue && value != k.secondValue) return;
  auto* choice = dynamic_cast<CZQMCustomEnumItem*>(item);
  if (!choice) return;
  const bool first = value == k.firstValue;
  const int v = choice->GetEnum();
  // Reverses the choice numbering: 1 gives -1 and 2 gives 0.
  const int end = v - 2 < 0 ? -1 : v - 2;
  const int current = first ? list.GetFirstMarker(p) : list.GetSecondMarker(p);
  const int other = first ? list.GetSecondMarker(p) : list.GetFirstMarker(p);
  if (end == current) return;
  // Two equal ends are refused only for real objects; both ends may be N/A at once.
  if (end >= 0 && other == end) {
    Warn(QStringLiteral("C984 Connection points must be different."));
    if (k.led) {
      // The connection keeps its end, and the row shows it again.
      choice->SetEnum(current < 0 ? 1 : current + 2);
    } else {
      choice->SetEnum(1);
      platform::CSLock lock(e->Lock());
      if (first)
        list.SetFirstMarker(p, -1);
      else
        list.SetSecondMarker(p, -1);
    }
    return;
  }
  // Writes the end chosen above into one engine. The other sources are matched by position p here,
  // not by id, so lists too short to have that position are passed over below.
  auto setEnd = [&](SourceEngine& engine) {
    platform::CSLock lock(engine.Lock());
    CMrkConnect& l = k.List(engine);
    if (first)
      l.SetFirstMarker(p, end);
    else
      l.SetSecondMarker(p, end);
    engine.SetReprocessFrame(true);
  };
  setEnd(*e);
  for (int j = 0; j < SourceCount(); ++j) {
    SourceEngine* o = EngineOf(j);
    if (j == m_nSourceIndex || !o || p >= k.List(*o).GetCount()) continue;
    const int theirs = first ? k.List(*o).GetFirstMarker(p) : k.List(*o).GetSecondMarker(p);
    // A source that already has this end isn't locked or made to process its frame again.
    if (theirs == end) continue;
    setEnd(*o);
    if (CPropWndTracker* pane = OpenPane(j))
      if (auto* mirrored = pane->Item<CZQMCustomEnumItem>(k.kind, p, value)) mirrored->SetEnum(v);
  }
  // Runs once, for this source's section, after the other sources have been updated.
  Resave(k.connectionTag, p);
}
