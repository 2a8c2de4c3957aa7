// The event statistics table offscreen over real engines: the order of its
// rows as events come and go, every cell's text, the live updates that the
// engines' messages bring (figures set under the engine lock, messages
// posted to a forwarding object), the resets and the messages it posts.
#include <gtest/gtest.h>

#include <QApplication>

#include "analysis/ui/ViewTestApp.h"
#include <QLocale>

#include "analysis/AnalysisFixtures.h"  // IWYU pragma: keep
#include "analysis/ui/CEventStatPane.h"
#include "engine/SourceEngineNeighbours.h"
#include "events/ZQM_EventGlobal.h"
#include "platform/PostMessage.h"

using namespace afx;

// The units of a test program are compiled together; this file's helpers
// and tests keep to their own namespace.
namespace event_stat_test {

namespace {

// Forwards the engines' messages to the table as the main frame does, and
// keeps what the table posts.
class Forwarder : public QObject {
 public:
  // Null until Table::Open sets it. While it is null, the two refresh messages are not applied to
  // a table but end up in posted like any other message.
  CEventStatView* view = nullptr;
  std::vector<std::pair<int, intptr_t>> posted;

 protected:
  bool event(QEvent* e) override {
    // The test for a posted message has to come before the static_cast below, which is only valid
    // for that event type. Ordinary Qt events go on to QObject.
    if (!platform::IsPostedMessage(e)) return QObject::event(e);
    auto* m = static_cast<platform::PostedMessageEvent*>(e);
    // 0x0400 + 6 refreshes the active rows and 0x0400 + 7 updates one event, with the source in
    // LParam and the event index in WParam. What remains is recorded with its LParam only, so the
    // WParam of a recorded message cannot be checked later.
    if (m->Message() == 0x0400 + 6 && view) view->RefreshActiveRows();
    else if (m->Message() == 0x0400 + 7 && view) view->UpdateEventFigures(int(m->LParam()), int(m->WParam()));
    else posted.push_back({m->Message(), m->LParam()});
    return true;
  }
};

// Holds the engines, the hook values and the table for one test. The hooks capture this and read
// mode and shown each time they are called, so a test can change either one before Open and the
// table sees the new value.
struct Table {
  Sources sources{2};
  Forwarder window;
  int mode = 1;
  int shown = 2;
  std::unique_ptr<CEventStatView> view;

