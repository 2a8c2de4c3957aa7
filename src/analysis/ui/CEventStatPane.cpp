/*
 * Shows up to eight sources' track and combination events, and the global combinations, as rows of
 * a ten-column grid with their counts, times and track lengths. The view's row list, the grid's
 * rows and the row number stored in each event describe the same table, so a row is added or
 * removed in all three together. Nearly every method follows one path: visit the event through its
 * engine or the registry, copy out what is needed, then write the cells after the visit has ended.
 * The refresh methods also use a mark in the event that remembers whether its highlight is drawn.
 * Menu commands and double clicks are not handled here but posted to the window given in the
 * hooks.
 */
#include "analysis/ui/CEventStatPane.h"

#include <QFontMetrics>
#include <QLocale>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <chrono>
#include <mutex>
#include <thread>

#include "app/NumericHelpers.h"
#include "arena/ZQM_Arena.h"
#include "engine/SourceEngine.h"
#include "events/EventTypes.h"
#include "events/ZQM_EventComb.h"
#include "events/ZQM_EventGlobal.h"
#include "events/ZQM_SourceEvents.h"
#include "events/ZQM_TrackEvent.h"
#include "events/ZQM_ZoneSeq.h"
#include "platform/PostMessage.h"
#include "sync/DaqmxDigitalDevice.h"

namespace {

// The view whose table the events' row numbers refer to. It is set by the constructor and by the
// pane's SetView, and cleared by the destructor only if it still points to the view being
// destroyed.
CEventStatView* g_pStatView = nullptr;
// Source numbers run from 0 to 7. A source below 0 stands for the global combination events, which
// belong to the registry and have no engine.
constexpr int kSources = 8;
// This value is slightly above the double-precision pi, so an angle of exactly pi passes the range
// checks in LiveValue whether it was computed in single or double precision. Double-precision pi
// converts to 179.999995 degrees, which still shows as 180.000.
constexpr double kPi = 3.1415927410125732;  // pi as a single-precision float
const QString kNA = QStringLiteral("N/A");
const QString kPlusMinus = QString(QChar(0x00B1));

QWidget* CreateStatView(QWidget* parent) { return new CEventStatView(parent); }
const CZorvViewClass kStatViewClass{"CEventStatView", &CreateStatView};

QFont Tahoma(bool bold) {
  QFont f(QStringLiteral("Tahoma"));
  f.setPixelSize(13);
  f.setWeight(bold ? QFont::Bold : QFont::Thin);
  return f;
}

// The colour is packed with red in the lowest byte, then green, then blue: 0xFF8000 gives red 0,
// green 128 and blue 255.
QColor EventColour(uint32_t c) { return QColor(int(c & 0xff), int((c >> 8) & 0xff), int((c >> 16) & 0xff)); }

double Degrees(double radians) { return radians * 180.0 / kPi; }

// One cell write decided under an engine's lock and done after it.
struct CellWrite {
  // The kind decides which of the other members count: kText uses only the text, kNumber the value
  // and decimals, kBack the two colour members.
  enum Kind { kText, kNumber, kBack } kind = kText;
  int col = 0;
  QString text;
  double value = 0.0;
  int decimals = 0;
  bool eventColour = false;  // kBack: the event's colour, else the default
  QColor colour;
};

// The writes for one row, applied in the order they were added, so a later write to a cell wins
// over an earlier one. Row -1 means that no event was found and nothing is to be written.
struct RowWrites {
  int row = -1;
  std::vector<CellWrite> cells;
  void Text(int col, const QString& t) { cells.push_back({CellWrite::kText, col, t, 0.0, 0, false, {}}); }
  void Number(int col, double v, int d) { cells.push_back({CellWrite::kNumber, col, {}, v, d, false, {}}); }
  void Back(int col, bool eventColour, QColor c = {}) {
    cells.push_back({CellWrite::kBack, col, {}, 0.0, 0, eventColour, c});
  }
};

QString OutputText(const ZQM_TrackEventBasic& ev, SourceEngine* e) {
  if (!e) {
    if (ev.bitNumber >= 0 && IsDigitalOutputReady() > 0)
      return QString::asprintf("P%d.%d", int(ev.bitNumber / 8), int(ev.bitNumber % 8));
    return kNA;
  }
  return ev.bitNumber >= 0 && e->IsDigitalDeviceReady() ? OutputLineShortName(ev.bitNumber) : kNA;
}

int HeadZoneOf(const ZQM_TrackEvent& ev, int mode) { return mode == 2 ? ev.ledHeadZone : ev.markerHeadZone; }

// Columns 1 and 2 of a track event; a null string keeps the cell.
void TargetTexts(const ZQM_TrackEvent& ev, SourceEngine& e, int mode, QString& c1, QString& c2) {
  // Both strings start null, and stay so when the arena has no zones or the zone or sequence is
  // not found. The caller then leaves the old cell text alone, which differs from writing N/A for
  // a target that has not been chosen.
  c1 = c2 = QString();
  const ZQM_Arena* arena = e.GetArena();
  switch (ev.target) {
    case kTargetZone:
    case kTargetHeadDirectionToZone: {
      const bool toZone = ev.target == kTargetHeadDirectionToZone;
      const QString word = toZone ? QStringLiteral("Head Dir to Zone") : QStringLiteral("Zone");
      const int zone = toZone ? HeadZoneOf(ev, mode) : ev.targetIndex;
      if (zone < 0) {
        c1 = word;
        c2 = kNA;
      } else if (arena && arena->ZoneCount() > 0) {
        if (const ZQM_BasicZOI* z = arena->Zone(zone)) {
          c1 = word + " " + z->GetCode();
          c2 = z->GetName();
        }
      }
      return;
    }
    case kTargetZoneSequence: {
      if (ev.targetIndex < 0) {
        c1 = QStringLiteral("Sequence");
        c2 = kNA;
        return;
      }
      const ZQM_SourceEvents& lists = e.GetSourceEvents();
      // The event holds the sequence's number, not its place in the list, so the number must go
      // through FindZoneSeq before GetZoneSeq can use it.
      if (const ZQM_ZoneSeq* q = lists.GetZoneSeq(lists.FindZoneSeq(ev.targetIndex))) {
        c1 = QStringLiteral("Seq ") + q->shortName;
        c2 = q->name;
      }
      return;
    }
    // For measured targets only column 1 is set here. Column 2 stays null because RefreshTrackRows
    // writes the live value there.
    default: {
      bool keep = false;
      const QString t =
          EventStatText::MeasureTarget(ev, mode, e.GetUseCalib(), e.GetMeanScale(), e.GetCalibUnits(), keep);
      if (!keep) c1 = t;
      return;
    }
  }
}

// Without the hook the mode is 0, for which Object gives N/A and MeasureTarget keeps the cell for
// direction and angle targets.
int TrackingMode() {
  const EventStatHooks& h = GetEventStatHooks();
  return h.trackingMode ? h.trackingMode() : 0;
}

}  // namespace

