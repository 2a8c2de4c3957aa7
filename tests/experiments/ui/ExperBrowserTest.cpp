// The experiment browser on a scratch recording folder: new experiments
// written byte for byte, the dialog's checks, renames of every layout with
// their undo, in-place field writes at their offsets, deletes that stay
// inside the folder.
#include <gtest/gtest.h>

#include <QComboBox>
#include <cstdio>
#include <unistd.h>

#include "experiments/ui/CAddNewExperDlg.h"
#include "experiments/ui/CEditCommentDialog.h"
#include "experiments/ui/ExperBrowserEdits.h"
#include "experiments/ui/ExperBrowserFixtures.h"
#include "framelib/ZQMEdits.h"
#include "platform/AtomicFile.h"
#include "platform/FileSteps.h"

using bx::Scratch;
using platform::MessageBoxScript;

namespace {

// What the browser asked of its host, in order: the experiments it wanted selected, the paths it
// had settings and parameters written to, and how often a delete was reported.
struct Calls {
  std::vector<int> posted;
  std::vector<std::string> settings, parameters;
  int afterDelete = 0;
};

// A host that writes small marker files where the main frame would write
// settings and analysis parameters, and records every request.
ExperBrowserHost FakeHost(Scratch& s, Calls& calls) {
  // The callbacks keep references to s and calls, and the host is installed globally through
  // SetExperBrowserHost, so a test installs its own before it uses a view and must not use the
  // host once these two are gone.
  ExperBrowserHost h;
  h.recordingFolder = [&s] { return s.root; };
  h.filesAsSources = [] { return true; };
  h.sourceSlots = [] { return 2; };
  h.activeSourceCount = [] { return 2; };
  // The request is recorded and not carried out: the current experiment stays as it is, and a test
  // that needs the switch calls Select itself.
  h.postSelectExperiment = [&calls](int i) { calls.posted.push_back(i); };
  h.saveFactorySettings = [&calls](const std::string& path) {
    calls.settings.push_back(path);
    // These three bytes tell factory settings from a copied file, which WriteVersioned starts with
    // 'S'.
    fx::WriteFile(path, fx::Bytes{'F', 'A', 'C'});
    return true;
  };
  h.writeAnalysisParameters = [&calls](const std::string& path) {
    calls.parameters.push_back(path);
    fx::WriteFile(path, fx::Bytes{0, 0, 0, 0});
    return true;
  };
  h.afterDelete = [&calls] { ++calls.afterDelete; };
  return h;
}

QDateTime Stamp() { return QDateTime(QDate(2026, 12, 16), QTime(10, 20, 30)); }

// The dialog filled as a user would: a text and a numeric descriptor with
// values, a numeric and a text session variable, a comment.
void FillDialog(CAddNewExperDlg& d, const QString& name) {
  d.NameEdit()->setText(name);
  // Adding an entry opens the editor on its name, so the text can be set at once; the value is a
  // separate edit in column 1. EndEdit(false) keeps what was typed, EndEdit(true) drops it.
  d.OnAddTextDescriptor();
  d.DescriptorGrid()->GetEditCtrl()->setText(QStringLiteral("Strain"));
  d.DescriptorGrid()->EndEdit(false);
  d.DescriptorGrid()->StartEdit(1, 0, 0);
  d.DescriptorGrid()->GetEditCtrl()->setText(QStringLiteral("Wistar"));
  d.DescriptorGrid()->EndEdit(false);
  d.OnAddNumericDescriptor();
  d.DescriptorGrid()->GetEditCtrl()->setText(QStringLiteral("Dose"));
  d.DescriptorGrid()->EndEdit(false);
  d.DescriptorGrid()->StartEdit(1, 1, 0);
  d.DescriptorGrid()->GetEditCtrl()->setText(QStringLiteral("2.5"));
  d.DescriptorGrid()->EndEdit(false);
  d.OnAddNumericVariable();
  d.VariableGrid()->GetEditCtrl()->setText(QStringLiteral("Weight"));
  d.VariableGrid()->EndEdit(false);
  d.OnAddTextVariable();
  d.VariableGrid()->GetEditCtrl()->setText(QStringLiteral("Group"));
  d.VariableGrid()->EndEdit(false);
  d.CommentEdit()->setPlainText(QStringLiteral("first try"));
}

// Builds the expected file field by field, apart from the program's own writer. The head is 30
// bytes: 4 for the version, 4 for the number, 14 for the time and two counts of 4. A descriptor is
// a name of 40, a type of 4 and a value of 30 for text, 4 for a number or 200 for a comment: 74 +
// 48 + 244 here. A definition is name and type alone, 44 bytes, so the whole file has 30 + 366 + 4
// + 132 = 532.
fx::Bytes ExpectedNewExperimentFile(int32_t number) {
  fx::Writer w;
  w.U8(4);
  w.U8(1);
  w.U16(3);
  w.I32(number);
  // Stamp() as month, day, year, weekday, hour, minute, second; 16 December 2026 is a Wednesday,
  // weekday 3.
  for (uint16_t v : {12, 16, 2026, 3, 10, 20, 30}) w.U16(v);
  w.I32(0);  // sessions
  w.I32(3);  // descriptors, the comment last
  w.Text("Strain", 40);
  w.I32(2);
  w.Text("Wistar", 30);
  w.Text("Dose", 40);
  w.I32(1);
  w.F32(2.5f);
  w.Text("Experiment Comment 1", 40);
  w.I32(3);
  w.Text("first try", 200);
  w.I32(3);  // definitions, the comment last
  w.Text("Weight", 40);
  w.I32(1);
  w.Text("Group", 40);
  w.I32(2);
  w.Text("Session Comment 1", 40);
  w.I32(3);
  return w.b;
}

}  // namespace

