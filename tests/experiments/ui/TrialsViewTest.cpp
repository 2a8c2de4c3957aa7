// The sessions pane over experiment folders made by code: durations and
// values as shown, field writes that find the session's own record, the
// analysis marks and their save, the keyboard selection.
#include <gtest/gtest.h>

#include <QKeyEvent>

#include "experiments/ui/CEditCommentDialog.h"
#include "experiments/ui/ExperBrowserFixtures.h"
#include "framelib/ZQMEdits.h"

namespace trials_view_test {

using bx::Scratch;
using platform::MessageBoxScript;

namespace {

// Tallies of the fake host's callbacks. The host's lambdas hold a reference to this object, so it
// must outlive each use of the host they were installed with.
struct TrialsCalls {
  int excluded = 0, settings = 0, selected = 0;
};

// Builds a host whose queries return fixed answers and whose actions only count. trackingMode is
// copied into its lambda while calls is captured by reference. Two source slots make source
// indexes 0 and 1 valid, which is why a later test can use 5 as a source out of range.
TrialsViewHost FakeTrialsHost(TrialsCalls& calls, int trackingMode = 1) {
  TrialsViewHost h;
  h.firstSourceTrackingMode = [trackingMode] { return trackingMode; };
  h.filesAsSources = [] { return true; };
  h.sourceSlots = [] { return 2; };
  h.saveExcludedSessions = [&calls] { ++calls.excluded; };
  h.saveExperimentSettings = [&calls] { ++calls.settings; };
  h.sessionSelected = [&calls](int) { ++calls.selected; };
  return h;
}

// Sessions of an integer, a float and a text variable with the comment; the
// second index entry (optionally) points at a record marked invalid.
fx::Experiment ValuedExperiment(uint8_t minor, uint16_t build, bool skippedEntry, int sessions = 3) {
  // Builds the same logical data for either file layout. Only the position of the comment among
  // the definitions differs, so a test can compare fields across layouts. Session i gets the
  // integer 10 + i, the text "g" + i and the comment "note " + i, which lets an assertion tell
  // from the value alone which session it came from.
  fx::Experiment e;
  e.minor = minor;
  e.build = build;
  if (minor == 0)  // the older layout keeps the comment among the values
    e.definitions = {fx::Descr{"Count", 0, 0, 0, ""}, fx::Descr{"Session Comment 1", 3, 0, 0, ""}, fx::Descr{"Weight", 1, 0, 0, ""}, fx::Descr{"Group", 2, 0, 0, ""}};
  else
    e.definitions = {fx::Descr{"Count", 0, 0, 0, ""}, fx::Descr{"Weight", 1, 0, 0, ""}, fx::Descr{"Group", 2, 0, 0, ""}, fx::Descr{"Session Comment 1", 3, 0, 0, ""}};
  for (int i = 0; i < sessions; ++i) {
    fx::Session s;
    s.number = i;
    s.source = uint16_t(i % 2);
    s.video = "v" + std::to_string(i) + ".avi";
    s.track = "t" + std::to_string(i) + ".dvt";
    s.arena = "v" + std::to_string(i) + ".tvsc";
    s.calib = "v" + std::to_string(i) + ".tvcb";
    // Only the second session loses its marker. The third record then follows an invalid one, so
    // row numbers and record numbers drift apart.
    if (skippedEntry && i == 1) s.marker = 0;
    // Values are appended in definition order, so the older layout also places its comment between
    // the count and the weight.
    for (const fx::Descr& d : e.definitions) {
      fx::Descr v = d;
      v.i = 10 + i;
      // The fraction is long enough that the two display forms differ: "1234.5" when cut to 6
      // characters, "1234.57" when shown in full.
      v.f = 1234.567f;
      v.text = d.type == 3 ? "note " + std::to_string(i) : "g" + std::to_string(i);
      s.values.push_back(v);
    }
    e.sessions.push_back(s);
  }
  return e;
}

// Returns the differing bytes as runs of {offset, length}; bytes past the end of the shorter input
// count as different. For {1,2,3,4} against {1,9,9,4,5}, offset 1 opens a run, offset 2 touches
// its end and extends it, and offset 4 opens another, giving {1,2} and {4,1}.
std::vector<std::pair<size_t, size_t>> Differences(const fx::Bytes& a, const fx::Bytes& b) {
  std::vector<std::pair<size_t, size_t>> out;
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    if (i < a.size() && i < b.size() && a[i] == b[i]) continue;
    if (!out.empty() && out.back().first + out.back().second == i)
      ++out.back().second;
    else
      out.push_back({i, 1});
  }
  return out;
}

}  // namespace