// ---- Texts ----------------------------------------------------------------------

namespace EventStatText {

// Uses the default locale, unlike Fixed3, which writes a point whatever the locale: 1.5 with three
// decimals is "1,500" here under a German locale and "1.500" there.
QString Number(double v, int decimals) { return QLocale().toString(v, 'f', decimals); }

QString Fixed3(double v) { return QString::asprintf("%.3f", RoundToDecimals(v, 3)); }

// A code outside 0 to 3 gives a null string. The check must come before the array is indexed.
QString Operator(int32_t op) {
  static const char* const names[4] = {"AND", "OR", "NOT", "XOR"};
  return op >= 0 && op <= 3 ? QString::asprintf("%s", names[op]) : QString();
}

// Text for column 2 while tracking runs. Speed below 0, a direction outside -pi to pi and an angle
// outside 0 to pi count as no measurement and give N/A. Other targets give a null string, so the
// zone or sequence name in the cell survives. A speed of 10 with a scale of 0.05 reads "0.500"
// when calibrated and "10.000" when not.
QString LiveValue(int32_t target, double value, bool useCalib, double meanScale) {
  switch (target) {
    case kTargetSpeed: return value < 0.0 ? kNA : Fixed3(useCalib ? value * meanScale : value);
    case kTargetHeadDirection: return value >= -kPi && value <= kPi ? Fixed3(Degrees(value)) : kNA;
    case kTargetAngle: return value >= 0.0 && value <= kPi ? Fixed3(Degrees(value)) : kNA;
    default: return QString();
  }
}

// Builds column 1 for speed, direction and angle targets. When keep comes back true the returned
// string is null and must not be written: the target is of another kind, or the tracking mode
// gives it no text.
QString MeasureTarget(const ZQM_TrackEvent& ev, int32_t mode, bool useCalib, double meanScale, int32_t units,
                      bool& keep) {
  keep = false;
  switch (ev.target) {
    case kTargetSpeed:
      if (ev.threshold < 0.0) return kNA;
      // With calibration, a threshold of 100 pixels per second and a scale of 0.05 read "5.0
      // cm/s", or "5.0 in./s" when units is not zero.
      if (useCalib)
        return QString::asprintf(units ? "%.1f in./s" : "%.1f cm/s", ev.threshold * meanScale);
      return QString::asprintf("%.1f pixel/s", ev.threshold);
    case kTargetHeadDirection: {
      bool single = false;
      // Modes 3 and 4 look at the marker and mode 2 at the LED. In other modes the break leaves
      // the switch, not just this if, and so ends in keep = true. If a single object or the
      // averaged centre is used, only the tolerance is shown; otherwise a threshold of 0.7854 and
      // a tolerance of 0.1745 radians give "45.0 ± 10.0 degrees".
      if (mode == 3 || mode == 4)
        single = ev.useAveragedCentGrav || ev.activeMarker >= 0;
      else if (mode == 2)
        single = ev.useAveragedCentGrav || ev.activeLed >= 0;
      else
        break;
      const QString tolerance = QString::asprintf("%.1f", Degrees(ev.angleTolerance));
      if (single) return kPlusMinus + " " + tolerance + " degrees";
      return QString::asprintf("%.1f", Degrees(ev.threshold)) + " " + kPlusMinus + " " + tolerance + " degrees";
    }
    case kTargetAngle:
      if (mode >= 2 && mode <= 4) return QString::asprintf("%.1f degrees", Degrees(ev.threshold));
      break;
    default: break;
  }
  keep = true;
  return QString();
}

// Object numbers are stored from 0 and shown from 1: in mode 2 an active LED of 0 reads "LED 1",
// and in mode 3 an active marker of 2 reads "Mrk 3". The averaged centre is tested first, so it
// wins over a chosen object.
QString Object(const ZQM_TrackEvent& ev, int32_t mode) {
  if (mode == 1) return QStringLiteral("CG");
  if (mode < 2 || mode > 4) return kNA;
  if (ev.useAveragedCentGrav) return QStringLiteral("ACG");
  const int object = mode == 2 ? ev.activeLed : ev.activeMarker;
  if (object < 0) return kNA;
  return QString::asprintf("%s%d", mode == 2 ? "LED " : "Mrk ", object + 1);
}

QString LengthHeading(bool useCalib, int32_t units) {
  if (!useCalib) return QStringLiteral("Track Length, pixel");
  return units ? QStringLiteral("Track Length, in.") : QStringLiteral("Track Length, cm");
}

}  // namespace EventStatText

// ---- Hooks and access ----------------------------------------------------------------

EventStatHooks& GetEventStatHooks() {
  // A static inside the function is built on the first call, so the hooks can be set or read
  // during the start-up of other globals too.
  static EventStatHooks hooks;
  return hooks;
}
// Replaces the whole set. A hook left empty in the new set is gone, so a caller that wants to
// change one must start from a copy of the present set.
void SetEventStatHooks(EventStatHooks hooks) { GetEventStatHooks() = std::move(hooks); }

CEventStatView* EventStatView() { return g_pStatView; }
bool IsEventStatViewOpen() { return g_pStatView != nullptr; }

// Finds an event and runs fn on it while its owner is held, returning false if the source is not
// open or has no such event. The event and engine references are good only inside fn, so callers
// copy values out. The engine pointer is null for global events alone, and for those comb is
// ignored.
bool WithStatEvent(int source, int index, bool comb,
                   const std::function<void(ZQM_TrackEventBasic&, SourceEngine*)>& fn) {
  if (source < 0) {
    ZQM_EventRegistry& r = GetEventRegistry();
    std::lock_guard<platform::CriticalSection> guard(r.GetGlobalEvaluationLock());
    ZQM_EventComb* c = r.GetGlobalCombinationEvent(index);
    if (!c) return false;
    fn(*c, nullptr);
    return true;
  }
  // The engine may be open and still lack the event, so the result comes from this flag and not
  // from WithOpenEngine.
  bool found = false;
  WithOpenEngine(source, [&](SourceEngine& e) {
    ZQM_TrackEventBasic* ev = nullptr;
    if (comb)
      ev = e.GetSourceEvents().GetCombinationEvent(index);
    else
      ev = e.GetTrackEvent(index);
    if (!ev) return;
    found = true;
    fn(*ev, &e);
  });
  return found;
}

