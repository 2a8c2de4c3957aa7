// The overlays dialog and the overlay chooser over experiment folders made
// by code: what reaches the catalogue and the overlay folders, what is
// refused, and which settings loads the program is asked for.
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include "support/ControlsByCaption.h"
#include <unistd.h>

#include "experiments/ExperimentFiles.h"
#include "experiments/ui/COverlayDlg.h"
#include "experiments/ui/COverlaysForSettingsDlg.h"
#include "experiments/ui/ExperBrowserFixtures.h"
#include "experiments/ui/UGOverlayGrids.h"
#include "mainframe/MainFrmSettings.h"

using bx::Scratch;
using platform::MessageBoxScript;

namespace {

// Makes sessions numbered from 1 with sources alternating 0, 1, 0, so three sessions use both
// sources. The file names carry the session number, as in t1.tvtk and s1.tvsc. A count of 0 gives
// an experiment without sessions, for tests that need just its overlays.
fx::Experiment WithSessions(int count) {
  fx::Experiment e;
  e.build = 3;
  for (int i = 0; i < count; ++i) {
    fx::Session s;
    s.number = i + 1;
    s.source = uint16_t(i % 2);
    s.track = "t" + std::to_string(i + 1) + ".tvtk";
    s.arena = "s" + std::to_string(i + 1) + ".tvsc";
    s.calib = "s" + std::to_string(i + 1) + ".tvcb";
    e.sessions.push_back(s);
  }
  return e;
}

// Parses the catalogue from disk instead of asking the list in memory, so a check through it
// proves what was really saved.
std::vector<std::unique_ptr<ZQM_Overlay>> Catalogue(const std::string& path) {
  std::vector<std::unique_ptr<ZQM_Overlay>> out;
  ParseOverlayCatalogue(fx::ReadFile(path), out);
  return out;
}

// Gives the overlay numbers in record order. A number names the overlay's folder and need not
// equal its position in the list.
std::vector<int32_t> Numbers(const std::string& path) {
  std::vector<int32_t> n;
  for (auto& o : Catalogue(path)) n.push_back(o->number);
  return n;
}

// The program's side: what was asked, with the list's flags at that moment.
struct FakeProgram {
  // Has to be set before a loader callback runs, because Record reads the flags through it.
  ZQM_ExperimentList* main = nullptr;
  // The answer of loadBinarySettings, the one loader here that can refuse.
  bool accept = true;
  struct Call {
    std::string what, path;
    // Copied when the call arrives, since the dialogs clear these flags again before they return
    // and a later look would miss them.
    bool loadingOverlay, applying, readingArenas, updateGuard, cameraCheckOnly;
  };
  std::vector<Call> calls;
  // What the folder picker returns; an empty string plays the cancelled picker.
  QString folderAnswer;
  void Record(const std::string& what, const std::string& path) {
    calls.push_back({what, path, main->IsLoadingOverlay(), main->IsApplyingOverlayAsCurrent(),
                     main->IsReadingSessionArenas(), main->IsSettingsUpdateInProgress(),
                     g_SettingsCameraCheckOnly.load()});
  }
  // The callbacks capture this object, so it must stay where it is while they are installed. Each
  // loader only records its call, which lets a test compare the order of the loads without real
  // settings being read.
  void Install() {
    OverlayDialogHost h;
    h.loadBinarySettings = [this](const std::string& p) {
      Record("binary", p);
      return accept;
    };
    h.loadBinarySettingsQuietly = [this](const std::string& p) { Record("quiet", p); };
    // The warning flag becomes part of the recorded name, so a load that warns and one that does
    // not compare as different calls.
    h.loadSettingsFile = [this](const std::string& p, bool warn) { Record(warn ? "file+warn" : "file", p); };
    h.readAnalysisParameters = [this](const std::string& p) { Record("tvap", p); };
    h.chooseFolder = [this](QWidget*, const QString&, const QString&) { return folderAnswer; };
    SetOverlayDialogHost(std::move(h));
  }
  // Puts an empty host in place, so that no callback into this object outlives it.
  ~FakeProgram() { SetOverlayDialogHost({}); }
};

// Ties together the scratch folder, the program's list, the second list for browsing and the
// dialog. Members are destroyed in reverse order, so the dialog goes first, while both lists and
// the callbacks still exist.
struct OverlayRig {
  Scratch s;
  ZQM_ExperimentList browsing;
  FakeProgram program;
  std::unique_ptr<COverlayDlg> dlg;
  OverlayRig() {
    program.main = &s.list;
    program.Install();
  }
  std::string Cat(const std::string& name) { return s.root + name + "/" + name + ".tvov"; }
  std::string OverlayDir(const std::string& name, int number) {
    return s.root + name + "/Overlays/" + std::to_string(number) + "/";
  }
  // Both lists are read from the same root before the dialog is built on them, and the experiment
  // is selected before its current overlay is set. currentOverlay is a position in the list, not
  // an overlay number.
  void Open(const std::string& name, int currentOverlay) {
    s.Read();
    s.Select(name);
    s.list.SetCurrentOverlayIndex(currentOverlay);
    browsing.ReadFolder(s.root);
    // Without this the old dialog would live until the new one was built, because the assignment
    // frees it last.
    dlg.reset();
    dlg = std::make_unique<COverlayDlg>(s.list, browsing);
  }
  // Finds a row by the id kept in its first cell, so the tests need not know how the grid orders
  // or groups its rows. Both arguments are positions, the first in the browsing list. Returns -1
  // when no row has that id.
  int FolderRow(int experiment, int overlay) {
    UGExperOverlaysGrid& g = *dlg->FolderGrid();
    const long want = long(UGExperOverlaysGridBase::RowId(1, uint32_t(experiment), uint32_t(overlay)));
    for (int r = 0; r < g.GetNumberRows(); ++r)
      if (g.QuickGetParam(0, r) == want) return r;
    return -1;
  }
  // Looks in the browsing list, whose positions the folder grid's row ids use; the program's own
  // list is a separate object.
  int BrowsingIndex(const std::string& name) {
    for (size_t i = 0; i < browsing.experiments.size(); ++i)
      if (browsing.experiments[i]->name == name) return int(i);
    return -1;
  }
  // Moves the grid to the row and then calls the selection handler itself, so the dialog learns of
  // the choice without a mouse event.
  void ChooseInFolderGrid(const std::string& name, int overlay) {
    const int row = FolderRow(BrowsingIndex(name), overlay);
    ASSERT_GE(row, 0);
    dlg->FolderGrid()->GotoRow(row);
    dlg->OnFolderOverlaySelected(row);
  }
};

}  // namespace