// The new number is one above the 7 of the experiment already there, hence
// ExpectedNewExperimentFile(8). accept() checks the dialog, and CreateExperimentFrom then makes
// the folder and files, adds the experiment to the list and asks the host to select it.
TEST(ExperBrowserAdd, WritesTheNewExperimentsFilesAndSelectsIt) {
  Scratch s;
  fx::Experiment old;
  old.number = 7;
  bx::WriteVersioned(s.root, "Old", old);  // 4.1.1, number 7
  s.Read();
  Calls calls;
  SetExperBrowserHost(FakeHost(s, calls));
  CExperView view(nullptr, &s.list);
  // A fixed time makes the seven time fields of the file predictable.
  view.localTime = Stamp;
  view.OnInitialUpdate();
  view.show();
  ASSERT_EQ(view.ExperGrid()->GetNumberRows(), 1);

  CAddNewExperDlg d(s.root, 2, false, 1);

  d.show();
  // The blanks around the name must be gone from the folder and file names.
  FillDialog(d, QStringLiteral("  Trial 1 "));
  d.accept();
  ASSERT_EQ(d.result(), QDialog::Accepted);
  ASSERT_EQ(d.name, QStringLiteral("Trial 1"));
  ASSERT_TRUE(view.CreateExperimentFrom(d));

  const std::string f = s.root + "Trial 1/", n = f + "Trial 1";
  EXPECT_EQ(fx::ReadFile(n + ".tvxf"), ExpectedNewExperimentFile(8));
  EXPECT_EQ(fx::ReadFile(n + ".tvif"), (fx::Bytes{0, 0, 0, 0}));
  // One overlay, number 0: 4 + 4 + 40 + 200 = 248 bytes.
  fx::Writer ov;
  ov.I32(1);
  ov.I32(0);
  ov.Text("Master", 40);
  ov.Text("Overlay for recording", 200);
  EXPECT_EQ(fx::ReadFile(n + ".tvov"), ov.b);
  EXPECT_EQ(fx::ReadFile(n + ".tvov").size(), 248u);
  EXPECT_EQ(calls.settings, std::vector<std::string>{f + "Overlays/0/Trial 1.tvst"});
  EXPECT_EQ(calls.parameters, std::vector<std::string>{f + "Overlays/0/Trial 1.tvap"});
  EXPECT_EQ(fx::ReadFile(f + "Overlays/0/Trial 1.tves"), (fx::Bytes{0, 0, 0, 0}));
  ASSERT_EQ(s.list.experiments.size(), 2u);
  EXPECT_EQ(s.list.experiments.back()->name, "Trial 1");
  EXPECT_EQ(s.list.experiments.back()->overlays.size(), 1u);
  EXPECT_EQ(view.ExperGrid()->GetNumberRows(), 2);
  // One request, for index 1, since Old holds index 0.
  EXPECT_EQ(calls.posted, std::vector<int>{1});
}

// Overlay 1 is the chosen base, yet the backgrounds come from overlay 0. Files take the new name
// and keep their number: Base1.tvbg becomes N1.tvbg.
TEST(ExperBrowserAdd, ABaseOverlayBringsItsFilesAndTheMasterBackgrounds) {
  Scratch s;
  fx::Experiment base;
  base.build = 3;
  bx::WriteVersioned(s.root, "Base", base, {0, 1});
  const std::string bm = s.root + "Base/Overlays/0/";
  fx::WriteFile(bm + "Base1.tvbg", fx::Bytes{1});
  fx::WriteFile(bm + "Base3.tvbg", fx::Bytes{3});
  fx::WriteFile(s.root + "Base/Overlays/1/Base2.tvbg", fx::Bytes{2});  // not the master's: not copied
  s.Read();
  Calls calls;
  SetExperBrowserHost(FakeHost(s, calls));
  CExperView view(nullptr, &s.list);
  view.OnInitialUpdate();
  view.show();
  CAddNewExperDlg d(s.root, 2, false, 1);
  d.show();
  d.NameEdit()->setText(QStringLiteral("N"));
  d.BaseCombo()->setCurrentIndex(1);
  d.settingsPath = s.root + "Base/Overlays/1/Base.tvst";
  d.parametersPath = s.root + "Base/Overlays/1/Base.tvap";
  d.baseFolder = s.root;
  d.baseName = "Base";
  d.accept();
  ASSERT_EQ(d.result(), QDialog::Accepted);
  ASSERT_TRUE(view.CreateExperimentFrom(d));
  const std::string m = s.root + "N/Overlays/0/";
  // WriteVersioned puts the overlay number in the second byte, so 1 shows that overlay 1's
  // settings were copied; the host is then not asked for factory settings.
  EXPECT_EQ(fx::ReadFile(m + "N.tvst"), (fx::Bytes{'S', 1}));
  EXPECT_TRUE(calls.settings.empty());
  EXPECT_EQ(fx::ReadFile(m + "N1.tvbg"), fx::Bytes{1});
  EXPECT_EQ(fx::ReadFile(m + "N3.tvbg"), fx::Bytes{3});
  EXPECT_FALSE(expfiles::PathExists(m + "N2.tvbg"));
  EXPECT_TRUE(expfiles::PathExists(m + "N.tvap"));
  EXPECT_TRUE(expfiles::PathExists(m + "N.tves"));
}