// ---- The grid ---------------------------------------------------------------------------

UGEventStatGrid::UGEventStatGrid(QWidget* parent) : CUGCtrl(parent) {}

QString UGEventStatGrid::Heading(int col) const {
  if (col < 0 || col > 9) return QString();
  return m_lower[col].isEmpty() ? m_upper[col] : m_upper[col] + "\n" + m_lower[col];
}

// Only the upper half changes. The lower half, such as "Last" or "Cumulative", is kept and joined
// on again by Heading, so the length unit can change without losing it.
void UGEventStatGrid::SetUpperHeading(int col, const QString& upper) {
  if (col < 0 || col > 9) return;
  m_upper[col] = upper;
  QuickSetText(col, -1, Heading(col));
}

void UGEventStatGrid::OnSetup() {
  SetNumberCols(10);
  SetNumberRows(0);
  EnableMenu(true);
  // Two heading rows: the upper one spans its columns, so each column's
  // heading shows both.
  SetTH_NumberRows(2);
  SetTH_Height(40);
  SetSH_NumberCols(1);
  SetSH_Width(40);
  // The order of these arrays fixes the column numbers used as plain literals in the rest of the
  // code: 0 name, 1 and 2 target, 3 object, 4 output, 5 count, 6 and 7 times, 8 and 9 lengths.
  // Moving a column means changing those literals too.
  const char* upper[10] = {"Event Name", "Target", "Target", "Object", "Output", "Count",
                           "Time, s", "Time, s", "Track Length, pix", "Track Length, pix"};
  const char* lower[10] = {"", "Type", "Name", "", "", "", "Last", "Cumulative", "Last", "Cumulative"};
  for (int c = 0; c < 10; ++c) {
    m_upper[c] = QString::fromLatin1(upper[c]);
    m_lower[c] = QString::fromLatin1(lower[c]);
  }
  QuickSetText(-1, -1, QStringLiteral("No."));
  // Column -1 is the side heading. It shares the font, colour and alignment, but its text was set
  // just above, and Heading has no entry for it.
  for (int c = -1; c < 10; ++c) {
    if (c >= 0) QuickSetText(c, -1, Heading(c));
    QuickSetFont(c, -1, Tahoma(true));
    QuickSetBackColor(c, -1, headingColor);
    QuickSetAlignment(c, -1, UGAlign::kCenter | UGAlign::kVCenter);
    QuickSetCellTypeEx(c, -1, UGCellTypeEx::kMultiLine);
  }
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Highlights are turned off by writing this colour, so it has to match the look of an unmarked
  // cell.
  defaultBackground = palette().color(QPalette::Base);
  OnMenuStart(0, 0, UGSection::kGrid);
}

void UGEventStatGrid::OnDClicked(int, int row, const QPoint&, bool) {
  if (QObject* w = GetEventStatHooks().window) platform::PostMessage(w, EventStatPane::kRowOpened, 0, row);
}

int UGEventStatGrid::OnMenuStart(int, int, int section) {
  if (section == UGSection::kGrid) {
    // The menu is filled again on every call, so it must be emptied first or the two commands
    // would pile up.
    EmptyMenu();
    AddMenuItem(EventStatPane::kResetSelected, QStringLiteral("Reset Selected Event"));
    AddMenuItem(EventStatPane::kResetAll, QStringLiteral("Reset All Events"));
  }
  return 1;
}

void UGEventStatGrid::OnMenuCommand(int, int row, int section, int item) {
  QObject* w = GetEventStatHooks().window;
  if (!w) return;
  // From a heading the row is negative, and the frame ignores it.
  if (section != UGSection::kGrid) row = -1;
  if (item == EventStatPane::kResetSelected) platform::PostMessage(w, EventStatPane::kResetRow, 0, row);
  if (item == EventStatPane::kResetAll) platform::PostMessage(w, EventStatPane::kResetAllRows, 0, 0);
}

// ---- The view ------------------------------------------------------------------------------

CEventStatView::CEventStatView(QWidget* parent) : QWidget(parent) {
  g_pStatView = this;
  m_pGrid = new UGEventStatGrid(this);
  m_pGrid->setProperty("controlId", EventStatPane::kGridId);
  m_pGrid->AttachGrid();
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(m_pGrid);
  TellEngines(true);
  RebuildTable();
}

CEventStatView::~CEventStatView() {
  // A layout change builds the new table before the old one is deleted: the
  // engines, the refreshes and the events' rows are then the new table's.
  if (g_pStatView != this) return;
  g_pStatView = nullptr;
  TellEngines(false);
  SetEventStatSourceSlot(-1);
  // The events keep no row of a table that is gone.
  for (const EventTableInfoStruct& r : m_rows)
    WithStatEvent(r.source, r.index, r.kind == 1, [](ZQM_TrackEventBasic& ev, SourceEngine*) {
      ev.statisticsRow = -1;
      ev.statisticsActiveMark = false;
    });
}

// An engine that is not open does not get the message. RebuildTable therefore sends it again, to
// reach engines opened since the view was made.
void CEventStatView::TellEngines(bool open) {
  for (int s = 0; s < kSources; ++s) WithOpenEngine(s, [open](SourceEngine& e) { e.SetEventStatViewOpen(open); });
}

// Without the hook no source is shown and the table holds global combinations only. The clamp
// keeps a hook's answer within the engines that exist.
int CEventStatView::ShownSourceCount() const {
  const EventStatHooks& h = GetEventStatHooks();
  return h.shownSourceCount ? std::clamp(h.shownSourceCount(), 0, kSources) : 0;
}

QColor CEventStatView::Background(int col, int row) const {
  CUGCell cell;
  if (!m_pGrid->GetCell(col, row, &cell)) return QColor();
  return cell.GetBackColor().isValid() ? cell.GetBackColor() : m_pGrid->defaultBackground;
}

// The cell is read before it is changed so that its other properties, such as font and background,
// are written back with the new figure.
void CEventStatView::SetNumberCell(int col, int row, double v, int decimals) {
  CUGCell cell;
  m_pGrid->GetCell(col, row, &cell);
  cell.SetNumber(v);
  cell.SetText(EventStatText::Number(v, decimals));
  m_pGrid->SetCell(col, row, &cell);
}