TEST(OverlayDialog, NamesAndCommentsGoToTheRecordOfTheirNumber) {
  OverlayRig rig;
  // Numbers that are not positions, and a missing folder before the last.
  bx::WriteVersioned(rig.s.root, "A", WithSessions(0), {0, 3, 5});
  // The record of number 3 stays in the catalogue while its folder goes. The grid then has two
  // rows for three records, and row 1 stands for position 2, which is number 5.
  std::filesystem::remove_all(rig.OverlayDir("A", 3));
  rig.Open("A", 0);
  EXPECT_EQ(rig.dlg->windowTitle(), QStringLiteral("Overlays for Experiment \"A\""));
  ASSERT_EQ(rig.dlg->ExistingGrid()->GetNumberRows(), 2);
  ASSERT_EQ(rig.dlg->ExistingGrid()->OverlayOfRow(1), 2);
  const std::string cat = rig.Cat("A");
  const std::string forty(40, 'N');
  struct Case {
    const char* name;
    int overlay;
    QString text;
    bool accepted;
    QString box;
    std::vector<std::string> names;  // the catalogue's afterwards
  };
  // The cases run in order on one catalogue, so each expected list includes what earlier cases
  // stored. The first gives position 2 its 40 letters, and the refused cases must leave them
  // there.
  const std::vector<Case> cases = {
      {"40 characters, no terminator", 2, QString::fromStdString(forty), true, {}, {"Master", "Overlay 3", forty}},
      {"longer names are cut to 40", 2, QString::fromStdString(forty + "XY"), true, {}, {"Master", "Overlay 3", forty}},
      {"a name another overlay has", 2, QStringLiteral("Overlay 3"), false,
       QStringLiteral("Overlay with such name already exists. Please select a different name."),
       {"Master", "Overlay 3", forty}},
      {"blank", 1, QString(), false, QStringLiteral("Overlay name cannot be blank"), {"Master", "Overlay 3", forty}},
      {"the overlay's own name", 1, QStringLiteral("Overlay 3"), true, {}, {"Master", "Overlay 3", forty}},
      {"the overlay whose folder is missing", 1, QStringLiteral("Dim"), true, {}, {"Master", "Dim", forty}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageBoxScript boxes;
    EXPECT_EQ(rig.dlg->RenameOverlay(c.overlay, c.text), c.accepted);
    // An accepted name must show no box at all, and a refused one exactly the text of its case.
    EXPECT_EQ(boxes.Texts(), c.box.isEmpty() ? QStringList() : QStringList{c.box});
    auto records = Catalogue(cat);
    ASSERT_EQ(records.size(), 3u);
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(records[k]->name.Str(), c.names[k]);
    // Renaming must not renumber: the numbers still lead to the folders on disk.
    EXPECT_EQ(Numbers(cat), (std::vector<int32_t>{0, 3, 5}));
  }
  // The 40-byte field holds no terminator, and the record reads back whole.
  const fx::Bytes bytes = fx::ReadFile(cat);
  // The first record starts at byte 4 and each takes 244, so the third starts at 4 + 2 * 244 =
  // 492. Its name begins 4 bytes in, which makes it bytes 496 to 535, exactly 40.
  EXPECT_EQ(std::string(bytes.begin() + 4 + 2 * 244 + 4, bytes.begin() + 4 + 2 * 244 + 44), forty);
  rig.s.Read();
  EXPECT_EQ(rig.s.Find("A")->overlays[2]->name.Str(), forty);

  // An unchanged name writes nothing: the catalogue's replacement would fail.
  int writes = 0;
  // Returning true makes the operation fail. The hook counts the writes as well, so a write that
  // was tried and failed can be told from one never tried.
  expfiles::SetFailureHookForTesting([&writes](const char* op, const std::string&) {
    writes += std::string(op) == "write";
    return std::string(op) == "write";
  });
  rig.s.Read();
  rig.s.Select("A");
  {
    MessageBoxScript boxes;
    // The last case above left this overlay named "Dim", so this is its present name and succeeds
    // even though writing is blocked.
    EXPECT_TRUE(rig.dlg->RenameOverlay(1, QStringLiteral("Dim")));
    EXPECT_EQ(writes, 0);
    // A catalogue that cannot be replaced keeps file and memory as they were.
    EXPECT_FALSE(rig.dlg->RenameOverlay(1, QStringLiteral("Bright")));
    rig.dlg->SetOverlayComment(2, QStringLiteral("lost"));
    // One box for the refused rename and one for the comment; the unchanged name before them
    // showed none.
    ASSERT_EQ(boxes.Count(), 2);
    EXPECT_TRUE(boxes.Texts()[0].startsWith(QStringLiteral("C895")));
  }
  expfiles::SetFailureHookForTesting(nullptr);
  EXPECT_EQ(fx::ReadFile(cat), bytes);
  EXPECT_EQ(rig.s.Find("A")->overlays[1]->name.Str(), "Dim");
  EXPECT_EQ(rig.s.Find("A")->overlays[2]->comment.Str(), "comment 5");
  // A comment of 200 characters round-trips.
  const std::string long200(200, 'c');
  // Of the 202 characters given, the last two are cut.
  rig.dlg->SetOverlayComment(2, QString::fromStdString(long200 + "zz"));
  EXPECT_EQ(Catalogue(cat)[2]->comment.Str(), long200);
  // The neighbouring record keeps its comment, so only the record at the given position was
  // changed.
  EXPECT_EQ(Catalogue(cat)[1]->comment.Str(), "comment 3");
}

TEST(OverlayDialog, DeletingKeepsTheCurrentOverlayAndStaysInsideItsFolder) {
  OverlayRig rig;
  bx::WriteVersioned(rig.s.root, "A", WithSessions(0), {0, 1, 2, 3});
  // Overlay 1 holds a link to a file outside; overlay 3 is itself a link.
  const std::string outside = rig.s.root + "outside/";
  fx::WriteFile(outside + "keep.bin", fx::Bytes{1, 2, 3});
  fx::WriteFile(outside + "3/A.tvst", fx::Bytes{9});
  ASSERT_EQ(::symlink((outside + "keep.bin").c_str(), (rig.OverlayDir("A", 1) + "link.bin").c_str()), 0);
  // The real folder has to go first, as a link cannot be made under a name that is taken.
  std::filesystem::remove_all(rig.OverlayDir("A", 3));
  // The path is spelled out here because OverlayDir ends in a slash, which the name of a new link
  // must not have.
  ASSERT_EQ(::symlink((outside + "3").c_str(), (rig.s.root + "A/Overlays/3").c_str()), 0);
  rig.Open("A", 2);
  const std::string cat = rig.Cat("A");

  // The Master overlay cannot be deleted.
  rig.dlg->OnExistingOverlaySelected(0);
  EXPECT_FALSE(testsupport::ButtonCaptioned(rig.dlg.get(), QStringLiteral("Delete Overlay"))->isEnabled());
  // The handler is called directly although the button is disabled, so it has to refuse the Master
  // overlay by itself.
  rig.dlg->OnDeleteOverlay();
  EXPECT_EQ(Numbers(cat), (std::vector<int32_t>{0, 1, 2, 3}));

  // An overlay above the current one: the same overlay stays current.
  rig.dlg->OnExistingOverlaySelected(1);
  EXPECT_TRUE(testsupport::ButtonCaptioned(rig.dlg.get(), QStringLiteral("Delete Overlay"))->isEnabled());
  {
    MessageBoxScript boxes;
    rig.dlg->OnDeleteOverlay();
    EXPECT_EQ(boxes.Count(), 0);
  }
  EXPECT_EQ(Numbers(cat), (std::vector<int32_t>{0, 2, 3}));
  EXPECT_FALSE(expfiles::PathExists(rig.OverlayDir("A", 1)));
  EXPECT_EQ(fx::ReadFile(outside + "keep.bin"), (fx::Bytes{1, 2, 3})) << "an inner link is removed as a link";
  // The current position was 2. With the record before it gone, the same overlay, number 2, is now
  // at position 1, so the index has to drop by one.
  EXPECT_EQ(rig.s.list.GetCurrentOverlayIndex(), 1);
  EXPECT_EQ(rig.s.Find("A")->overlays[1]->number, 2);
  EXPECT_TRUE(rig.program.calls.empty()) << "nothing is loaded for an overlay that was not current";
  // After a deletion the button stays off until an overlay is chosen again.
  EXPECT_FALSE(testsupport::ButtonCaptioned(rig.dlg.get(), QStringLiteral("Delete Overlay"))->isEnabled());

  // An overlay folder that is a link is not followed: its record goes, what it points to stays.
  rig.dlg->OnExistingOverlaySelected(2);
  {
    MessageBoxScript boxes;
    rig.dlg->OnDeleteOverlay();
    // The box tells that the folder was not removed, yet the record is dropped all the same, as
    // the numbers below show.
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_TRUE(boxes.Texts()[0].startsWith(QStringLiteral("C894")));
  }
  EXPECT_EQ(Numbers(cat), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(fx::ReadFile(outside + "3/A.tvst"), (fx::Bytes{9}));

  // The current overlay: the Master becomes current and is loaded.
  rig.dlg->OnExistingOverlaySelected(1);
  // Position 1 is number 2, the current overlay, so this deletion has to switch to another one.
  rig.dlg->OnDeleteOverlay();
  EXPECT_EQ(Numbers(cat), (std::vector<int32_t>{0}));
  EXPECT_EQ(rig.s.list.GetCurrentOverlayIndex(), 0);
  EXPECT_EQ(rig.dlg->GetSelectedOverlay(), 0);
  // The calls were not cleared since the test began, so a single entry also proves that the two
  // earlier deletions loaded nothing.
  ASSERT_EQ(rig.program.calls.size(), 1u);
  EXPECT_EQ(rig.program.calls[0].what, "file");
  EXPECT_EQ(rig.program.calls[0].path, rig.OverlayDir("A", 0) + "A.tvst");
  EXPECT_FALSE(expfiles::PathExists(rig.OverlayDir("A", 2)));
  EXPECT_EQ(rig.dlg->ExistingGrid()->GetNumberRows(), 1);

  // A catalogue that cannot be replaced deletes nothing.
  bx::WriteVersioned(rig.s.root, "B", WithSessions(0), {0, 1});
  rig.Open("B", 0);
  // With writes failing, the record cannot be taken out of the catalogue. The folder must then
  // survive too, or the catalogue would name an overlay that has no files.
  expfiles::SetFailureHookForTesting([](const char* op, const std::string&) { return std::string(op) == "write"; });
  rig.dlg->OnExistingOverlaySelected(1);
  {
    MessageBoxScript boxes;
    rig.dlg->OnDeleteOverlay();
    EXPECT_EQ(boxes.Count(), 1);
  }
  // The hook is global to the program, so it is taken out before anything else writes.
  expfiles::SetFailureHookForTesting(nullptr);
  EXPECT_EQ(Numbers(rig.Cat("B")), (std::vector<int32_t>{0, 1}));
  EXPECT_TRUE(expfiles::IsRealFolder(rig.OverlayDir("B", 1)));
  EXPECT_EQ(rig.s.Find("B")->overlays.size(), 2u);
}

TEST(OverlayDialog, AddMakesTheWholeFolderOrNothing) {
  OverlayRig rig;
  bx::WriteVersioned(rig.s.root, "A", WithSessions(3), {0});
  bx::WriteVersioned(rig.s.root, "B", WithSessions(0), {0, 1});
  const std::string from = rig.OverlayDir("B", 1);
  fx::WriteFile(from + "B.tvap", fx::Bytes{7, 0, 0, 0});
  // Files exist for 1 and 3 but not for 2, so the copy also has to cope with a gap in the
  // sequence.
  fx::WriteFile(from + "B1.tvbg", fx::Bytes{1});
  fx::WriteFile(from + "B3.tvbg", fx::Bytes{3});
  // Gives every engine an arena for its own source index before the overlay is added, so both
  // sources used by the three sessions have one.
  for (auto& e : rig.s.sources.engines) e->SetArena(fx::TwoCirclesAndAZone(e->GetSourceIndex()));
  rig.Open("A", 0);
  // Leaves out session 2 alone, as i == 1 is the second session. The change is made in memory
  // after Open, because the reading done there would come too late to keep it.
  for (size_t i = 0; i < 3; ++i) rig.s.Find("A")->sessions[i]->includedInAnalysis = i == 1 ? 0 : 1;
  const int rows = rig.dlg->FolderGrid()->GetNumberRows();
  EXPECT_FALSE(testsupport::ButtonCaptioned(rig.dlg.get(), QStringLiteral("Add Selected Overlay"))->isEnabled());
  rig.ChooseInFolderGrid("B", 1);
  EXPECT_TRUE(testsupport::ButtonCaptioned(rig.dlg.get(), QStringLiteral("Add Selected Overlay"))->isEnabled());
  {
    MessageBoxScript boxes;
    rig.dlg->OnAddOverlay();
    EXPECT_EQ(boxes.Count(), 0);
  }
  const std::string f = rig.OverlayDir("A", 1);
  // The copied files take the name of the receiving experiment: B.tvst becomes A.tvst and B1.tvbg
  // becomes A1.tvbg.
  EXPECT_EQ(fx::ReadFile(f + "A.tvst"), fx::ReadFile(from + "B.tvst"));
  EXPECT_EQ(fx::ReadFile(f + "A.tvap"), (fx::Bytes{7, 0, 0, 0}));
  EXPECT_EQ(fx::ReadFile(f + "A1.tvbg"), (fx::Bytes{1}));
  EXPECT_EQ(fx::ReadFile(f + "A3.tvbg"), (fx::Bytes{3}));
  EXPECT_FALSE(expfiles::PathExists(f + "A2.tvbg"));
  // This comes from the sessions of A as set above, with session 2 left out; the overlay in B has
  // no part in it.
  EXPECT_EQ(fx::ReadFile(f + "A.tves"), (fx::Bytes{1, 0, 0, 0, 2, 0, 0, 0}));
  // These names come from the session records, not from the experiment's name, and every session
  // gets both files, the excluded one too.
  for (int i = 1; i <= 3; ++i) {
    EXPECT_TRUE(expfiles::IsRegularFile(f + "s" + std::to_string(i) + ".tvsc")) << i;
    EXPECT_TRUE(expfiles::IsRegularFile(f + "s" + std::to_string(i) + ".tvcb")) << i;
  }
  auto records = Catalogue(rig.Cat("A"));
  ASSERT_EQ(records.size(), 2u);
  // Number 0 is taken by the Master, so the new overlay gets 1, and its default name is built from
  // that number. The comment names the overlay and experiment it was made from.
  EXPECT_EQ(records[1]->number, 1);
  EXPECT_EQ(records[1]->name.Str(), "Overlay 1");
  EXPECT_EQ(records[1]->comment.Str(), "Created from overlay \"Overlay 1\" of Experiment \"B\"");
  // The other overlay's settings were loaded with the overlay wording, then
  // quietly, then the current overlay again; nothing re-saved meanwhile.
  ASSERT_EQ(rig.program.calls.size(), 3u);
  EXPECT_EQ(rig.program.calls[0].what, "binary");
  EXPECT_EQ(rig.program.calls[0].path, from + "B.tvst");
  EXPECT_TRUE(rig.program.calls[0].loadingOverlay);
  EXPECT_TRUE(rig.program.calls[0].updateGuard);
  EXPECT_EQ(rig.program.calls[1].what, "quiet");
  EXPECT_TRUE(rig.program.calls[1].updateGuard);
  EXPECT_EQ(rig.program.calls[2].what, "file");
  EXPECT_EQ(rig.program.calls[2].path, rig.OverlayDir("A", 0) + "A.tvst");
  EXPECT_TRUE(rig.program.calls[2].readingArenas);
  // The flags seen during the calls must be off again afterwards, or later loads would be taken
  // for overlay loads.
  EXPECT_FALSE(rig.s.list.IsLoadingOverlay());
  EXPECT_EQ(rig.s.list.GetCurrentOverlayIndex(), 0) << "the new overlay is not made current";
  EXPECT_EQ(rig.dlg->ExistingGrid()->GetNumberRows(), 2);
  // The receiving experiment is in the browsed folder as well, so its new overlay adds a row there
  // too.
  EXPECT_EQ(rig.dlg->FolderGrid()->GetNumberRows(), rows + 1);
  EXPECT_GE(rig.FolderRow(rig.BrowsingIndex("A"), 1), 0);

  // A copy that fails leaves no folder and no record, and the current overlay comes back.
  rig.program.calls.clear();
  expfiles::SetFailureHookForTesting(
      [](const char* op, const std::string& path) { return std::string(op) == "copy" && path.ends_with("A3.tvbg"); });
  // The grid gained a row from the first add, so the row is looked up again instead of being
  // reused.
  rig.ChooseInFolderGrid("B", 1);
  {
    MessageBoxScript boxes;
    rig.dlg->OnAddOverlay();
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_TRUE(boxes.Texts()[0].startsWith(QStringLiteral("C893")));
  }
  expfiles::SetFailureHookForTesting(nullptr);
  // Numbers 0 and 1 are in use, so the failed overlay would have had folder 2.
  EXPECT_FALSE(expfiles::PathExists(rig.OverlayDir("A", 2)));
  EXPECT_EQ(Numbers(rig.Cat("A")), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(rig.s.Find("A")->overlays.size(), 2u);
  ASSERT_FALSE(rig.program.calls.empty());
  // The add had already loaded the other overlay's settings, so after the failure the current
  // overlay's file must be the last one loaded.
  EXPECT_EQ(rig.program.calls.back().what, "file");

  // A load that is refused adds nothing and loads nothing more.
  rig.program.calls.clear();
  rig.program.accept = false;
  rig.ChooseInFolderGrid("B", 0);
  rig.dlg->OnAddOverlay();
  // The one call is the refused load itself. Nothing was replaced, so there is nothing to load
  // back.
  EXPECT_EQ(rig.program.calls.size(), 1u);
  EXPECT_EQ(rig.s.Find("A")->overlays.size(), 2u);

  // After the last overlay is deleted its number is used again.
  rig.program.accept = true;
  rig.dlg->OnExistingOverlaySelected(1);
  rig.dlg->OnDeleteOverlay();
  rig.ChooseInFolderGrid("B", 0);
  rig.dlg->OnAddOverlay();
  EXPECT_EQ(Numbers(rig.Cat("A")), (std::vector<int32_t>{0, 1}));
  // Folder 1 was first filled from B's overlay 1 and deleted; it now has to hold the settings of
  // B's overlay 0.
  EXPECT_EQ(fx::ReadFile(rig.OverlayDir("A", 1) + "A.tvst"), fx::ReadFile(rig.OverlayDir("B", 0) + "B.tvst"));
}

TEST(OverlayDialog, SetAsCurrentAppliesOnlyAnOverlayThatPassesTheCheck) {
  OverlayRig rig;
  bx::WriteVersioned(rig.s.root, "A", WithSessions(3), {0, 1});
  // Overlay 1 excludes session 3 only.
  fx::WriteFile(rig.OverlayDir("A", 1) + "A.tves", fx::Bytes{1, 0, 0, 0, 3, 0, 0, 0});
  rig.Open("A", 0);
  ZQM_Experiment& a = *rig.s.Find("A");
  a.sessions[0]->includedInAnalysis = 0;  // the old overlay's exclusion
  // Position 0 is already current, so there is nothing to set and the button is off.
  rig.dlg->OnExistingOverlaySelected(0);
  EXPECT_FALSE(testsupport::ButtonCaptioned(rig.dlg.get(), QStringLiteral("Set Overlay as Current"))->isEnabled());
  rig.dlg->OnExistingOverlaySelected(1);
  EXPECT_TRUE(testsupport::ButtonCaptioned(rig.dlg.get(), QStringLiteral("Set Overlay as Current"))->isEnabled());

  rig.program.accept = false;
  rig.dlg->OnSetAsCurrent();
  ASSERT_EQ(rig.program.calls.size(), 1u);
  // Both flags are needed: the add also loads with the first, and only the second marks a load
  // that is to become current.
  EXPECT_TRUE(rig.program.calls[0].loadingOverlay && rig.program.calls[0].applying);
  EXPECT_EQ(rig.s.list.GetCurrentOverlayIndex(), 0);
  // A refusal has to clear the flag just as a success does.
  EXPECT_FALSE(rig.s.list.IsApplyingOverlayAsCurrent());

  rig.program.accept = true;
  rig.program.calls.clear();
  rig.dlg->OnSetAsCurrent();
  EXPECT_EQ(rig.s.list.GetCurrentOverlayIndex(), 1);
  const std::string dir = rig.OverlayDir("A", 1);
  // Compares names and paths in one go, so the order counts too: the load that can refuse comes
  // first, and the other two follow once it has passed.
  std::vector<std::pair<std::string, std::string>> asked;
  for (auto& c : rig.program.calls) asked.emplace_back(c.what, c.path);
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{
                       {"binary", dir + "A.tvst"}, {"file+warn", dir + "A.tvst"}, {"tvap", dir + "A.tvap"}}));
  // The sessions are set afresh from the new overlay: the exclusion of session 1 is lifted and
  // that of session 3 takes its place.
  EXPECT_EQ(a.sessions[0]->includedInAnalysis, 1);
  EXPECT_EQ(a.sessions[2]->includedInAnalysis, 0);
  CUGCell cell;
  // The current overlay's row is drawn in red. Checking row 0 as well proves that the old current
  // row went back to black.
  rig.dlg->ExistingGrid()->GetCell(0, 1, &cell);
  EXPECT_EQ(cell.GetTextColor(), QColor(255, 0, 0));
  rig.dlg->ExistingGrid()->GetCell(0, 0, &cell);
  EXPECT_EQ(cell.GetTextColor(), QColor(0, 0, 0));
  EXPECT_FALSE(testsupport::ButtonCaptioned(rig.dlg.get(), QStringLiteral("Set Overlay as Current"))->isEnabled());
}

TEST(OverlayChooser, OnlyAnOverlayThatSuitsTheCamerasIsTakenAndNothingIsLoaded) {
  Scratch s;
  ZQM_ExperimentList browsing;
  FakeProgram program;
  // The loaders word their messages by the program's list.
  program.main = &MainExperimentList();
  program.Install();
  bx::WriteVersioned(s.root, "A", WithSessions(0), {0, 1});
  // Differs from "A" in its build number, 2 instead of 3, which is what keeps it out of the list.
  bx::WriteVersioned(s.root, "Old", [] {
    fx::Experiment e;
    e.build = 2;
    return e;
  }(), {0});
  QTemporaryDir other;
  // The chooser reports folders with a slash at the end, while the picker's answer further down
  // comes without one.
  const std::string second = other.path().toStdString() + "/";
  bx::WriteVersioned(second, "Z", WithSessions(0), {0});
  browsing.ReadFolder(s.root);
  COverlaysForSettingsDlg dlg(browsing, s.root);
  UGOverlaysForSettingsGrid& g = *dlg.Grid();
  // The rows are the heading of "A" and its two overlays, so row 2 is the overlay numbered 1.
  ASSERT_EQ(g.GetNumberRows(), 3) << "4.1.2 is not listed";
  EXPECT_EQ(dlg.FolderLabel()->text(), QStringLiteral("Current Folder: %1").arg(QString::fromStdString(s.root)));

  // A heading row does nothing, and asks nothing.
  g.GotoRow(0);
  dlg.OnUseSelectedOverlay();
  EXPECT_TRUE(program.calls.empty());
  // The dialog was never closed, so its result still has its starting value.
  EXPECT_EQ(dlg.result(), 0);
  // A refused overlay leaves the results empty and the dialog open.
  program.accept = false;
  g.GotoRow(2);
  dlg.OnUseSelectedOverlay();
  ASSERT_EQ(program.calls.size(), 1u);
  EXPECT_TRUE(program.calls[0].cameraCheckOnly) << "the only loader call is a camera check";
  EXPECT_TRUE(program.calls[0].loadingOverlay);
  EXPECT_TRUE(dlg.GetSettingsPath().empty());
  // No overlay of the browsing list has been marked as current so far.
  EXPECT_EQ(browsing.GetCurrentOverlayIndex(), -1);
  // The flag is global, so it must be off again after a refusal, or the next real load would be
  // only a camera check.
  EXPECT_FALSE(g_SettingsCameraCheckOnly.load());
  // One that passes is chosen and marked.
  program.accept = true;
  // The grid is still on row 2 from the refused try, so the same overlay is asked for again.
  dlg.OnUseSelectedOverlay();
  const std::string dir = s.root + "A/Overlays/1/";
  EXPECT_EQ(dlg.GetSettingsPath(), dir + "A.tvst");
  EXPECT_EQ(dlg.GetParametersPath(), dir + "A.tvap");
  EXPECT_EQ(dlg.GetFolder(), s.root);
  EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
  // The mark goes to the browsing list, where position 1 is shown in row 2 below the heading.
  EXPECT_EQ(browsing.GetCurrentOverlayIndex(), 1);
  CUGCell cell;
  g.GetCell(0, 2, &cell);
  EXPECT_EQ(cell.GetTextColor(), QColor(255, 0, 0));
  EXPECT_FALSE(MainExperimentList().IsLoadingOverlay());

  // Another folder lists its own experiments only.
  program.folderAnswer = QString::fromStdString(other.path().toStdString());
  dlg.OnChangeFolder();
  EXPECT_EQ(dlg.GetFolder(), second);
  // One heading and one overlay: the rows of the first folder are gone, not added to.
  ASSERT_EQ(g.GetNumberRows(), 2);
  EXPECT_EQ(g.QuickGetText(0, 0), QStringLiteral("\"Z\""));
  EXPECT_EQ(dlg.FolderLabel()->text(), QStringLiteral("Current Folder: %1").arg(QString::fromStdString(second)));
  // A cancelled picker changes nothing.
  program.folderAnswer.clear();
  dlg.OnChangeFolder();
  EXPECT_EQ(dlg.GetFolder(), second);
}