// Fails one step at a time and expects the same end: no folder, no list entry, no row, no request
// and one C888 message. Three means are needed, because the steps take three routes: the expfiles
// hook, the platform's fault plan and the host's callbacks.
TEST(ExperBrowserAdd, AFailedStepLeavesNoFolderAndNoRow) {
  // Each step of making the folder and its files in turn.
  for (const std::string failing : {"Overlays", "0", "N.tvxf", "N.tvif", "N.tvov", "N.tvst", "N.tves", "N.tvap"}) {
    SCOPED_TRACE(failing);
    Scratch s;
    s.Read();
    Calls calls;
    SetExperBrowserHost(FakeHost(s, calls));
    // FakeHost writes this file directly, so the callback itself must report the failure. It is
    // replaced in the installed host, and so after SetExperBrowserHost.
    if (failing == "N.tvst") GetExperBrowserHost().saveFactorySettings = [](const std::string&) { return false; };
    if (failing == "N.tvap") GetExperBrowserHost().writeAnalysisParameters = [](const std::string&) { return false; };
    // With the slash in front, "0" matches the folder Overlays/0 and not other names that end in
    // 0.
    const std::string suffix = "/" + failing;
    auto endsWith = [suffix](const std::string& p) {
      // The length is compared first; a shorter path would make the unsigned start position wrap
      // around.
      return p.size() >= suffix.size() && p.compare(p.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    // endsWith is copied into the hook, which is kept until Scratch's destructor clears it, after
    // the local endsWith is gone.
    expfiles::SetFailureHookForTesting([endsWith](const char* op, const std::string& path) {
      return (std::string(op) == "mkdir" || std::string(op) == "write") && endsWith(path);
    });
    // The excluded-sessions writer goes through the platform's replacer.
    platform::SetFileFaultPlanForTesting([endsWith](platform::FileStep step, const std::string& path, size_t&) {
      return step == platform::FileStep::Rename && endsWith(path) ? EIO : 0;
    });
    CExperView view(nullptr, &s.list);
    view.OnInitialUpdate();
    view.show();
  view.show();
    CAddNewExperDlg d(s.root, 2, false, 1);
    d.show();
    d.NameEdit()->setText(QStringLiteral("N"));
    d.accept();
    // Opened after accept(), so it counts the boxes of CreateExperimentFrom alone.
    MessageBoxScript boxes;
    EXPECT_FALSE(view.CreateExperimentFrom(d));
    // Scratch clears the expfiles hook but not this plan, so it is removed here, before an ASSERT
    // can leave the test.
    platform::SetFileFaultPlanForTesting(nullptr);
    EXPECT_FALSE(expfiles::PathExists(s.root + "N")) << "the half-made folder stays";
    EXPECT_TRUE(s.list.experiments.empty());
    EXPECT_EQ(view.ExperGrid()->GetNumberRows(), 0);
    EXPECT_TRUE(calls.posted.empty());
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_TRUE(boxes.Texts()[0].startsWith(QStringLiteral("C888")));
  }
}

TEST(ExperBrowserAdd, TheDialogChecksTheNameAndAddsTheCommentsOnce) {
  Scratch s;
  fx::Experiment e;
  bx::WriteVersioned(s.root, "Taken", e);
  s.Read();
  // This list is global; emptying it keeps experiments of an earlier test out of these cases.
  MainExperimentList().ClearExperiments();
  const QString exists = QStringLiteral(
      "Folder with such name already exists in the current recording folder. Please pick up a different experiment name.");
  // The cases also fix how blanks are treated. "Trial 1. " is refused for its dot, so blanks are
  // cut before the end is looked at. Three blanks give the "already exists" text, where an empty
  // name gives the blank one.
  struct Case {
    QString typed;
    QString message;  // empty: accepted
  } cases[] = {
      {QStringLiteral("  Trial 1 "), QString()},
      {QStringLiteral("Trial 1. "), QStringLiteral("Experiment name cannot end with dot symbol")},
      {QString(), QStringLiteral("Experiment name cannot be blank")},
      {QStringLiteral("   "), exists},
      {QStringLiteral("Taken"), exists},
      {QStringLiteral("a/b"), QStringLiteral("C884 Experiment name cannot hold \"/\", \"\\\" or control characters.")},
      {QStringLiteral("a\tb"), QStringLiteral("C884 Experiment name cannot hold \"/\", \"\\\" or control characters.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    CAddNewExperDlg d(s.root, 2, false, 1);
    d.show();
    // Set as a paste would, past the typing filter.
    d.NameEdit()->QLineEdit::setText(c.typed);
    MessageBoxScript boxes;
    d.accept();
    if (c.message.isEmpty()) {
      EXPECT_EQ(d.result(), QDialog::Accepted);
      EXPECT_EQ(boxes.Count(), 0);
      EXPECT_EQ(d.name, QStringLiteral("Trial 1"));
    } else {
      EXPECT_NE(d.result(), QDialog::Accepted);
      ASSERT_EQ(boxes.Count(), 1);
      EXPECT_EQ(boxes.Texts()[0], c.message);
    }
  }
}

// The limit of 20 leaves the comment out: with 20 descriptors in place OK still adds its comment
// entry, kept apart in commentDescriptors. A refused OK must leave no comment behind, or the
// second one would add it twice.
TEST(ExperBrowserAdd, DescriptorLimitsAndOkTwiceAfterAFailure) {
  Scratch s;
  s.Read();
  CAddNewExperDlg d(s.root, 2, true, 2);
  d.show();
  // This dialog gets true and 2 where the others get false and 1: the source box is disabled and
  // numFilesForNew ends as 2.
  EXPECT_FALSE(d.SourcesCombo()->isEnabled());
  d.NameEdit()->setText(QStringLiteral("N"));
  for (int i = 0; i < 20; ++i) {
    d.OnAddNumericDescriptor();  // a float always has its value 0.00
    d.DescriptorGrid()->GetEditCtrl()->setText(QStringLiteral("D%1").arg(i));
    d.DescriptorGrid()->EndEdit(false);
  }
  MessageBoxScript boxes;
  d.OnAddTextDescriptor();
  EXPECT_EQ(d.descriptors.size(), 20u);
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Texts()[0], QStringLiteral("Experiment cannot have more than 20 descriptors."));

  // A session variable without a name refuses OK; the second OK after the
  // name is given adds the comment entries once.
  d.OnAddTextVariable();
  // Cancels the editor that the add opened, which leaves the variable without a name.
  d.VariableGrid()->EndEdit(true);
  boxes.Clear();
  d.accept();
  EXPECT_NE(d.result(), QDialog::Accepted);
  EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("Cannot add new experiment, since one of the session descriptors has blank name")});
  d.VariableGrid()->StartEdit(0, 0, 0);
  d.VariableGrid()->GetEditCtrl()->setText(QStringLiteral("Dose"));  // a descriptor's name is free here
  d.VariableGrid()->EndEdit(false);
  d.accept();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  ASSERT_EQ(d.commentDescriptors.size(), 1u);
  EXPECT_STREQ(d.commentDescriptors[0]->GetName(), "Experiment Comment 1");
  ASSERT_EQ(d.sessionCommentVariables.size(), 1u);
  EXPECT_EQ(d.numFilesForNew, 2);
}

// ---- Rename ------------------------------------------------------------------------------

namespace {

// Both sessions carry one value, 1.5 and 2.5, for the one definition, with the same name and type,
// so that reading the file back finds two complete sessions.
fx::Experiment WithSessions(uint8_t minor, uint16_t build) {
  fx::Experiment e;
  e.minor = minor;
  e.build = build;
  e.definitions = {fx::Descr{"Weight", 1, 0, 0, ""}};
  for (int i = 0; i < 2; ++i) {
    fx::Session s;
    s.number = i;
    s.video = "v" + std::to_string(i) + ".avi";
    s.track = "t" + std::to_string(i) + ".dvt";
    s.arena = "v" + std::to_string(i) + ".tvsc";
    s.calib = "v" + std::to_string(i) + ".tvcb";
    s.values = {fx::Descr{"Weight", 1, 0, 1.5f + float(i), ""}};
    e.sessions.push_back(s);
  }
  return e;
}

}  // namespace

// The layouts are 4.0.0 with the files beside the experiment file, 4.1.2 with overlay folders and
// 4.1.3 with .tves and .tvap in them. In each the name stands in the folder and in the file names,
// so a rename has to reach both, numbered backgrounds included.
TEST(ExperBrowserRename, EveryLayoutMovesItsFilesAndReadsBack) {
  struct Case {
    uint8_t minor;
    uint16_t build;
    std::vector<std::string> before, after;  // relative to the recording folder
  } cases[] = {
      {0, 0, {"A/A.tvxf", "A/A.tvif", "A/A.tvst", "A/A1.tvbg"}, {"B/B.tvxf", "B/B.tvif", "B/B.tvst", "B/B1.tvbg"}},
      {1, 2,
       {"A/A.tvxf", "A/A.tvif", "A/A.tvov", "A/Overlays/0/A.tvst", "A/Overlays/1/A.tvst", "A/Overlays/0/A2.tvbg"},
       {"B/B.tvxf", "B/B.tvif", "B/B.tvov", "B/Overlays/0/B.tvst", "B/Overlays/1/B.tvst", "B/Overlays/0/B2.tvbg"}},
      {1, 3,
       {"A/A.tvxf", "A/Overlays/0/A.tves", "A/Overlays/1/A.tvap", "A/Overlays/0/A1.tvbg"},
       {"B/B.tvxf", "B/Overlays/0/B.tves", "B/Overlays/1/B.tvap", "B/Overlays/0/B1.tvbg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.build));
    Scratch s;
    bx::WriteVersioned(s.root, "A", WithSessions(c.minor, c.build), {0, 1});
    // The background is numbered 2 for build 2 and 1 for the others, matching the lists above.
    fx::WriteFile(s.root + (c.build >= 2 ? "A/Overlays/0/A" : "A/A") + (c.build == 2 ? "2" : "1") + ".tvbg", {7});
    s.Read();
    ASSERT_EQ(s.list.experiments.size(), 1u);
    for (const std::string& p : c.before) ASSERT_TRUE(expfiles::PathExists(s.root + p)) << p;
    std::string failed;
    EXPECT_EQ(RenameExperimentOnDisk(s.root, s.Select("A"), "B", 8, failed), ExperRename::Ok);
    EXPECT_EQ(s.list.experiments[0]->name, "B");
    for (const std::string& p : c.after) EXPECT_TRUE(expfiles::PathExists(s.root + p)) << p;
    EXPECT_FALSE(expfiles::PathExists(s.root + "A"));
    // Read again from the disk, since the name in memory would be B even if a file had been
    // missed.
    s.Read();
    ASSERT_NE(s.Find("B"), nullptr);
    EXPECT_EQ(s.Find("B")->sessions.size(), 2u);
  }
}

// The trees are compared with their bytes, so a file left under its new name, or an empty folder,
// would show. Build 0 stands for 4.0.0, whose minor is 0 as well.
TEST(ExperBrowserRename, AnExistingTargetIsRefusedAndAFailureUndoesEverything) {
  for (uint16_t build : {0, 2, 3}) {
    SCOPED_TRACE(build);
    Scratch s;
    bx::WriteVersioned(s.root, "A", WithSessions(build ? 1 : 0, build), {0, 1});
    fx::WriteFile(s.root + "B/keep", fx::Bytes{1});
    s.Read();
    const auto before = bx::Tree(s.root);
    std::string failed;
    EXPECT_EQ(RenameExperimentOnDisk(s.root, s.Select("A"), "B", 8, failed), ExperRename::TargetExists);
    EXPECT_EQ(bx::Tree(s.root), before);
    std::filesystem::remove_all(s.root + "B");
    const auto clean = bx::Tree(s.root);
    // The third rename fails: the two done before are undone, last first.
    int renames = 0;
    // && stops at the first false, so the count moves on renames alone. The third fails; later
    // ones, such as those of the undo, no longer equal 3 and pass.
    expfiles::SetFailureHookForTesting([&renames](const char* op, const std::string&) {
      return std::string(op) == "rename" && ++renames == 3;
    });
    EXPECT_EQ(RenameExperimentOnDisk(s.root, s.Select("A"), "B", 8, failed), ExperRename::Failed);
    EXPECT_EQ(bx::Tree(s.root), clean);
    EXPECT_EQ(s.list.experiments[0]->name, "A");
  }
}

// The new name is a request until the rename on disk works: a refused one gives its message and
// keeps the editor open, so the user can correct or cancel it. Two blanks count as a blank name
// here, unlike the three in the dialog's cases.
TEST(ExperBrowserRename, TheGridsEditKeepsTheNameUntilTheRenameWorks) {
  Scratch s;
  bx::WriteVersioned(s.root, "A", WithSessions(1, 3), {0});
  bx::WriteVersioned(s.root, "C", WithSessions(1, 3), {0});
  s.Read();
  Calls calls;
  SetExperBrowserHost(FakeHost(s, calls));
  CExperView view(nullptr, &s.list);
  view.OnInitialUpdate();
  view.show();
  s.Select("A");
  UGExperGrid& g = *view.ExperGrid();
  MessageBoxScript boxes;
  struct Case {
    QString typed;
    QString message;
  } cases[] = {
      {QStringLiteral("C"), QStringLiteral("Folder with such name already exists in the current recording folder. Please "
                                           "pick up a different experiment name.")},
      {QStringLiteral("x."), QStringLiteral("Experiment name cannot end with dot symbol")},
      {QStringLiteral("  "), QStringLiteral("Experiment name cannot be blank")},
      {QStringLiteral("p\\q"), QStringLiteral("C884 Experiment name cannot hold \"/\", \"\\\" or control characters.")},
  };
  for (const Case& c : cases) {
    boxes.Clear();
    g.OnDClicked(0, 0, QPoint(), true);
    ASSERT_TRUE(g.IsEditing());
    EXPECT_TRUE(view.IsEditingExperimentName());
    g.GetEditCtrl()->setText(c.typed);
    g.EndEdit(false);
    EXPECT_TRUE(g.IsEditing()) << "a refused name keeps the editor open";
    EXPECT_EQ(boxes.Texts(), QStringList{c.message});
    // Cancels, which ends the edit and lets the next case start from the old name.
    g.EndEdit(true);
    EXPECT_FALSE(view.IsEditingExperimentName());
  }
  g.OnDClicked(0, 0, QPoint(), true);
  g.GetEditCtrl()->setText(QStringLiteral("  New name  "));
  g.EndEdit(false);
  QCoreApplication::processEvents();
  EXPECT_FALSE(g.IsEditing());
  EXPECT_EQ(g.QuickGetText(0, 0), QStringLiteral("New name"));
  EXPECT_TRUE(expfiles::PathExists(s.root + "New name/New name.tvxf"));
  EXPECT_EQ(view.ConfigGrid()->QuickGetText(1, 1), QStringLiteral("New name"));
}

// ---- Field writes ------------------------------------------------------------------------------

namespace {

// Bytes that differ between two files, as (offset, count) runs.
std::vector<std::pair<size_t, size_t>> Differences(const fx::Bytes& a, const fx::Bytes& b) {
  // Neighbouring bytes join one run: differences at 5, 6 and 9 give (5, 2) and (9, 1). Where one
  // file is longer, its extra bytes count as different, so a changed length shows too.
  std::vector<std::pair<size_t, size_t>> out;
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const bool differ = i >= a.size() || i >= b.size() || a[i] != b[i];
    if (!differ) continue;
    if (!out.empty() && out.back().first + out.back().second == i)
      ++out.back().second;
    else
      out.push_back({i, 1});
  }
  return out;
}

// Holds when each run lies inside [from, from + size). No difference at all gives false, so a
// write that did nothing does not pass.
bool Within(const std::vector<std::pair<size_t, size_t>>& d, size_t from, size_t size) {
  for (const auto& [at, n] : d)
    if (at < from || at + n > from + size) return false;
  return !d.empty();
}

}  // namespace

TEST(ExperBrowserWrites, DescriptorsAndTheCommentLandAtTheirOffsets) {
  struct Case {
    uint8_t minor;
    uint16_t build;
    std::vector<fx::Descr> descriptors;
    // Descriptors start at 30 and their value lies 44 after the name. With int 48 and comment 244
    // in front, the text is at 30 + 48 + 244 = 322 and its value at 366. In the second case the
    // text is at 126, its value at 170, and the comment's record begins at 126 + 74 = 200, its
    // text at 244.
    size_t nameAt, valueAt, commentAt;
  } cases[] = {
      // int, comment, text: the comment sits between them in the file.
      {0, 0, {fx::Descr{"Dose", 0, 5, 0, ""}, fx::Descr{"Experiment Comment 1", 3, 0, 0, "c"}, fx::Descr{"Strain", 2, 0, 0, "W"}}, 322, 366, 30 + 48 + 44},
      // int, float, text, then the comment.
      {1, 3, {fx::Descr{"Dose", 0, 5, 0, ""}, fx::Descr{"Rate", 1, 0, 2.5f, ""}, fx::Descr{"Strain", 2, 0, 0, "W"}, fx::Descr{"Experiment Comment 1", 3, 0, 0, "c"}},
       30 + 48 + 48, 30 + 48 + 48 + 44, 244},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.build));
    Scratch s;
    fx::Experiment e = WithSessions(c.minor, c.build);
    e.descriptors = c.descriptors;
    bx::WriteVersioned(s.root, "A", e, {0});
    s.Read();
    Calls calls;
    SetExperBrowserHost(FakeHost(s, calls));
    CExperView view(nullptr, &s.list);
    view.OnInitialUpdate();
    view.show();
  view.show();
    ZQM_Experiment& x = s.Select("A");
    view.FillDescriptorGrid();
    const std::string path = s.root + "A/A.tvxf";
    // In the first case index 1 in memory is the third record in the file, because the comment is
    // not counted here; an offset taken from the index alone would hit the comment.
    const size_t text = x.descriptors.size() - 1;  // the text descriptor is the last non-comment one
    fx::Bytes before = fx::ReadFile(path);
    ASSERT_TRUE(view.RenameDescriptor(int(text), QStringLiteral("Line")));
    fx::Bytes after = fx::ReadFile(path);
    EXPECT_TRUE(Within(Differences(before, after), c.nameAt, 40));
    // Read as a C string: Line is shorter than Strain, so the check also needs the zero after it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.data() + c.nameAt)), "Line");
    // From here the next comparison shows the value's write alone.
    before = after;
    ASSERT_TRUE(view.SetDescriptorValue(int(text), QStringLiteral("Lewis")));
    after = fx::ReadFile(path);
    EXPECT_TRUE(Within(Differences(before, after), c.valueAt, 30));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.data() + c.valueAt)), "Lewis");
    before = after;
    // Replaces the modal dialog's wait for a user: the comment is filled in and accepted at once.
    // The cast relies on OnExperimentComment opening a CEditCommentDialog.
    view.execDialog = [](QDialog& d) {
      static_cast<CEditCommentDialog&>(d).Edit()->setPlainText(QStringLiteral("new comment"));
      d.accept();
      return int(QDialog::Accepted);
    };
    view.OnExperimentComment();
    after = fx::ReadFile(path);
    EXPECT_TRUE(Within(Differences(before, after), c.commentAt, 200));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.data() + c.commentAt)), "new comment");
    // Read() clears the list, so x must not be used from here on; text is an index and still
    // holds.
    s.Read();
    EXPECT_STREQ(s.Find("A")->descriptors[text]->GetName(), "Line");
  }
}