// The events must let go of their rows while m_rows still tells which events they are. Clearing
// the list first would leave old row numbers in them.
void CEventStatView::RemoveAllRows() {
  for (const EventTableInfoStruct& r : m_rows)
    WithStatEvent(r.source, r.index, r.kind == 1, [](ZQM_TrackEventBasic& ev, SourceEngine*) {
      ev.statisticsRow = -1;
      ev.statisticsActiveMark = false;
    });
  m_rows.clear();
  m_pGrid->SetNumberRows(0);
}

void CEventStatView::RebuildTable() {
  RemoveAllRows();
  TellEngines(true);
  const int shown = ShownSourceCount();
  for (int s = 0; s < shown; ++s) {
    int tracks = 0, combs = 0;
    // Only the counts are taken during the visit. AddEventRow visits the engine again for each
    // event, and skips one that has gone in the meantime.
    if (!WithOpenEngine(s, [&](SourceEngine& e) {
          tracks = e.GetTrackEventCount();
          combs = e.GetSourceEvents().GetCombinationEventCount();
        }))
      continue;
    for (int i = 0; i < tracks; ++i) AddEventRow(s, i, false);
    for (int i = 0; i < combs; ++i) AddEventRow(s, i, true);
  }
  const int globals = GetEventRegistry().GetGlobalCombinationEventCount();
  for (int i = 0; i < globals; ++i) AddEventRow(-1, i, true);
  UpdateLengthHeading();
  for (int s = 0; s < kSources; ++s) UpdateMeasureTargetCells(s);
  m_pGrid->RedrawAll();
  // The result-ready thread posts the refreshes for one source.
  const EventStatHooks& h = GetEventStatHooks();
  // The hook may name the source; a negative answer means the first shown source that is open. If
  // there is none, the slot is set to -1.
  int slot = h.refreshSource ? h.refreshSource() : -1;
  for (int s = 0; slot < 0 && s < shown; ++s)
    if (WithOpenEngine(s, [](SourceEngine&) {})) slot = s;
  SetEventStatSourceSlot(slot);
}

// The list and the grid take the row at the same position before the event learns its number. The
// rows below have moved down by one, so their events are renumbered from p + 1.
void CEventStatView::InsertRow(int p, const EventTableInfoStruct& entry) {
  m_rows.insert(m_rows.begin() + p, entry);
  if (p >= m_pGrid->GetNumberRows())
    m_pGrid->AppendRow();
  else
    m_pGrid->InsertRow(p);
  WithStatEvent(entry.source, entry.index, entry.kind == 1,
                [p](ZQM_TrackEventBasic& ev, SourceEngine*) { ev.statisticsRow = p; });
  Renumber(p + 1, entry.source, entry.kind, false);
}

// Writes the present row number into the event of each row from `from` on. On a removal, the later
// entries of the same source and kind also drop their index by one: with events 0 to 3 and event 1
// removed, entries 2 and 3 become 1 and 2. The lookup must come before the decrement, because the
// removed event is still in the engine's list and the old indexes still apply.
void CEventStatView::Renumber(int from, int source, int kind, bool removal) {
  for (int r = from; r < int(m_rows.size()); ++r) {
    EventTableInfoStruct& e = m_rows[size_t(r)];
    WithStatEvent(e.source, e.index, e.kind == 1, [r](ZQM_TrackEventBasic& ev, SourceEngine*) { ev.statisticsRow = r; });
    if (removal && e.source == source && e.kind == kind) --e.index;
  }
}

// Keeps the rows grouped: track events by source, then the sources' combinations by source, then
// the global ones. With two track events and one combination in each of sources 0 and 1, and one
// global, the rows are 0-1 and 2-3 for the tracks, 4 and 5 for the combinations and 6 for the
// global. A new event goes to the end of its group, so events of one list must be added in index
// order.
void CEventStatView::AddEventRow(int source, int index, bool comb) {
  if (source >= kSources) return;
  int p = int(m_rows.size());
  // A track event goes before the first row that is a combination or belongs to a higher source.
  // If there is no such row, p stays at the end of the table.
  if (!comb && source >= 0) {
    for (int r = 0; r < int(m_rows.size()); ++r)
      if (m_rows[size_t(r)].kind != 0 || m_rows[size_t(r)].source > source) {
        p = r;
        break;
      }
  } else if (comb && source >= 0) {
    for (int r = 0; r < int(m_rows.size()); ++r) {
      const EventTableInfoStruct& e = m_rows[size_t(r)];
      if (e.kind == 1 && (e.source < 0 || e.source > source)) {
        p = r;
        break;
      }
    }
  } else if (!comb) {
    return;  // a track event always has a source
  }
  // Checked before anything is inserted, so that an index without an event does not leave an empty
  // row.
  bool exists = WithStatEvent(source, index, comb, [](ZQM_TrackEventBasic&, SourceEngine*) {});
  if (!exists) return;
  InsertRow(p, EventTableInfoStruct{comb ? 1 : 0, source, index});
  if (comb)
    FillCombinationRow(p, source, index);
  else
    FillTrackRow(p, source, index);
  if (index == 0 && m_pGrid->GetNumberRows() > 0) m_pGrid->defaultBackground = m_pGrid->palette().color(QPalette::Base);
  m_pGrid->RedrawRow(p);
}

// What an event has counted so far. A row is made for an event the engines
// may have counted for a long time (the pane made again by a layout change):
// it starts from the event's figures, which are zero for a new event.
struct RowFigures {
  double count = 0, lastDuration = 0, totalDuration = 0, lastLength = 0, totalLength = 0;
};
// Paths are stored in pixels and scaled only for a calibrated engine. A global event has no
// engine, so its figures pass through unscaled.
RowFigures FiguresOf(const ZQM_TrackEventBasic& ev, const SourceEngine* e) {
  const bool calib = e && e->GetUseCalib();
  const double scale = e ? e->GetMeanScale() : 1.0;
  return {double(ev.live.occurrences), ev.live.occurrenceDuration, ev.live.totalDuration,
          calib ? ev.live.occurrencePath * scale : ev.live.occurrencePath,
          calib ? ev.live.totalPath * scale : ev.live.totalPath};
}