// Fractions of a second are dropped, not rounded: 3725.9 is 1 h, 2 min and 5.9 s and shows as
// 01:02:05. Hours don't wrap at a day or stop at two digits, and a negative duration stands for
// one that is not known.
TEST(TrialsView, DurationsAreHoursMinutesAndWholeSeconds) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {{3725.9, "01:02:05"}, {59.99, "00:00:59"}, {36000, "10:00:00"}, {360000, "100:00:00"},
               {0, "00:00:00"},      {-1, "N/A"}};
  for (const auto& c : cases) EXPECT_EQ(UGTrialsGrid::DurationText(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

TEST(TrialsView, RowsShowValuesDurationsAndTheAnalyzeMark) {
  Scratch s;
  const std::string f = bx::WriteVersioned(s.root, "A", ValuedExperiment(1, 3, false), {0});
  fx::WriteFile(f + "t0.dvt", fx::TrackFile(3, 0, 0, false, 3725.9));  // t1 missing, t2 empty
  fx::WriteFile(f + "t2.dvt", fx::Bytes{});
  s.Read();
  TrialsCalls calls;
  SetTrialsViewHost(FakeTrialsHost(calls));
  CTrialsView view(nullptr, &s.list);
  view.resize(800, 300);
  view.show();
  view.OnInitialUpdate();
  // Without a selected experiment the grid has no rows and the session index is -1. The
  // settings-update flag must also be down again once the initial update has run.
  EXPECT_EQ(view.Grid()->GetNumberRows(), 0);
  EXPECT_EQ(s.list.GetCurrentSessionIndex(), -1);
  EXPECT_FALSE(s.list.IsSettingsUpdateInProgress());
  s.Select("A");
  view.FillGrid();
  UGTrialsGrid& g = *view.Grid();
  ASSERT_EQ(g.GetNumberRows(), 3);
  EXPECT_EQ(s.list.GetCurrentSessionIndex(), 0);
  EXPECT_EQ(g.QuickGetText(0, 0), QStringLiteral("10"));
  EXPECT_EQ(g.QuickGetText(1, 0), QStringLiteral("1234.5")) << "cut to 6 characters after a refill";
  EXPECT_EQ(g.QuickGetText(2, 0), QStringLiteral("g0"));
  EXPECT_EQ(g.QuickGetText(20, 1), QStringLiteral("2"));
  EXPECT_EQ(g.QuickGetText(21, 0), QStringLiteral("12.16.2026"));
  EXPECT_EQ(g.QuickGetText(22, 0), QStringLiteral("09:08:07"));
  EXPECT_EQ(g.QuickGetText(23, 0), QStringLiteral("01:02:05"));
  // A missing track file and an empty one are treated alike: neither yields a duration, and the
  // mark column offers no checkbox.
  for (int row : {1, 2}) {
    EXPECT_EQ(g.QuickGetText(23, row), QStringLiteral("N/A"));
    EXPECT_EQ(g.QuickGetText(24, row), QStringLiteral("N/A"));
  }
  // Column -1 is the row heading. It counts from one, so the session numbered 2 is headed "3".
  EXPECT_EQ(g.QuickGetText(-1, 2), QStringLiteral("3"));
  EXPECT_EQ(g.GetColWidth(5), 0) << "columns beyond the variables stay hidden";
  EXPECT_GT(g.GetColWidth(0), 0);
  EXPECT_FALSE(s.list.IsSettingsUpdateInProgress());

  // A session just recorded shows its float in full.
  ZQM_Experiment& e = *s.list.GetCurrentExperiment();
  // The newest-session entry has to be set before the call, because AddNewSessionRow gets only the
  // index 1 and finds row 2 through this entry.
  e.newestSessionPerSource[1] = 2;
  view.AddNewSessionRow(1);
  EXPECT_EQ(g.QuickGetText(1, 2), QStringLiteral("1234.57"));
  CUGCell analyze;
  g.GetCell(24, 2, &analyze);
  // Row 2 showed N/A in this column after the refill, so the checkbox proves that the new-session
  // path formats the row differently.
  EXPECT_EQ(analyze.GetCellType(), UGCellType::kCheckBox);
}

// Makes one edit per field in several layouts and compares the file's bytes before and after. A
// wrong offset shows up as a changed byte outside the field, even where the value would still read
// back correctly.
TEST(TrialsView, EditsChangeOnlyTheirFieldInTheSessionsOwnRecord) {
  struct Case {
    uint8_t minor;
    uint16_t build;
    bool skipped;
  } cases[] = {{0, 0, false}, {1, 1, true}, {1, 3, false}, {1, 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.minor) << "." << c.build << (c.skipped ? " skipped" : ""));
    Scratch s;
    std::vector<int64_t> starts;
    const fx::Experiment spec = ValuedExperiment(c.minor, c.build, c.skipped);
    // Called only for the record offsets it puts in starts. They fit the file on disk because
    // WriteVersioned is given the same spec.
    fx::Build(spec, &starts);
    bx::WriteVersioned(s.root, "A", spec, {0});
    s.Read();
    TrialsCalls calls;
    SetTrialsViewHost(FakeTrialsHost(calls));
    CTrialsView view(nullptr, &s.list);
    view.show();
    view.OnInitialUpdate();
    ZQM_Experiment& e = s.Select("A");
    view.FillGrid();
    // The last session: with a skipped entry its row is 1, its record the third.
    const int row = int(e.sessions.size()) - 1;
    // starts counts records as stored, including one marked invalid, so index 2 is right whether
    // or not the grid skips an entry.
    const size_t record = size_t(starts[2]);
    // The values begin at offset 102 of the record for 0.0, at 142 for 1.1 and at 182 for 1.3.
    const size_t values = 102 + (c.minor == 1 && c.build == 1 ? 40 : c.build >= 2 ? 80 : 0);
    // Field offsets within the record by the file order of the definitions.
    const size_t count = values, weight = c.minor == 0 ? values + 4 + 200 : values + 4;
    // In 0.0 the comment's 200 bytes push the later fields back: count 102, comment 106, weight
    // 306, group 310. In 1.3 the order is count 182, weight 186, group 190, comment 220.
    const size_t group = weight + 4, comment = c.minor == 0 ? values + 4 : group + 30;
    const std::string path = s.root + "A/A.tvxf";
    struct Edit {
      int column;  // -1: the comment
      const char* text;
      size_t at, width;
    } edits[] = {{0, "4711", record + count, 4}, {1, "2.5", record + weight, 4}, {2, "Lewis", record + group, 30},
                 {-1, "new note", record + comment, 200}};
    for (const Edit& ed : edits) {
      // Read afresh for each edit, so that the comparison shows this edit alone and not the ones
      // before it.
      const fx::Bytes before = fx::ReadFile(path);
      const bool ok = ed.column < 0 ? view.WriteSessionComment(row, ed.text)
                                    : view.SetSessionValue(row, ed.column, QString::fromLatin1(ed.text));
      ASSERT_TRUE(ok) << ed.text;
      const auto d = Differences(before, fx::ReadFile(path));
      // Without this check an edit that reported success but wrote nothing would pass the range
      // check below.
      ASSERT_FALSE(d.empty()) << ed.text;
      // A run may be shorter than the field, since bytes that happen to stay equal are not
      // reported. It must only lie wholly inside the field.
      for (const auto& [at, n] : d) EXPECT_TRUE(at >= ed.at && at + n <= ed.at + ed.width) << ed.text << " at " << at;
    }
    // Reading the folders again makes the following checks see what is in the file rather than
    // what the edit left in memory.
    s.Read();
    const ZQM_Trial& back = *s.Select("A").sessions.back();
    // Comments are kept apart in commentValues, so values[1] is the weight and values[2] the group
    // in both layouts. The grid columns used above count the same way.
    EXPECT_EQ(static_cast<const ZQM_IntDescr&>(*back.values[0]).GetValue(), 4711);
    EXPECT_FLOAT_EQ(static_cast<const ZQM_FloatDescr&>(*back.values[1]).GetValue(), 2.5f);
    EXPECT_STREQ(static_cast<const ZQM_StringDescr&>(*back.values[2]).GetValue(), "Lewis");
    EXPECT_STREQ(static_cast<const ZQM_CommentDescr&>(*back.commentValues[0]).GetComment(), "new note");
  }
}

TEST(TrialsView, RefusedAndFailedEditsChangeNothing) {
  Scratch s;
  bx::WriteVersioned(s.root, "A", ValuedExperiment(1, 3, false), {0});
  s.Read();
  TrialsCalls calls;
  SetTrialsViewHost(FakeTrialsHost(calls));
  CTrialsView view(nullptr, &s.list);
  view.show();
  view.OnInitialUpdate();
  ZQM_Experiment& e = s.Select("A");
  view.FillGrid();
  const std::string path = s.root + "A/A.tvxf";
  const fx::Bytes before = fx::ReadFile(path);
  MessageBoxScript boxes;
  // 4294967296 is 2^32, one more than 32 bits can hold. The edit has to be refused with a message,
  // leaving the stored 10 + 1 = 11 instead of a wrapped value.
  EXPECT_FALSE(view.SetSessionValue(1, 0, QStringLiteral("4294967296")));
  EXPECT_EQ(boxes.Count(), 1);
  EXPECT_EQ(static_cast<const ZQM_IntDescr&>(*e.sessions[1]->values[0]).GetValue(), 11);
  // Escape in the grid stores nothing.
  UGTrialsGrid& g = *view.Grid();
  view.SelectSession(1);
  g.OnDClicked(2, 1, QPoint(), true);
  ASSERT_TRUE(g.IsEditing());
  g.GetEditCtrl()->setText(QStringLiteral("typed"));
  // Passing true cancels the edit, so the typed text must reach neither the file nor the value in
  // memory.
  g.EndEdit(true);
  EXPECT_EQ(fx::ReadFile(path), before);
  EXPECT_STREQ(static_cast<const ZQM_StringDescr&>(*e.sessions[1]->values[2]).GetValue(), "g1");
  // A record that no longer carries the session's number is left alone.
  fx::Bytes changed = before;
  std::vector<int64_t> starts;
  fx::Build(ValuedExperiment(1, 3, false), &starts);
  // The session number is at the start of the record. Turning session 1's number into 9 makes the
  // record on disk disagree with the one in memory.
  changed[size_t(starts[1])] = 9;
  fx::WriteFile(path, changed);
  boxes.Clear();
  EXPECT_FALSE(view.SetSessionValue(1, 2, QStringLiteral("Lewis")));
  // Compared with the altered bytes, not the original ones: the refused edit must not repair the
  // record either.
  EXPECT_EQ(fx::ReadFile(path), changed);
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_TRUE(boxes.Texts()[0].startsWith(QStringLiteral("C886")));
  // A failing replace: file and memory stay.
  fx::WriteFile(path, before);
  // The hook returns true for an operation that is to fail. Only "write" is chosen here, so other
  // file operations run normally.
  expfiles::SetFailureHookForTesting([](const char* op, const std::string&) { return std::string(op) == "write"; });
  EXPECT_FALSE(view.WriteSessionComment(0, "x"));
  EXPECT_EQ(fx::ReadFile(path), before);
  EXPECT_STREQ(static_cast<const ZQM_CommentDescr&>(*e.sessions[0]->commentValues[0]).GetComment(), "note 0");
}

TEST(TrialsView, AnalyzeMarksSaveTheExcludedSessions) {
  Scratch s;
  const std::string f = bx::WriteVersioned(s.root, "A", ValuedExperiment(1, 3, false), {0});
  // Each session needs a readable track here, because a row without one shows N/A instead of a
  // mark.
  for (int i = 0; i < 3; ++i) fx::WriteFile(f + "t" + std::to_string(i) + ".dvt", fx::TrackFile(2, 0, 0, false, 5));
  fx::Experiment old = ValuedExperiment(1, 1, false);
  const std::string of = bx::WriteVersioned(s.root, "Old", old);
  for (int i = 0; i < 3; ++i) fx::WriteFile(of + "t" + std::to_string(i) + ".dvt", fx::TrackFile(2, 0, 0, false, 5));
  s.Read();
  TrialsCalls calls;
  SetTrialsViewHost(FakeTrialsHost(calls));
  CTrialsView view(nullptr, &s.list);
  view.show();
  view.OnInitialUpdate();
  ZQM_Experiment& e = s.Select("A");
  view.FillGrid();
  // The cell is changed first and the notification sent after it, with the new state as its last
  // argument.
  view.Grid()->QuickSetBool(24, 1, false);
  view.Grid()->OnCellTypeNotify(UGCellType::kCheckBox, 24, 1, UGCellTypeMsg::kCheckBoxSet, 0);
  EXPECT_EQ(e.sessions[1]->includedInAnalysis, 0);
  EXPECT_EQ(calls.excluded, 1);
  // Changing a mark also makes its row the current session.
  EXPECT_EQ(s.list.GetCurrentSessionIndex(), 1);
  // A session of a source beyond the configured ones cannot be included.
  e.sessions[0]->sourceIndex = 5;
  e.sessions[0]->includedInAnalysis = 0;
  // Asks for inclusion of a session whose source index 5 lies beyond the host's two slots. The
  // session stays excluded, the cell shows no tick and no save follows, so the count remains 1.
  view.Grid()->OnCellTypeNotify(UGCellType::kCheckBox, 24, 0, UGCellTypeMsg::kCheckBoxSet, 1);
  EXPECT_EQ(e.sessions[0]->includedInAnalysis, 0);
  CUGCell cell;
  view.Grid()->GetCell(24, 0, &cell);
  EXPECT_FALSE(cell.GetBool());
  EXPECT_EQ(calls.excluded, 1);
  view.MarkAll(false);
  for (const auto& t : e.sessions) EXPECT_EQ(t->includedInAnalysis, 0);
  // One save covers the whole command, not one per session: the count goes from 1 to 2 for three
  // sessions.
  EXPECT_EQ(calls.excluded, 2);
  // Older experiments keep the marks in their settings.
  s.Select("Old");
  view.FillGrid();
  view.MarkAll(true);
  EXPECT_EQ(calls.settings, 1);
  // Without tracking the entry is greyed and every mark is N/A.
  SetTrialsViewHost(FakeTrialsHost(calls, 0));
  view.FillGrid();
  // The menu start is what brings the greyed state up to date, so it has to come before the query.
  view.Grid()->OnMenuStart(0, 0, UGSection::kGrid);
  EXPECT_TRUE(view.Grid()->IsMarkAllGreyed());
  EXPECT_EQ(view.Grid()->QuickGetText(24, 0), QStringLiteral("N/A"));
}

TEST(TrialsView, UpAndDownSelectTheRowThatBecomesCurrent) {
  Scratch s;
  bx::WriteVersioned(s.root, "A", ValuedExperiment(1, 3, false, 5), {0});
  s.Read();
  TrialsCalls calls;
  SetTrialsViewHost(FakeTrialsHost(calls));
  CTrialsView view(nullptr, &s.list);
  view.resize(800, 300);
  view.show();
  view.OnInitialUpdate();
  s.Select("A");
  s.list.SetDataFromSessionsMode(true);
  view.FillGrid();
  UGTrialsGrid& g = *view.Grid();
  // The grid's cursor and the list's current session are both put on row 2, so that the first key
  // starts from a matching state.
  g.GotoCell(0, 2);
  view.SelectSession(2);
  const struct {
    int key, session;
  } steps[] = {{Qt::Key_Down, 3}, {Qt::Key_Down, 4}, {Qt::Key_Down, 4}, {Qt::Key_Up, 3}};
  // Five sessions end at index 4, so the third Down finds no further row and must stay there. The
  // Up that follows then leads to 3, which shows that no extra step was stored up.
  for (const auto& st : steps) {
    QKeyEvent press(QEvent::KeyPress, st.key, Qt::NoModifier);
    QCoreApplication::sendEvent(&g, &press);
    EXPECT_EQ(s.list.GetCurrentSessionIndex(), st.session);
    EXPECT_EQ(g.GetCurrentRow(), st.session);
  }
  // A lower bound: three of the four keys change the session, while notifications from
  // SelectSession or from the key at the last row are left open.
  EXPECT_GE(calls.selected, 3);
}

TEST(TrialsView, TheCommentCommandWritesOnlyAChangedComment) {
  Scratch s;
  bx::WriteVersioned(s.root, "A", ValuedExperiment(1, 3, false), {0});
  s.Read();
  TrialsCalls calls;
  SetTrialsViewHost(FakeTrialsHost(calls));
  CTrialsView view(nullptr, &s.list);
  view.show();
  view.OnInitialUpdate();
  ZQM_Experiment& e = s.Select("A");
  view.FillGrid();
  view.SelectSession(2);
  QString shown;
  QColor colour;
  QString typed = QStringLiteral("note 2");
  // Stands in for the modal loop, which would block the test. It captures by reference, so a new
  // value in typed takes effect at the next command.
  view.execDialog = [&](QDialog& d) {
    auto& c = static_cast<CEditCommentDialog&>(d);
    shown = c.Edit()->toPlainText();
    colour = c.Edit()->GetBackgroundColor();
    c.Edit()->setPlainText(typed);
    c.accept();
    return int(QDialog::Accepted);
  };
  const std::string path = s.root + "A/A.tvxf";
  const fx::Bytes before = fx::ReadFile(path);
  view.OnSessionComment();
  EXPECT_EQ(shown, QStringLiteral("note 2"));
  EXPECT_EQ(colour, QColor(238, 255, 238));
  // The dialog was accepted with the text it had shown, and that alone must not touch the file.
  EXPECT_EQ(fx::ReadFile(path), before);
  typed = QStringLiteral("changed");
  view.OnSessionComment();
  EXPECT_NE(fx::ReadFile(path), before);
  EXPECT_STREQ(static_cast<const ZQM_CommentDescr&>(*e.sessions[2]->commentValues[0]).GetComment(), "changed");
}

}  // namespace trials_view_test