TEST(ExperBrowserWrites, EscapeAndRefusedValuesLeaveFileAndMemory) {
  Scratch s;
  fx::Experiment e = WithSessions(1, 3);
  e.descriptors = {fx::Descr{"Count", 0, 5, 0, ""}, fx::Descr{"Strain", 2, 0, 0, "W"}};
  bx::WriteVersioned(s.root, "A", e, {0});
  s.Read();
  Calls calls;
  SetExperBrowserHost(FakeHost(s, calls));
  CExperView view(nullptr, &s.list);
  view.OnInitialUpdate();
  view.show();
  ZQM_Experiment& x = s.Select("A");
  view.FillDescriptorGrid();
  const std::string path = s.root + "A/A.tvxf";
  const fx::Bytes before = fx::ReadFile(path);
  UGExperInfoGrid& g = *view.InfoGrid();
  // Column 1, row 1 is the value of Strain.
  g.OnDClicked(1, 1, QPoint(), true);
  ASSERT_TRUE(g.IsEditing());
  g.GetEditCtrl()->setText(QStringLiteral("typed"));
  g.EndEdit(true);
  EXPECT_EQ(fx::ReadFile(path), before);
  EXPECT_EQ(g.QuickGetText(1, 1), QStringLiteral("W"));
  MessageBoxScript boxes;
  // 4294967296 is 2^32, beyond 32 bits; cut to an int it would become 0, so the check for 5 shows
  // that nothing was stored.
  EXPECT_FALSE(view.SetDescriptorValue(0, QStringLiteral("4294967296")));
  EXPECT_EQ(boxes.Count(), 1);
  EXPECT_EQ(fx::ReadFile(path), before);
  EXPECT_EQ(static_cast<ZQM_IntDescr&>(*x.descriptors[0]).GetValue(), 5);
  EXPECT_TRUE(view.SetDescriptorValue(0, QStringLiteral("2147483647")));
  EXPECT_EQ(static_cast<ZQM_IntDescr&>(*x.descriptors[0]).GetValue(), 2147483647);
  // A failing replace changes neither the file nor the record.
  const fx::Bytes now = fx::ReadFile(path);
  // The hook refuses writes for the rest of the test. The value must stay W in the record as well,
  // so that memory does not get ahead of the file.
  expfiles::SetFailureHookForTesting([](const char* op, const std::string&) { return std::string(op) == "write"; });
  boxes.Clear();
  EXPECT_FALSE(view.SetDescriptorValue(1, QStringLiteral("Lewis")));
  EXPECT_EQ(fx::ReadFile(path), now);
  EXPECT_STREQ(static_cast<ZQM_StringDescr&>(*x.descriptors[1]).GetValue(), "W");
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_TRUE(boxes.Texts()[0].startsWith(QStringLiteral("C886")));
}