void CEventStatView::FillTrackRow(int row, int source, int index) {
  QString shortName, name, c1, c2, object, output;
  RowFigures figures;
  // The mode is fetched before the visit, so the hook does not run while the engine is held.
  const int mode = TrackingMode();
  WithStatEvent(source, index, false, [&](ZQM_TrackEventBasic& b, SourceEngine* e) {
    // The cast holds because a lookup with comb false on a real source returns a track event. The
    // engine pointer used below is not null for the same reason: AddEventRow refuses a track event
    // without a source.
    auto& ev = static_cast<ZQM_TrackEvent&>(b);
    shortName = ev.shortName;
    name = ev.name;
    TargetTexts(ev, *e, mode, c1, c2);
    object = EventStatText::Object(ev, mode);
    output = OutputText(ev, e);
    figures = FiguresOf(ev, e);
  });
  m_pGrid->QuickSetText(-1, row, shortName);
  m_pGrid->QuickSetText(0, row, name);
  if (!c1.isNull()) m_pGrid->QuickSetText(1, row, c1);
  if (!c2.isNull()) m_pGrid->QuickSetText(2, row, c2);
  m_pGrid->QuickSetText(3, row, object);
  m_pGrid->QuickSetText(4, row, output);
  SetNumberCell(5, row, figures.count, 0);
  SetNumberCell(6, row, figures.lastDuration, 3);
  SetNumberCell(7, row, figures.totalDuration, 3);
  SetNumberCell(8, row, figures.lastLength, 3);
  SetNumberCell(9, row, figures.totalLength, 3);
  for (int c = -1; c < 10; ++c) {
    m_pGrid->QuickSetAlignment(c, row, UGAlign::kCenter | UGAlign::kVCenter);
    if (c >= 0) m_pGrid->QuickSetFont(c, row, Tahoma(false));
  }
  m_pGrid->QuickSetBackColor(-1, row, m_pGrid->headingColor);
}

void CEventStatView::FillCombinationRow(int row, int source, int index) {
  QString shortName, name, op, output;
  RowFigures figures;
  WithStatEvent(source, index, true, [&](ZQM_TrackEventBasic& b, SourceEngine* e) {
    auto& ev = static_cast<ZQM_EventComb&>(b);
    shortName = ev.shortName;
    name = ev.name;
    op = EventStatText::Operator(ev.operation);
    output = OutputText(ev, e);
    figures = FiguresOf(ev, e);
  });
  m_pGrid->QuickSetText(-1, row, shortName);
  m_pGrid->QuickSetText(0, row, name);
  m_pGrid->QuickSetText(1, row, op);
  m_pGrid->QuickSetText(2, row, kNA);
  m_pGrid->QuickSetText(3, row, kNA);
  m_pGrid->QuickSetText(4, row, output);
  SetNumberCell(5, row, figures.count, 0);
  SetNumberCell(6, row, figures.lastDuration, 3);
  SetNumberCell(7, row, figures.totalDuration, 3);
  // SetNumberCell writes text as well as a number, so N/A has to be written after it or the two
  // cells would show zero.
  for (int c = 8; c < 10; ++c) SetNumberCell(c, row, 0.0, 3);
  m_pGrid->QuickSetText(8, row, kNA);
  m_pGrid->QuickSetText(9, row, kNA);
  for (int c = -1; c < 10; ++c) {
    m_pGrid->QuickSetAlignment(c, row, UGAlign::kCenter | UGAlign::kVCenter);
    if (c >= 0) m_pGrid->QuickSetFont(c, row, Tahoma(false));
  }
  m_pGrid->QuickSetBackColor(-1, row, m_pGrid->headingColor);
}

// Call this while the event is still in its engine's or the registry's list: the row number is
// read from the event itself, and Renumber looks up the later events by their old indexes. An
// event without a row changes nothing in the table.
void CEventStatView::RemoveEventRow(int source, int index, bool comb) {
  int r = -1;
  WithStatEvent(source, index, comb, [&](ZQM_TrackEventBasic& ev, SourceEngine*) {
    r = ev.statisticsRow;
    ev.statisticsRow = -1;
    ev.statisticsActiveMark = false;
  });
  if (r < 0 || r >= int(m_rows.size())) return;
  // A copy, because the erase below destroys the entry whose source and kind Renumber still needs.
  const EventTableInfoStruct gone = m_rows[size_t(r)];
  m_rows.erase(m_rows.begin() + r);
  m_pGrid->DeleteRow(r);
  Renumber(r, gone.source, gone.kind, true);
}

// For a row outside the table the three arguments are left as they were, so the caller must give
// them values it can recognise.
void CEventStatView::GetRowInfo(int row, int& source, int& index, int& kind) const {
  if (row < 0 || row >= int(m_rows.size())) return;
  source = m_rows[size_t(row)].source;
  index = m_rows[size_t(row)].index;
  kind = m_rows[size_t(row)].kind;
}

namespace {
// The event's row in a table of `rows` rows, or -1.
int RowOf(const ZQM_TrackEventBasic& ev, int rows) {
  // The stored number is checked against the table's present size before it is used, as -1 marks
  // an event without a row.
  return ev.statisticsRow >= 0 && ev.statisticsRow < rows ? ev.statisticsRow : -1;
}
}  // namespace

void CEventStatView::UpdateNameCell(int source, int index, bool comb) {
  int row = -1;
  QString name;
  WithStatEvent(source, index, comb, [&](ZQM_TrackEventBasic& ev, SourceEngine*) {
    row = RowOf(ev, RowCount());
    name = ev.name;
  });
  if (row < 0) return;
  m_pGrid->QuickSetText(0, row, name);
  m_pGrid->RedrawCell(0, row);
}

void CEventStatView::UpdateTargetCells(int source, int index, bool comb) {
  int row = -1;
  QString c1, c2;
  const int mode = TrackingMode();
  WithStatEvent(source, index, comb, [&](ZQM_TrackEventBasic& b, SourceEngine* e) {
    row = RowOf(b, RowCount());
    if (comb)
      c1 = EventStatText::Operator(static_cast<ZQM_EventComb&>(b).operation);
    else if (e)
      TargetTexts(static_cast<ZQM_TrackEvent&>(b), *e, mode, c1, c2);
  });
  if (row < 0) return;
  // An operator text that is empty leaves the cell of a combination alone, while a track event's
  // cell is kept only for a null text.
  if (!c1.isEmpty() || (!comb && !c1.isNull())) m_pGrid->QuickSetText(1, row, c1);
  if (!c2.isNull()) m_pGrid->QuickSetText(2, row, c2);
  m_pGrid->RedrawRow(row);
}