  Table() {
    ViewTestApp();
    // Global combination events live in a registry shared by the whole process, so leftovers of an
    // earlier test would add rows here.
    DeleteAllGlobalCombinationEvents();
    EventStatHooks h;
    h.shownSourceCount = [this] { return shown; };
    h.trackingMode = [this] { return mode; };
    h.window = &window;
    SetEventStatHooks(h);
  }
  // The table goes first, while the engines, events and hooks it was opened with still exist. The
  // hooks are cleared last because their lambdas point into this object and would dangle after it.
  ~Table() {
    view.reset();
    DeleteAllGlobalCombinationEvents();
    SetEventStatHooks({});
  }
  SourceEngine& E(int s) { return *sources.engines[size_t(s)]; }
  // Separate from the constructor so that a test can add events and set shown first; the table
  // builds its first rows from what exists at this moment.
  void Open() {
    view = std::make_unique<CEventStatView>();
    view->resize(900, 300);
    window.view = view.get();
  }
  std::vector<std::tuple<int, int, int>> Rows() const {
    std::vector<std::tuple<int, int, int>> v;
    for (const auto& r : view->Rows()) v.emplace_back(r.kind, r.source, r.index);
    return v;
  }
  // Posting only queues the message; processEvents delivers it to the Forwarder before Post
  // returns, so a test can check cells right afterwards.
  void Post(int msg, intptr_t w = 0, intptr_t l = 0) {
    platform::PostMessage(&window, msg, w, l);
    QCoreApplication::processEvents();
  }
};

TEST(EventStatTable, RowsKeepTheirOrderAsEventsComeAndGo) {
  Table t;
  for (int s = 0; s < 2; ++s)
    for (int i = 0; i < 2; ++i) t.E(s).AddTrackEvent();
  t.E(0).AddCombinationEvent();
  AddGlobalCombinationEvent();
  AddGlobalCombinationEvent();
  t.Open();
  using R = std::tuple<int, int, int>;
  // Each tuple is kind, source, index. Track events (kind 0) come first, source by source, then
  // the sources' combination events (kind 1), then the global ones, which carry source -1.
  EXPECT_EQ(t.Rows(), (std::vector<R>{{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 1}, {1, 0, 0}, {1, -1, 0}, {1, -1, 1}}));
  // A combination event of source 1 goes before the global rows.
  t.E(1).AddCombinationEvent();
  // The event is added to the engine first and then announced by source, index and whether it is a
  // combination event.
  t.view->AddEventRow(1, 0, true);
  EXPECT_EQ(t.Rows(), (std::vector<R>{{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 1}, {1, 0, 0}, {1, 1, 0}, {1, -1, 0},
                                      {1, -1, 1}}));
  // Four track rows and source 0's combination event come before it, so it gets row 5. The two
  // global rows move from 5 and 6 to 6 and 7, and the row number stored in each event has to
  // follow.
  EXPECT_EQ(t.E(1).GetSourceEvents().GetCombinationEvent(0)->statisticsRow, 5);
  EXPECT_EQ(GetEventRegistry().GetGlobalCombinationEvent(1)->statisticsRow, 7);
  // A track event of source 0 goes after source 0's track events.
  t.E(0).AddTrackEvent();
  // Source 0 already holds rows 0 and 1, so its third track event is inserted at row 2 and source
  // 1's first track event moves from row 2 to row 3.
  t.view->AddEventRow(0, 2, false);
  EXPECT_EQ(std::get<2>(t.Rows()[2]), 2);
  EXPECT_EQ(t.E(1).GetTrackEvent(0)->statisticsRow, 3);
  // Column -1 is the row's side heading, which shows the event's short name.
  EXPECT_EQ(t.view->Text(-1, 2), t.E(0).GetTrackEvent(2)->shortName);
}

TEST(EventStatTable, ACombinationInAnEmptyTableIsRowZero) {
  Table t;
  // Two engines exist, but with no source shown the table opens without rows. The insertion then
  // has no neighbouring row to be placed against.
  t.shown = 0;
  t.Open();
  ASSERT_EQ(t.view->RowCount(), 0);
  t.E(1).AddCombinationEvent();
  t.view->AddEventRow(1, 0, true);
  EXPECT_EQ(t.view->RowCount(), 1);
  EXPECT_EQ(t.E(1).GetSourceEvents().GetCombinationEvent(0)->statisticsRow, 0);
}

TEST(EventStatTable, RemovingTheFirstOfThreeEventsMovesTheOthersUp) {
  Table t;
  t.shown = 1;
  for (int i = 0; i < 3; ++i) t.E(0).AddTrackEvent();
  t.Open();
  // The table is told before the engine deletes the event, while index 0 still means the event to
  // be removed. The remaining events then take indices 0 and 1 in both places.
  t.view->RemoveEventRow(0, 0, false);
  t.E(0).DeleteTrackEvent(0);
  using R = std::tuple<int, int, int>;
  EXPECT_EQ(t.Rows(), (std::vector<R>{{0, 0, 0}, {0, 0, 1}}));
  EXPECT_EQ(t.E(0).GetTrackEvent(0)->statisticsRow, 0);
  EXPECT_EQ(t.E(0).GetTrackEvent(1)->statisticsRow, 1);
  EXPECT_EQ(t.view->Text(-1, 0), t.E(0).GetTrackEvent(0)->shortName);
  // The 9s are markers: row -1 is no event row, so GetRowInfo must leave all three outputs as they
  // were.
  int source = 9, index = 9, kind = 9;
  t.view->GetRowInfo(-1, source, index, kind);
  EXPECT_EQ(std::make_tuple(source, index, kind), std::make_tuple(9, 9, 9));
}

TEST(EventStatTable, CombinationRowsShowNotApplicableUntilReset) {
  Table t;
  t.shown = 1;
  t.E(0).AddCombinationEvent();
  t.E(0).GetSourceEvents().GetCombinationEvent(0)->operation = kCombXor;
  t.Open();
  EXPECT_EQ(t.view->Text(1, 0), "XOR");
  // These columns have no value for a combination event when the table opens. After the clear
  // below, columns 8 and 9 show a zero length instead.
  for (int c : {2, 3, 8, 9}) EXPECT_EQ(t.view->Text(c, 0), "N/A") << c;
  EXPECT_EQ(t.view->Text(4, 0), "N/A");  // no output device
  t.view->ClearAllActiveEvents();
  // Lengths are written in the default locale's number form, so the expected text is built from
  // QLocale and not typed in; the occurrence count is a plain integer.
  EXPECT_EQ(t.view->Text(8, 0), QLocale().toString(0.0, 'f', 3));
  EXPECT_EQ(t.view->Text(9, 0), QLocale().toString(0.0, 'f', 3));
  EXPECT_EQ(t.view->Text(5, 0), "0");
}

TEST(EventStatTable, TargetAndObjectTexts) {
  // This is pi rounded to float and widened to double, slightly above the double value of pi. The
  // texts round the difference away.
  const double pi = 3.1415927410125732;
  const struct {
    int32_t target, mode, led, marker;
    bool acg;
    double threshold, tolerance;
    bool calib;
    int32_t units;
    const char* type;
    const char* object;
  } cases[] = {
      {kTargetHeadDirection, 2, -1, -1, false, pi / 2, pi / 12, false, 0, "90.0 \u00b1 15.0 degrees", "N/A"},
      {kTargetHeadDirection, 2, 0, -1, false, pi / 2, pi / 12, false, 0, "\u00b1 15.0 degrees", "LED 1"},
      {kTargetHeadDirection, 3, -1, 2, false, pi / 2, pi / 12, false, 0, "\u00b1 15.0 degrees", "Mrk 3"},
      {kTargetHeadDirection, 4, -1, -1, true, pi, pi / 6, false, 0, "\u00b1 30.0 degrees", "ACG"},
      {kTargetSpeed, 1, -1, -1, false, 12.5, 0, false, 0, "12.5 pixel/s", "CG"},
      {kTargetSpeed, 1, -1, -1, false, 10.0, 0, true, 0, "5.0 cm/s", "CG"},
      {kTargetSpeed, 1, -1, -1, false, 10.0, 0, true, 1, "5.0 in./s", "CG"},
      {kTargetSpeed, 0, -1, -1, false, -1.0, 0, false, 0, "N/A", "N/A"},
      {kTargetAngle, 3, -1, -1, false, pi / 4, 0, false, 0, "45.0 degrees", "N/A"},
  };
  // Angles are stored in radians: pi / 2 with tolerance pi / 12 reads 90.0 ± 15.0 degrees. With an
  // LED, a marker or ACG as the object only the tolerance is shown. A calibrated speed is scaled,
  // 10.0 * 0.5 = 5.0, while an uncalibrated 12.5 ignores the scale; a threshold of -1.0 gives N/A.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    ZQM_TrackEvent ev;
    ev.target = c.target;
    ev.activeLed = c.led;
    ev.activeMarker = c.marker;
    ev.useAveragedCentGrav = c.acg;
    ev.threshold = c.threshold;
    ev.angleTolerance = c.tolerance;
    // Starts as true so that the check below proves MeasureTarget cleared it; the last case starts
    // from false for the same reason.
    bool keep = true;
    EXPECT_EQ(EventStatText::MeasureTarget(ev, c.mode, c.calib, 0.5, c.units, keep), QString::fromUtf8(c.type));
    EXPECT_FALSE(keep);
    EXPECT_EQ(EventStatText::Object(ev, c.mode), QString::fromLatin1(c.object));
  }
  ZQM_TrackEvent angle;
  angle.target = kTargetAngle;
  bool keep = false;
  EventStatText::MeasureTarget(angle, 1, false, 1.0, 0, keep);
  EXPECT_TRUE(keep);  // outside the LED and marker modes the cell keeps its text
}

TEST(EventStatTable, LiveValuesAndLocales) {
  const double pi = 3.1415927410125732;
  const struct {
    int32_t target;
    double value;
    bool calib;
    const char* shown;
  } cases[] = {{kTargetSpeed, -1.0, false, "N/A"},          {kTargetSpeed, 2.0, true, "1.000"},
               {kTargetHeadDirection, pi, false, "180.000"}, {kTargetHeadDirection, -pi, false, "-180.000"},
               {kTargetHeadDirection, 4.0, false, "N/A"},    {kTargetAngle, -0.1, false, "N/A"},
               {kTargetAngle, pi / 2, false, "90.000"},      {kTargetZone, 1.0, false, ""}};
  // With scale 0.5 a calibrated speed of 2.0 shows 1.000. A head direction may run from -pi to pi,
  // so 4.0 is N/A, whereas an angle below zero is N/A already. A zone event has no live value and
  // gives an empty text.
  for (const auto& c : cases)
    EXPECT_EQ(EventStatText::LiveValue(c.target, c.value, c.calib, 0.5), QString::fromLatin1(c.shown)) << c.shown;
  // The default locale belongs to the whole process. It is restored below, since other tests
  // compare cells with QLocale().
  const QLocale previous;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(EventStatText::Number(1234.5, 3), "1.234,500");
  // Fixed3 ignores the locale, unlike Number: the same 1234.5 keeps its decimal point and gets no
  // group separator.
  EXPECT_EQ(EventStatText::Fixed3(1234.5), "1234.500");
  QLocale::setDefault(previous);
  // Without calibration the unit index is ignored; 1 would mean inches, yet the heading says
  // pixel.
  EXPECT_EQ(EventStatText::LengthHeading(false, 1), "Track Length, pixel");
  EXPECT_EQ(EventStatText::LengthHeading(true, 0), "Track Length, cm");
  EXPECT_EQ(EventStatText::LengthHeading(true, 1), "Track Length, in.");
}

TEST(EventStatTable, EngineMessagesBringFiguresAndMarks) {
  Table t;
  t.shown = 2;
  t.E(0).AddTrackEvent();
  t.E(1).AddTrackEvent();
  // Only source 1 is calibrated. Its lengths are scaled further down, although the shared heading
  // still says pixel.
  t.E(1).SetUseCalib(true);
  t.Open();
  EXPECT_EQ(t.view->Grid()->Heading(8), "Track Length, pixel\nLast");
  const double scale = t.E(1).GetMeanScale();
  ZQM_TrackEvent* ev = t.E(1).GetTrackEvent(0);
  const QColor colour(10, 20, 30);
  {
    // The engine's lock guards the live figures. The block ends before Post, so the lock is
    // released by the time the table handles the message on this same thread.
    platform::CSLock lock(t.E(1).Lock());
    // Red is in the lowest byte, then green, then blue, so this value equals QColor(10, 20, 30).
    ev->color = 10 | (20 << 8) | (30 << 16);
    ev->target = kTargetSpeed;
    ev->measuredValue = 4.0;
    ev->live.active = true;
    ev->live.occurrences = 3;
    ev->live.occurrenceDuration = 1.25;
    ev->live.totalDuration = 2.5;
    ev->live.occurrencePath = 10.0;
    ev->live.totalPath = 20.0;
  }
  t.Post(0x0400 + 6);
  const int row = ev->statisticsRow;
  // Source 0's only event takes row 0, which puts this one in row 1.
  ASSERT_EQ(row, 1);
  EXPECT_EQ(t.view->Text(5, row), "3");
  EXPECT_EQ(t.view->Text(6, row), "1.250");
  EXPECT_EQ(t.view->Text(7, row), "2.500");
  // Column 8 shows the length of the last occurrence, 10.0 pixels times source 1's mean scale; the
  // live speed in column 2 is scaled in the same way.
  EXPECT_EQ(t.view->Text(8, row), EventStatText::Fixed3(10.0 * scale));
  EXPECT_EQ(t.view->Text(2, row), EventStatText::Fixed3(4.0 * scale));
  EXPECT_EQ(t.view->Background(4, row), colour);
  EXPECT_TRUE(ev->statisticsActiveMark);
  // Source 0's row saw nothing happen.
  EXPECT_EQ(t.view->Text(5, 0), "0");
  {
    platform::CSLock lock(t.E(1).Lock());
    ev->live.active = false;
    // The count changes together with the end of the occurrence, so a refresh that still copied
    // figures of inactive events would show 4.
    ev->live.occurrences = 4;
  }
  t.Post(0x0400 + 6);
  EXPECT_NE(t.view->Background(4, row), colour);
  EXPECT_FALSE(ev->statisticsActiveMark);
  EXPECT_EQ(t.view->Text(5, row), "3");  // an ended occurrence leaves its figures
  // WM_USER+7 writes the figures of a cancelled step; without animation it
  // leaves the row alone.
  t.Post(0x0400 + 7, 0, 1);
  // LParam 1 names the source and WParam 0 the event. This update writes the figures even though
  // the event is no longer active.
  EXPECT_EQ(t.view->Text(5, row), "4");
  {
    platform::CSLock lock(t.E(1).Lock());
    ev->animation = false;
    ev->live.occurrences = 9;
  }
  t.Post(0x0400 + 7, 0, 1);
  EXPECT_EQ(t.view->Text(5, row), "4");
  // The reset zeroes the row.
  t.view->ClearActiveEvent(1, 0, false);
  // Animation is still off here, so the reset does not depend on it.
  EXPECT_EQ(t.view->Text(5, row), "0");
  EXPECT_EQ(t.view->Text(7, row), QLocale().toString(0.0, 'f', 3));
}

TEST(EventStatTable, DoubleClicksAndPopupCommandsCarryTheRow) {
  Table t;
  t.shown = 1;
  t.E(0).AddTrackEvent();
  t.Open();
  UGEventStatGrid& g = *t.view->Grid();
  g.OnDClicked(2, 0, QPoint(), false);
  // A command on a grid row posts that row in LParam. On the top heading there is no row, so -1 is
  // sent, and the reset of all events uses a message of its own.
  g.OnMenuCommand(1, 0, UGSection::kGrid, EventStatPane::kResetSelected);
  g.OnMenuCommand(1, 0, UGSection::kTopHeading, EventStatPane::kResetSelected);
  g.OnMenuCommand(1, 0, UGSection::kGrid, EventStatPane::kResetAll);
  QCoreApplication::processEvents();
  using M = std::pair<int, intptr_t>;
  // Comparing the whole list also proves the order and that nothing else was posted.
  EXPECT_EQ(t.window.posted, (std::vector<M>{{0x0400 + 9, 0}, {0x0400 + 10, 0}, {0x0400 + 10, -1}, {0x0400 + 11, 0}}));
}

TEST(EventStatTable, ClosingTheTableForgetsEveryRowAndTellsTheEngines) {
  Table t;
  t.shown = 1;
  t.E(0).AddTrackEvent();
  t.Open();
  EXPECT_TRUE(t.E(0).IsEventStatViewOpen());
  EXPECT_EQ(t.E(0).GetTrackEvent(0)->statisticsRow, 0);
  EXPECT_EQ(GetEventStatSourceSlot(), 0);  // the result-ready thread reports source 0
  t.view.reset();
  EXPECT_EQ(GetEventStatSourceSlot(), -1);
  EXPECT_FALSE(t.E(0).IsEventStatViewOpen());
  // -1 marks an event without a row, so an event that outlives the table keeps no stale row
  // number.
  EXPECT_EQ(t.E(0).GetTrackEvent(0)->statisticsRow, -1);
}

}  // namespace

}  // namespace event_stat_test