TEST(ExperBrowserWrites, ADescriptorWhoseTypeChangedInTheFileIsNotOverwritten) {
  Scratch s;
  fx::Experiment e = WithSessions(1, 3);
  e.descriptors = {fx::Descr{"Strain", 2, 0, 0, "W"}};
  bx::WriteVersioned(s.root, "A", e, {0});
  s.Read();
  ZQM_Experiment& x = s.Select("A");
  // Someone else rewrote the file: the descriptor is an integer now.
  e.descriptors = {fx::Descr{"Strain", 0, 3, 0, ""}};
  bx::WriteVersioned(s.root, "A", e, {0});
  const fx::Bytes before = fx::ReadFile(s.root + "A/A.tvxf");
  // The write goes 44 past the record's start, where the value lies, and carries the type expected
  // there. x still says text while the file now says integer; 30 bytes over a 4-byte value would
  // run 26 bytes into what follows.
  EXPECT_EQ(expfiles::PatchExperimentHead(s.root + "A/A.tvxf", expfiles::DescriptorOffset(x, 0) + 44,
                                          fx::Bytes(30, 'x'), expfiles::DescriptorOffset(x, 0), kDescrString),
            expfiles::FieldWrite::RecordChanged);
  EXPECT_EQ(fx::ReadFile(s.root + "A/A.tvxf"), before);
}