void CEventStatView::UpdateObjectCell(int source, int index) {
  int row = -1;
  QString text;
  const int mode = TrackingMode();
  WithStatEvent(source, index, false, [&](ZQM_TrackEventBasic& b, SourceEngine*) {
    row = RowOf(b, RowCount());
    text = EventStatText::Object(static_cast<ZQM_TrackEvent&>(b), mode);
  });
  if (row < 0) return;
  m_pGrid->QuickSetText(3, row, text);
  m_pGrid->QuickSetAlignment(3, row, UGAlign::kCenter | UGAlign::kVCenter);
  m_pGrid->RedrawCell(3, row);
}

void CEventStatView::UpdateOutputCell(int source, int index, bool comb) {
  int row = -1;
  QString text;
  WithStatEvent(source, index, comb, [&](ZQM_TrackEventBasic& b, SourceEngine* e) {
    row = RowOf(b, RowCount());
    text = OutputText(b, e);
  });
  if (row < 0) return;
  m_pGrid->QuickSetText(4, row, text);
  m_pGrid->RedrawCell(4, row);
}

// Goes over the speed, direction and angle targets, whose text depends on calibration or tracking
// mode. It can be called for a source that is not open, and then writes nothing.
void CEventStatView::UpdateMeasureTargetCells(int source) {
  if (RowCount() == 0) return;
  const int mode = TrackingMode();
  std::vector<std::pair<int, QString>> writes;
  WithOpenEngine(source, [&](SourceEngine& e) {
    for (int i = 0; i < e.GetTrackEventCount(); ++i) {
      const ZQM_TrackEvent* ev = e.GetTrackEvent(i);
      if (!ev || RowOf(*ev, RowCount()) < 0) continue;
      if (ev->target != kTargetSpeed && ev->target != kTargetHeadDirection && ev->target != kTargetAngle) continue;
      bool keep = false;
      const QString t = EventStatText::MeasureTarget(*ev, mode, e.GetUseCalib(), e.GetMeanScale(), e.GetCalibUnits(), keep);
      if (!keep) writes.emplace_back(ev->statisticsRow, t);
    }
  });
  for (const auto& [row, text] : writes) {
    m_pGrid->QuickSetText(1, row, text);
    m_pGrid->RedrawCell(1, row);
  }
}

// Both length columns have one heading for all rows, and its unit comes from source 0. If that
// source is not open the heading says pixel.
void CEventStatView::UpdateLengthHeading() {
  bool calib = false;
  int32_t units = 0;
  WithOpenEngine(0, [&](SourceEngine& e) {
    calib = e.GetUseCalib();
    units = e.GetCalibUnits();
  });
  const QString heading = EventStatText::LengthHeading(calib, units);
  m_pGrid->SetUpperHeading(8, heading);
  m_pGrid->SetUpperHeading(9, heading);
}

void CEventStatView::UpdateZoneNameCells(int source, int zone) {
  if (RowCount() == 0) return;
  std::vector<std::pair<int, QString>> writes;
  WithOpenEngine(source, [&](SourceEngine& e) {
    const ZQM_Arena* a = e.GetArena();
    const ZQM_BasicZOI* z = a && a->ZoneCount() > 0 ? a->Zone(zone) : nullptr;
    if (!z) return;
    for (int i = 0; i < e.GetTrackEventCount(); ++i) {
      const ZQM_TrackEvent* ev = e.GetTrackEvent(i);
      if (ev && ev->target == kTargetZone && ev->targetIndex == zone && RowOf(*ev, RowCount()) >= 0)
        writes.emplace_back(ev->statisticsRow, z->GetName());
    }
  });
  for (const auto& [row, text] : writes) {
    m_pGrid->QuickSetText(2, row, text);
    m_pGrid->RedrawCell(2, row);
  }
}

// The argument is a place in the sequence list, while events refer to a sequence by number. If the
// list holds numbers 5 and 9, place 1 updates the events whose target index is 9.
void CEventStatView::UpdateSequenceNameCells(int source, int sequence) {
  if (RowCount() == 0) return;
  std::vector<std::pair<int, QString>> writes;
  WithOpenEngine(source, [&](SourceEngine& e) {
    const ZQM_ZoneSeq* q = e.GetSourceEvents().GetZoneSeq(sequence);
    if (!q) return;
    for (int i = 0; i < e.GetTrackEventCount(); ++i) {
      const ZQM_TrackEvent* ev = e.GetTrackEvent(i);
      if (ev && ev->target == kTargetZoneSequence && ev->targetIndex == q->number && RowOf(*ev, RowCount()) >= 0)
        writes.emplace_back(ev->statisticsRow, q->name);
    }
  });
  for (const auto& [row, text] : writes) {
    m_pGrid->QuickSetText(2, row, text);
    m_pGrid->RedrawCell(2, row);
  }
}

// ---- Live updates ------------------------------------------------------------------------

namespace {

// Has to run after the engine or registry has been released, which is why the writes are collected
// first. Number cells go through a function because SetNumberCell belongs to the view.
void ApplyWrites(CUGCtrl& grid, const QColor& defaultBack, const std::vector<RowWrites>& rows,
                 const std::function<void(int, int, double, int)>& number) {
  for (const RowWrites& w : rows)
    for (const CellWrite& c : w.cells) {
      switch (c.kind) {
        case CellWrite::kText: grid.QuickSetText(c.col, w.row, c.text); break;
        case CellWrite::kNumber: number(c.col, w.row, c.value, c.decimals); break;
        case CellWrite::kBack: grid.QuickSetBackColor(c.col, w.row, c.eventColour ? c.colour : defaultBack); break;
      }
    }
}

double Length(double v, bool calib, double scale) { return calib ? v * scale : v; }

}  // namespace

// Collects the changes of all sources in one pass and returns whether there were any, so the
// caller can redraw once. An event without a row in this table is passed over.
bool CEventStatView::RefreshTrackRows() {
  std::vector<RowWrites> writes;
  const int rows = RowCount();
  for (int s = 0; s < kSources; ++s)
    WithOpenEngine(s, [&](SourceEngine& e) {
      const bool calib = e.GetUseCalib();
      const double scale = e.GetMeanScale();
      for (int i = 0; i < e.GetTrackEventCount(); ++i) {
        ZQM_TrackEvent* ev = e.GetTrackEvent(i);
        if (!ev || RowOf(*ev, rows) < 0) continue;
        RowWrites w;
        w.row = ev->statisticsRow;
        const QColor colour = EventColour(ev->color);
        const QString live = EventStatText::LiveValue(ev->target, ev->measuredValue, calib, scale);
        if (!live.isEmpty()) w.Text(2, live);
        // Read once, so that all tests in this pass agree even if the event changes state
        // meanwhile.
        const bool active = ev->live.active.load();
        const bool sequence = ev->target == kTargetZoneSequence;
        // The mark records that the highlight is drawn, so the colour is written when the event
        // becomes active and not again on each pass. Events without animation are not highlighted.
        if (active && !ev->statisticsActiveMark && ev->animation) {
          ev->statisticsActiveMark = true;
          w.Back(4, true, colour);
        } else if (!active && ev->statisticsActiveMark && ev->animation && !sequence) {
          ev->statisticsActiveMark = false;
          w.Back(4, false);
        }
        const bool inProgress = sequence && ev->compute.inProgress;
        // A sequence can be under way before it counts as active. During that time the time and
        // length cells, 6 and 8, carry the colour, and the mark notes that they must be cleared
        // later.
        if (sequence && !active && ev->animation) {
          if (inProgress) {
            ev->statisticsActiveMark = true;
            w.Back(6, true, colour);
            w.Back(8, true, colour);
          } else if (ev->statisticsActiveMark) {
            ev->statisticsActiveMark = false;
            w.Back(6, false);
            w.Back(8, false);
            // The sequence is now neither active nor in progress, so the block below will not run
            // for it. The closing figures have to be written here or the row would keep those of
            // the previous pass.
            w.Text(6, EventStatText::Fixed3(ev->live.occurrenceDuration));
            w.Text(7, EventStatText::Fixed3(ev->live.totalDuration));
            w.Text(8, EventStatText::Fixed3(Length(ev->live.occurrencePath, calib, scale)));
            w.Text(9, EventStatText::Fixed3(Length(ev->live.totalPath, calib, scale)));
            w.Back(4, false);
          }
        }
        if (active || inProgress) {
          w.Number(5, ev->live.occurrences, 0);
          w.Text(6, EventStatText::Fixed3(ev->live.occurrenceDuration));
          w.Text(7, EventStatText::Fixed3(ev->live.totalDuration));
          w.Text(8, EventStatText::Fixed3(Length(ev->live.occurrencePath, calib, scale)));
          w.Text(9, EventStatText::Fixed3(Length(ev->live.totalPath, calib, scale)));
        }
        if (!w.cells.empty()) writes.push_back(std::move(w));
      }
    });
  ApplyWrites(*m_pGrid, m_pGrid->defaultBackground, writes,
              [this](int c, int r, double v, int d) { SetNumberCell(c, r, v, d); });
  return !writes.empty();
}

bool CEventStatView::RefreshCombinationRows(int source) {
  std::vector<RowWrites> writes;
  const int rows = RowCount();
  // Shared by the global events and a source's own, which differ only in how they are reached and
  // in whether the times are stored as numbers or as text.
  auto visit = [&](ZQM_EventComb& ev) {
    if (RowOf(ev, rows) < 0) return;
    RowWrites w;
    w.row = ev.statisticsRow;
    if (ev.live.active.load()) {
      if (!ev.statisticsActiveMark && ev.animation) {
        ev.statisticsActiveMark = true;
        w.Back(4, true, EventColour(ev.color));
      }
      w.Number(5, ev.live.occurrences, 0);
      if (source < 0) {
        w.Number(6, ev.live.occurrenceDuration, 3);
        w.Number(7, ev.live.totalDuration, 3);
      } else {
        w.Text(6, EventStatText::Fixed3(ev.live.occurrenceDuration));
        w.Text(7, EventStatText::Fixed3(ev.live.totalDuration));
      }
    } else if (ev.statisticsActiveMark && ev.animation) {
      ev.statisticsActiveMark = false;
      w.Back(4, false);
    }
    if (!w.cells.empty()) writes.push_back(std::move(w));
  };
  if (source < 0) {
    ZQM_EventRegistry& r = GetEventRegistry();
    // Global combinations have no engine to hold, so the registry's evaluation lock protects them
    // during the walk. It is released at the end of this block, before the grid is written.
    std::lock_guard<platform::CriticalSection> guard(r.GetGlobalEvaluationLock());
    for (int i = 0; i < r.GetGlobalCombinationEventCount(); ++i)
      if (ZQM_EventComb* c = r.GetGlobalCombinationEvent(i)) visit(*c);
  } else {
    WithOpenEngine(source, [&](SourceEngine& e) {
      ZQM_SourceEvents& lists = e.GetSourceEvents();
      for (int i = 0; i < lists.GetCombinationEventCount(); ++i)
        if (ZQM_EventComb* c = lists.GetCombinationEvent(i)) visit(*c);
    });
  }
  ApplyWrites(*m_pGrid, m_pGrid->defaultBackground, writes,
              [this](int c, int r, double v, int d) { SetNumberCell(c, r, v, d); });
  return !writes.empty();
}