// ---- Delete ------------------------------------------------------------------------------------

TEST(ExperBrowserDelete, StaysInsideTheFolderAndNamesWhatRemains) {
  Scratch s;
  bx::WriteVersioned(s.root, "A", WithSessions(1, 3), {0});
  bx::WriteVersioned(s.root, "Other", WithSessions(1, 3), {0});
  QTemporaryDir outside;
  const std::string keep = outside.path().toStdString() + "/precious.avi";
  fx::WriteFile(keep, fx::Bytes{9, 9});
  // One link to a folder at the top of A and one to a file deeper inside: the delete must remove
  // the links themselves and not follow them.
  ASSERT_EQ(::symlink(outside.path().toStdString().c_str(), (s.root + "A/linked").c_str()), 0);
  ASSERT_EQ(::symlink(keep.c_str(), (s.root + "A/Overlays/0/file-link").c_str()), 0);
  s.Read();
  Calls calls;
  SetExperBrowserHost(FakeHost(s, calls));
  CExperView view(nullptr, &s.list);
  view.OnInitialUpdate();
  view.show();
  s.Select("A");
  MessageBoxScript boxes;
  boxes.Answer(platform::IDYES);
  view.OnDeleteExperiment();
  EXPECT_FALSE(expfiles::PathExists(s.root + "A"));
  EXPECT_EQ(fx::ReadFile(keep), (fx::Bytes{9, 9})) << "files behind an inner link survive";
  EXPECT_EQ(s.list.experiments.size(), 1u);
  EXPECT_EQ(s.list.GetCurrentExperimentIndex(), -1);
  EXPECT_EQ(view.ExperGrid()->GetNumberRows(), 1);
  EXPECT_EQ(calls.afterDelete, 1);
  // With no current experiment the delete and comment commands are disabled and the convert
  // command is hidden.
  CZorvCmdUI ui;
  view.OnUpdateCommand(ExperCmd::kDelete, ui);
  EXPECT_FALSE(ui.enabled);
  view.OnUpdateCommand(ExperCmd::kComment, ui);
  EXPECT_FALSE(ui.enabled);
  view.OnUpdateCommand(ExperCmd::kConvert, ui);
  EXPECT_FALSE(ui.shown);

  // A file that cannot be removed is named, and the list is read again.
  s.Select("Other");
  const std::string stuck = s.root + "Other/Overlays/0/Other.tvst";
  expfiles::SetFailureHookForTesting([stuck](const char* op, const std::string& p) {
    return std::string(op) == "unlink" && p == stuck;
  });
  boxes.Clear();
  boxes.Answer(platform::IDYES);
  view.OnDeleteExperiment();
  // The question before the delete, then the report of what remains.
  ASSERT_EQ(boxes.Count(), 2);
  EXPECT_TRUE(boxes.Texts()[1].contains(QString::fromStdString(stuck))) << boxes.Texts()[1].toStdString();
  EXPECT_TRUE(expfiles::PathExists(stuck));
  EXPECT_TRUE(s.list.experiments.empty()) << "its experiment file is gone, so it is not read again";
}

TEST(ExperBrowserDelete, ALinkedExperimentFolderIsRefused) {
  Scratch s;
  bx::WriteVersioned(s.root, "Real", WithSessions(1, 3), {0});
  ASSERT_EQ(::symlink((s.root + "Real").c_str(), (s.root + "Link").c_str()), 0);
  // Tree notes a link without reading through it, and Real's files are listed with their bytes, so
  // damage done through the link would show.
  const auto before = bx::Tree(s.root);
  const ExperDelete r = DeleteExperimentFolder(s.root, "Link");
  EXPECT_TRUE(r.refused);
  EXPECT_EQ(bx::Tree(s.root), before);
  // Joined to the root, these names would mean the recording folder itself, its parent or a deeper
  // path, so they must be refused.
  for (const char* bad : {"..", ".", "a/b", ""}) EXPECT_TRUE(DeleteExperimentFolder(s.root, bad).refused) << bad;
}

TEST(ExperBrowserView, AnEmptyFolderShowsNothingCurrent) {
  Scratch s;
  s.Read();
  Calls calls;
  SetExperBrowserHost(FakeHost(s, calls));
  CExperView view(nullptr, &s.list);
  view.OnInitialUpdate();
  view.show();
  EXPECT_EQ(view.ExperGrid()->GetNumberRows(), 0);
  // Column 1 holds the recording folder in row 0, the experiment in row 1 and the overlay in row
  // 2.
  EXPECT_EQ(view.ConfigGrid()->QuickGetText(1, 0), QString::fromStdString(s.root));
  EXPECT_EQ(view.ConfigGrid()->QuickGetText(1, 1), QStringLiteral("N/A"));
  EXPECT_EQ(view.ConfigGrid()->QuickGetText(1, 2), QStringLiteral("N/A"));
  struct Case {
    unsigned id;
    bool enabled, shown;
  } cases[] = {{ExperCmd::kDelete, false, true}, {ExperCmd::kComment, false, true}, {ExperCmd::kConvert, false, false},
               {ExperCmd::kAdd, true, true}, {ExperCmd::kOriginalOverlay, true, false}};
  for (const Case& c : cases) {
    // A new ui for each case, so that no state carries over from the command before.
    CZorvCmdUI ui;
    ASSERT_TRUE(view.OnUpdateCommand(c.id, ui));
    EXPECT_EQ(ui.enabled, c.enabled) << c.id;
    EXPECT_EQ(ui.shown, c.shown) << c.id;
  }
}