void CEventStatView::RefreshActiveRows() {
  bool changed = RefreshTrackRows();
  // The |= calls the refresh each time. Written with ||, the first change found would stop the
  // remaining sources from being refreshed.
  for (int s = 0; s < kSources; ++s) changed |= RefreshCombinationRows(s);
  changed |= RefreshCombinationRows(-1);
  if (changed) m_pGrid->RedrawAll();
  // The calling thread gives up at least a millisecond on every refresh, at a point where no
  // engine is held.
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Writes a track event's figures whether or not it is active, and takes the colour off its time
// and length cells. An event without animation or without a row leaves w.row at -1, and nothing is
// drawn.
void CEventStatView::UpdateEventFigures(int source, int index) {
  RowWrites w;
  WithStatEvent(source, index, false, [&](ZQM_TrackEventBasic& ev, SourceEngine* e) {
    if (!ev.animation || RowOf(ev, RowCount()) < 0) return;
    w.row = ev.statisticsRow;
    const bool calib = e && e->GetUseCalib();
    const double scale = e ? e->GetMeanScale() : 1.0;
    w.Back(6, false);
    w.Back(8, false);
    w.Number(5, ev.live.occurrences, 0);
    w.Number(6, ev.live.occurrenceDuration, 3);
    w.Number(7, ev.live.totalDuration, 3);
    w.Text(8, EventStatText::Fixed3(Length(ev.live.occurrencePath, calib, scale)));
    w.Text(9, EventStatText::Fixed3(Length(ev.live.totalPath, calib, scale)));
  });
  if (w.row < 0) return;
  ApplyWrites(*m_pGrid, m_pGrid->defaultBackground, {w},
              [this](int c, int r, double v, int d) { SetNumberCell(c, r, v, d); });
  m_pGrid->RedrawAll();
}

// ---- Resets -------------------------------------------------------------------------------

void CEventStatView::ZeroRow(int row, bool sequenceTarget) {
  SetNumberCell(5, row, 0.0, 0);
  for (int c = 6; c < 10; ++c) SetNumberCell(c, row, 0.0, 3);
  m_pGrid->QuickSetBackColor(4, row, m_pGrid->defaultBackground);
  // Only sequence targets have their time and length cells coloured by the refresh, so only they
  // need these two cleared.
  if (sequenceTarget) {
    m_pGrid->QuickSetBackColor(6, row, m_pGrid->defaultBackground);
    m_pGrid->QuickSetBackColor(8, row, m_pGrid->defaultBackground);
  }
}

// Zeroes the row in the grid and drops the highlight mark, but leaves the event's own counters
// alone. The caller does the redraw, so many rows can be cleared with one redraw at the end.
void CEventStatView::ClearActiveEventQuiet(int source, int index, bool comb) {
  int row = -1;
  bool sequence = false;
  WithStatEvent(source, index, comb || source < 0, [&](ZQM_TrackEventBasic& ev, SourceEngine*) {
    if (comb || source < 0) ev.statisticsActiveMark = false;
    row = RowOf(ev, RowCount());
    if (row < 0) return;
    ev.statisticsActiveMark = false;
    // The tests before the cast matter: a combination is not a ZQM_TrackEvent and must not be read
    // as one.
    sequence = !comb && source >= 0 && static_cast<ZQM_TrackEvent&>(ev).target == kTargetZoneSequence;
  });
  if (row >= 0) ZeroRow(row, sequence);
}

void CEventStatView::ClearActiveEvent(int source, int index, bool comb) {
  ClearActiveEventQuiet(source, index, comb);
  m_pGrid->RedrawAll();
}

// The count is taken in a visit of its own, because ClearActiveEvent visits the engine again for
// each event.
void CEventStatView::ClearActiveEvents(int source, bool comb) {
  int count = 0;
  if (source < 0)
    count = GetEventRegistry().GetGlobalCombinationEventCount();
  else
    WithOpenEngine(source, [&](SourceEngine& e) {
      count = comb ? e.GetSourceEvents().GetCombinationEventCount() : e.GetTrackEventCount();
    });
  for (int i = 0; i < count; ++i) ClearActiveEvent(source, i, comb || source < 0);
}

void CEventStatView::ClearAllActiveEvents() {
  // Walks a copy, so the loop stays valid even if m_rows is changed during it.
  for (const EventTableInfoStruct& r : std::vector<EventTableInfoStruct>(m_rows))
    ClearActiveEventQuiet(r.source, r.index, r.kind == 1);
  m_pGrid->RedrawAll();
}

// Clears the output cell's colour and leaves the figures standing. With the mark gone, an event
// that is still active and animated is coloured again on the next refresh.
void CEventStatView::ClearOutputMark(int source, int index, bool comb) {
  int row = -1;
  WithStatEvent(source, index, comb || source < 0, [&](ZQM_TrackEventBasic& ev, SourceEngine*) {
    row = RowOf(ev, RowCount());
    ev.statisticsActiveMark = false;
  });
  if (row < 0) return;
  m_pGrid->QuickSetBackColor(4, row, m_pGrid->defaultBackground);
  m_pGrid->RedrawAll();
}

void CEventStatView::ResetSequenceEvents(int source, int sequence) {
  std::vector<int> events;
  WithOpenEngine(source, [&](SourceEngine& e) {
    const ZQM_ZoneSeq* q = e.GetSourceEvents().GetZoneSeq(sequence);
    if (!q) return;
    for (int i = 0; i < e.GetTrackEventCount(); ++i) {
      const ZQM_TrackEvent* ev = e.GetTrackEvent(i);
      if (ev && ev->target == kTargetZoneSequence && ev->targetIndex == q->number) {
        // The engine's counters are reset before the rows are zeroed, so a later refresh does not
        // bring the old figures back. The indexes are kept because the rows are cleared after the
        // visit.
        e.ResetEventAndOutput(i);
        events.push_back(i);
      }
    }
  });
  for (int i : events) ClearActiveEvent(source, i, false);
}

// ---- Layout ----------------------------------------------------------------------------------

void CEventStatView::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  LayoutColumns();
}

// Columns 1 to 9 get widths measured from sample texts in the view's font, and the event name
// takes what is left. In a view 900 wide with 640 used, it gets 260. If less is left than the
// heading needs, it gets the heading's width plus 10 and the columns together are wider than the
// view.
void CEventStatView::LayoutColumns() {
  const QFontMetrics fm(font());
  auto w = [&](const char* t) { return fm.horizontalAdvance(QString::fromLatin1(t)); };
  const int side = w("EV20.100") + 10;
  m_pGrid->SetSH_Width(side);
  int used = side;
  // The first entry is only a placeholder, since the loop starts at 1 and column 0 is set last.
  const int widths[10] = {0,
                          fm.horizontalAdvance(QStringLiteral("-180.0 ") + kPlusMinus + QStringLiteral(" 180.0 deg")) + 4,
                          w("Target Name") + 10,
                          w("Object") + 10,
                          w("Output") + 10,
                          w("Count") + 10,
                          w("Cumulative") + 10,
                          w("Cumulative") + 10,
                          w("Cumulative") + 10,
                          w("Cumulative") + 10};
  for (int c = 1; c < 10; ++c) {
    m_pGrid->SetColWidth(c, widths[c]);
    used += widths[c];
  }
  int first = width() - used;
  if (first < w("Event Name")) first = w("Event Name") + 10;
  m_pGrid->SetColWidth(0, first);
}

// ---- The pane ---------------------------------------------------------------------------------

CEventStatPane::CEventStatPane() : CZorvPane(EventStatPane::kPaneId) { SetViewClass(&kStatViewClass); }

// The view, deleted with the pane, lets go of the engines and the events.
CEventStatPane::~CEventStatPane() = default;

void CEventStatPane::SetView(QWidget* view) {
  CZorvPane::SetView(view);
  // A view of another class gives a null cast and leaves the current pointer as it is.
  if (auto* v = qobject_cast<CEventStatView*>(view)) g_pStatView = v;
}