TEST(ExperBrowserView, ClicksPostTheSwitchUnlessSomethingStandsInTheWay) {
  Scratch s;
  bx::WriteVersioned(s.root, "A", WithSessions(1, 3), {0});
  bx::WriteVersioned(s.root, "B", WithSessions(1, 1));
  s.Read();
  Calls calls;
  // Captured by reference, so a later change of either reaches the installed host without setting
  // it again.
  bool armed = false, recording = false;
  ExperBrowserHost h = FakeHost(s, calls);
  h.armedForRemoteControl = [&armed] { return armed; };
  h.anySourceRecording = [&recording] { return recording; };
  SetExperBrowserHost(h);
  CExperView view(nullptr, &s.list);
  view.OnInitialUpdate();
  view.show();
  s.Select("A");
  view.ShowSelectedExperiment(0);
  MessageBoxScript boxes;
  view.ExperGrid()->OnLClicked(0, 0, 1, QPoint(), true);  // the current row
  EXPECT_TRUE(calls.posted.empty());
  armed = true;
  view.ExperGrid()->OnLClicked(0, 1, 1, QPoint(), true);
  EXPECT_TRUE(calls.posted.empty());
  EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("Cannot switch to another experiment, since the system is in the Armed mode.")});
  armed = false;
  recording = true;
  view.ExperGrid()->OnLClicked(0, 1, 1, QPoint(), true);
  EXPECT_TRUE(calls.posted.empty());
  // Still the box of the armed case: while recording, the click is refused without a message.
  EXPECT_EQ(boxes.Count(), 1);
  recording = false;
  view.ExperGrid()->OnLClicked(0, 1, 1, QPoint(), true);
  EXPECT_EQ(calls.posted, std::vector<int>{1});
  // A 4.1.1 experiment shows "Convert" and no overlay.
  s.Select("B");
  s.list.SetCurrentOverlayIndex(-1);
  view.ShowCurrentExperiment();
  EXPECT_EQ(view.ConfigGrid()->QuickGetText(1, 2), QStringLiteral("N/A"));
  CZorvCmdUI ui;
  view.OnUpdateCommand(ExperCmd::kConvert, ui);
  EXPECT_TRUE(ui.shown);
}
