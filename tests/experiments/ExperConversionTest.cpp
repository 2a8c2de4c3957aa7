// Converting experiments of earlier formats to 4.1.3 on folders made by
// code: where every file ends, what stays byte for byte, and that a step
// failing at any rename leaves the former version readable.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "experiments/ExperConversion.h"
#include "experiments/ExperConversionFiles.h"
#include "experiments/ExperimentFiles.h"
#include "experiments/ExperimentFixtures.h"
#include "experiments/ZQM_ExperimentList.h"

namespace fs = std::filesystem;

namespace {

// Builds experiment folders of older formats in a temporary directory, converts them and compares
// the files and the list in memory with what the new format needs. The settings reader and writers
// are replaced by hooks that record each path and write short marker bytes, so a test can tell
// text settings ('S' first) from converted ones ('BIN'). The usual order is to write the fixture,
// call Read() to make it current, convert, and Read() again to judge the disk rather than memory.
// Failures come from a global hook on file operations or from hooks returning false.
struct Rig {
  // Declared before root, which the constructor initialises from this directory's path.
  QTemporaryDir dir;
  std::string root;  // without the final '/': the fixtures add it
  // The list keeps a pointer to the sources, so they are declared first and destroyed after it.
  fx::Sources sources{2};
  ZQM_ExperimentList list{&sources};
  std::vector<std::string> loaded, saved, parameters, excluded;
  int reloads = 0;
  ConversionHooks hooks;
  Rig() : root(dir.path().toStdString()) {
    fx::App();
    sources.OpenEngines();
    // Loading succeeds only on a file that starts with 'S'. An empty or missing file, or one
    // already replaced by 'BIN', makes the step fail, so fixtures must write that byte.
    hooks.loadTextSettings = [this](const std::string& p) {
      loaded.push_back(p);
      const fx::Bytes b = fx::ReadFile(p);
      return !b.empty() && b[0] == 'S';
    };
    hooks.saveBinarySettings = [this](const std::string& p) {
      saved.push_back(p);
      fx::WriteFile(p, fx::Bytes{'B', 'I', 'N'});
      return true;
    };
    hooks.writeAnalysisParameters = [this](const std::string& p) {
      parameters.push_back(p);
      fx::WriteFile(p, fx::Bytes{0, 0, 0, 0});
      return true;
    };
    hooks.writeExcludedSessions = [this](const std::string& p) {
      excluded.push_back(p);
      fx::WriteFile(p, fx::Bytes{0, 0, 0, 0});
      return true;
    };
    hooks.loadExperimentSettings = [this] { ++reloads; };
  }
  // The failure hook is global and may capture a test's local variables; left installed, it would
  // be called in the next test after they are gone.
  ~Rig() { expfiles::SetFailureHookForTesting(nullptr); }
  // Reads the folder afresh and makes the named experiment current, with its first overlay or -1
  // if it has none. The former experiments are cleared, so references and pointers from before the
  // call must not be used afterwards. Throws if the name is not found.
  ZQM_Experiment& Read(const std::string& name = "N") {
    list.ClearExperiments();
    list.ReadFolder(root);
    for (size_t i = 0; i < list.experiments.size(); ++i)
      if (list.experiments[i]->name == name) {
        list.SetCurrentExperimentIndex(int32_t(i));
        list.SetCurrentOverlayIndex(list.experiments[i]->overlays.empty() ? -1 : 0);
        return *list.experiments[i];
      }
    throw std::runtime_error("not read");
  }
};

// An experiment 4.minor.build with two sessions, whose files are a1.* and a2.*.
fx::Experiment Old(uint8_t minor, uint16_t build) {
  fx::Experiment e;
  e.minor = minor;
  e.build = build;
  e.descriptors = {fx::Descr{"Dose", 0, 5, 0, ""}, fx::Descr{"Experiment Comment 1", 3, 0, 0, "c"}};
  e.definitions = {fx::Descr{"Weight", 1, 0, 0, ""}, fx::Descr{"Session Comment 1", 3, 0, 0, ""}};
  for (int i = 0; i < 2; ++i) {
    fx::Session s;
    s.number = i;
    s.source = uint16_t(i);
    s.video = "a" + std::to_string(i + 1) + ".AVI";
    s.track = "a" + std::to_string(i + 1) + ".dvt";
    s.arena = "a" + std::to_string(i + 1) + ".tvsc";
    s.calib = "a" + std::to_string(i + 1) + ".tvcb";
    // The weights are 2.5 for session 0 and 3.5 for session 1; later tests look for 3.5 to see
    // that values survived the conversion.
    s.values = {fx::Descr{"Weight", 1, 0, 2.5f + float(i), ""}, fx::Descr{"Session Comment 1", 3, 0, 0, "note"}};
    e.sessions.push_back(s);
  }
  return e;
}

// Writes the overlay catalogue as a count followed by number, name and an empty comment for each
// entry. {0, 1} gives a count of 2 and the names O0 and O1. Repeated numbers are written as given,
// which one test relies on.
fx::Bytes Catalogue(const std::vector<int32_t>& numbers) {
  fx::Writer w;
  w.I32(int32_t(numbers.size()));
  for (int32_t n : numbers) {
    w.I32(n);
    w.Text("O" + std::to_string(n), 40);
    w.Text("", 200);
  }
  return w.b;
}

// Maps each path relative to the root to its bytes. Folders are included with empty contents, so
// one that is created or left behind also makes two trees differ.
std::map<std::string, fx::Bytes> Tree(const std::string& root) {
  std::map<std::string, fx::Bytes> out;
  for (auto& p : fs::recursive_directory_iterator(root))
    out[fs::relative(p.path(), root).string()] = p.is_directory() ? fx::Bytes{} : fx::ReadFile(p.path().string());
  return out;
}

}  // namespace

TEST(ExperConversion, DerivedNamesTakeWhatStandsBeforeTheFirstDot) {
  const struct {
    const char* video;
    const char* name;
  } cases[] = {{"a1.AVI", "a1.tvsc"}, {"noext", "noext.tvsc"}, {"a.b.avi", "a.tvsc"},
               {"0123456789012345678901234567890123456789.avi", "0123456789012345678901234567890123456789"}};
  // "a.b.avi" gives "a.tvsc", as only the part before the first dot counts. The last name already
  // has 40 characters, and the result stays at 40 with no room for the extension.
  for (const auto& c : cases) EXPECT_EQ(DerivedFileName(c.video, ".tvsc"), c.name);
}

TEST(ExperConversion, AVersion400ExperimentEndsAs413WithEverythingInTheMasterOverlay) {
  for (uint8_t minor : {0, 1}) {  // 4.0.0 and 4.1.0
    SCOPED_TRACE(int(minor));
    Rig r;
    const std::string f = fx::WriteExperiment(r.root, "N", Old(minor, 0), ".tvst", fx::Bytes{'S', 'T'});
    fx::WriteFile(f + "N1.tvbg", fx::Bytes{1});
    r.Read();
    std::string error;
    ASSERT_TRUE(ConvertCurrentExperiment(r.list, r.hooks, error)) << error;
    EXPECT_TRUE(r.list.GetCurrentExperiment()->IsVersionAbove412());
    const std::string o0 = f + "Overlays/0/";
    for (const char* name : {"a1.tvsc", "a1.tvcb", "a2.tvsc", "a2.tvcb", "N1.tvbg"}) {
      EXPECT_TRUE(fs::exists(o0 + name)) << name;
      EXPECT_FALSE(fs::exists(f + name)) << name << " stays beside the experiment file";
    }
    // The text settings survive under an added .txt, while the binary file takes over their former
    // name.
    EXPECT_EQ(fx::ReadFile(o0 + "N.tvst.txt"), (fx::Bytes{'S', 'T'}));
    EXPECT_EQ(fx::ReadFile(o0 + "N.tvst"), (fx::Bytes{'B', 'I', 'N'}));
    EXPECT_FALSE(fs::exists(f + "N.tvst"));
    EXPECT_EQ(r.parameters, std::vector<std::string>{o0 + "N.tvap"});
    EXPECT_EQ(r.excluded, std::vector<std::string>{o0 + "N.tves"});
    // The conversion passes through several versions but reloads the settings only once.
    EXPECT_EQ(r.reloads, 1);
    EXPECT_FALSE(r.list.IsConvertingSettings());
    EXPECT_FALSE(r.list.IsReadingSessionArenas());
    // The working copies and the set-aside originals must both be gone after success.
    for (const char* left : {"N.twxf", "N.twif", "N.tvxf.old", "N.tvif.old"}) EXPECT_FALSE(fs::exists(f + left)) << left;
    // Read back as the program would.
    ZQM_Experiment& back = r.Read();
    EXPECT_TRUE(back.IsVersionAbove412());
    ASSERT_EQ(back.sessions.size(), 2u);
    EXPECT_EQ(back.sessions[1]->arenaFileName, "a2.tvsc");
    EXPECT_EQ(back.sessions[1]->calibrationFileName, "a2.tvcb");
    EXPECT_FLOAT_EQ(static_cast<ZQM_FloatDescr&>(*back.sessions[1]->values[0]).GetValue(), 3.5f);
    EXPECT_STREQ(static_cast<ZQM_CommentDescr&>(*back.sessions[1]->commentValues[0]).GetComment(), "note");
    // The fixture was written without an overlay catalogue, so this overlay was made by the
    // conversion.
    ASSERT_EQ(back.overlays.size(), 1u);
    EXPECT_STREQ(back.overlays[0]->name.Get(), "Master");
    EXPECT_STREQ(back.overlays[0]->comment.Get(), "Overlay for recording");
  }
}

TEST(ExperConversion, A412ExperimentChangesOnlyItsBuild) {
  Rig r;
  const std::string f = fx::WriteExperiment(r.root, "N", Old(1, 2), ".tvov", Catalogue({0}));
  // The settings step still runs for overlay 0 and needs a file its load hook accepts.
  fx::WriteFile(f + "Overlays/0/N.tvst", fx::Bytes{'S', 0});
  const fx::Bytes before = fx::ReadFile(f + "N.tvxf");
  const fx::Bytes index = fx::ReadFile(f + "N.tvif");
  r.Read();
  std::string error;
  ASSERT_TRUE(ConvertCurrentExperiment(r.list, r.hooks, error)) << error;
  fx::Bytes expected = before;
  // The build is stored in bytes 2 and 3, low byte first: 2, 0 becomes 3, 0. Everything else in
  // the file must stay the same.
  expected[2] = 3;
  expected[3] = 0;
  EXPECT_EQ(fx::ReadFile(f + "N.tvxf"), expected);
  EXPECT_EQ(fx::ReadFile(f + "N.tvif"), index);
}

TEST(ExperConversion, ARepeatedOverlayNumberEndsTheSettingsStep) {
  Rig r;
  const std::string f = fx::WriteExperiment(r.root, "N", Old(1, 2), ".tvov", Catalogue({0, 1, 1, 2}));
  for (int n : {0, 1, 2}) fx::WriteFile(f + "Overlays/" + std::to_string(n) + "/N.tvst", fx::Bytes{'S', uint8_t(n)});
  r.Read();
  std::string error;
  // Overlays 0 and 1 are converted, then the second 1 ends the loop. The step still reports
  // success, and overlay 2 is never loaded and keeps its text settings.
  ASSERT_TRUE(ConvertTo413(r.list, r.hooks, error)) << error;
  EXPECT_EQ(r.loaded, (std::vector<std::string>{f + "Overlays/0/N.tvst", f + "Overlays/1/N.tvst"}));
  EXPECT_TRUE(fs::exists(f + "Overlays/1/N.tvst.txt"));
  EXPECT_FALSE(fs::exists(f + "Overlays/2/N.tvst.txt"));
  EXPECT_EQ(fx::ReadFile(f + "Overlays/2/N.tvst"), (fx::Bytes{'S', 2}));
}

TEST(ExperConversion, AnEntryWithoutASessionIsDropped) {
  Rig r;
  fx::Experiment e = Old(1, 1);
  fx::Session bad = e.sessions[0];
  bad.number = 5;
  // The altered marker makes this entry one without a session; it is placed between the two good
  // ones, so those after it must still be read correctly.
  bad.marker = 0;
  e.sessions.insert(e.sessions.begin() + 1, bad);
  const std::string f = fx::WriteExperiment(r.root, "N", e, ".tvst", fx::Bytes{'S'});
  r.Read();
  ASSERT_EQ(r.list.GetCurrentExperiment()->sessions.size(), 2u);
  std::string error;
  ASSERT_TRUE(ConvertTo412(r.list, r.hooks, error)) << error;
  // The index is parsed directly, because reading through the list already left the bad entry out
  // before the conversion and would hide it if it were still on disk.
  std::vector<SessionIndexEntry> entries;
  ASSERT_EQ(ParseSessionIndex(fx::ReadFile(f + "N.tvif"), entries), ExperimentFileStatus::Ok);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].number, 0);
  EXPECT_EQ(entries[1].number, 1);
  EXPECT_EQ(r.Read().sessions.size(), 2u);
}

TEST(ExperConversion, AFailureAtAnyStepLeavesTheFormerVersionReadable) {
  // Count the guarded operations of a whole conversion, then fail each in turn.
  int total = 0;
  {
    Rig r;
    fx::WriteExperiment(r.root, "N", Old(0, 0), ".tvst", fx::Bytes{'S', 'T'});
    r.Read();
    // Returning false lets the operation proceed, so this run only counts.
    expfiles::SetFailureHookForTesting([&total](const char*, const std::string&) {
      ++total;
      return false;
    });
    std::string error;
    ASSERT_TRUE(ConvertCurrentExperiment(r.list, r.hooks, error));
  }
  // Guards the loop below: if the hook were never called, it would run zero times and the test
  // would pass without checking anything.
  ASSERT_GT(total, 10);
  for (int failing = 1; failing <= total; ++failing) {
    SCOPED_TRACE(failing);
    // Each round starts from a new folder, since the previous one ended at another version.
    Rig r;
    const std::string f = fx::WriteExperiment(r.root, "N", Old(0, 0), ".tvst", fx::Bytes{'S', 'T'});
    r.Read();
    int n = 0;
    std::string what;
    expfiles::SetFailureHookForTesting([&](const char* op, const std::string& p) {
      // Only one operation fails. With failing = 3, calls 1 and 2 pass, 3 fails, and those from 4
      // on pass again, so the work of undoing the step can succeed.
      if (++n != failing) return false;
      what = std::string(op) + " " + p;
      return true;
    });
    std::string error;
    const bool ok = ConvertCurrentExperiment(r.list, r.hooks, error);
    // Removed before the checks, so that reading back and the second run meet no failure.
    expfiles::SetFailureHookForTesting(nullptr);
    SCOPED_TRACE(what);
    if (ok) continue;  // a failure the step may pass by (none today)
    EXPECT_FALSE(error.empty());
    const ZQM_Experiment* mem = r.list.GetCurrentExperiment();
    // Taken before Read(), which clears the list that mem points into. 4.0.0 gives 0, 4.1.1 gives
    // 11 and 4.1.2 gives 12.
    const int memVersion = mem->versionMinor * 10 + mem->versionBuild;
    // The files hold the version memory has, complete and readable.
    ZQM_Experiment& back = r.Read();
    EXPECT_EQ(back.versionMinor * 10 + back.versionBuild, memVersion);
    ASSERT_EQ(back.sessions.size(), 2u);
    EXPECT_FLOAT_EQ(static_cast<ZQM_FloatDescr&>(*back.sessions[1]->values[0]).GetValue(), 3.5f);
    for (const char* left : {"N.twxf", "N.twif", "N.tvxf.old", "N.tvif.old"}) EXPECT_FALSE(fs::exists(f + left)) << left;
    // What that version needs is where it looks for it.
    if (back.IsVersion411()) {
      // In 4.1.1 the arena files lie beside the experiment file; from 4.1.2 on they are expected
      // in the folder of overlay 0.
      for (const auto& s : back.sessions) EXPECT_TRUE(fs::exists(f + s->arenaFileName)) << s->arenaFileName;
    }
    if (back.IsVersionAbove411()) {
      EXPECT_TRUE(fs::exists(f + "N.tvov"));
      EXPECT_TRUE(fs::exists(f + "Overlays/0/N.tvst"));
      for (const auto& s : back.sessions) EXPECT_TRUE(fs::exists(f + "Overlays/0/" + s->arenaFileName));
    } else {
      // Before 4.1.2 the settings must still be at their old place, with their text unchanged.
      EXPECT_EQ(fx::ReadFile(f + "N.tvst"), (fx::Bytes{'S', 'T'}));
    }
    if (back.IsVersionAbove411() && !back.IsVersionAbove412()) {
      EXPECT_EQ(fx::ReadFile(f + "Overlays/0/N.tvst"), (fx::Bytes{'S', 'T'})) << "the text settings stay";
    }
    // A second run from there completes.
    std::string again;
    // Read() has made the list match the disk, so this run continues from the version that was
    // reached, not from 4.0.0.
    EXPECT_TRUE(ConvertCurrentExperiment(r.list, r.hooks, again)) << again;
    EXPECT_TRUE(r.Read().IsVersionAbove412());
  }
}

TEST(ExperConversion, FailingSettingsHooksLeave412) {
  struct Case {
    const char* which;
  } cases[] = {{"load"}, {"save"}, {"parameters"}, {"excluded"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.which);
    Rig r;
    const std::string f = fx::WriteExperiment(r.root, "N", Old(1, 2), ".tvov", Catalogue({0, 1}));
    for (int n : {0, 1}) fx::WriteFile(f + "Overlays/" + std::to_string(n) + "/N.tvst", fx::Bytes{'S', uint8_t(n)});
    // Taken before anything is converted, to compare the whole folder afterwards, not just the
    // files of the failing overlay.
    const auto before = Tree(r.root);
    r.Read();
    const std::string w = c.which;
    int calls = 0;
    // The second overlay fails, after the first has been converted.
    auto second = [&calls] { return ++calls == 2; };
    if (w == "load") r.hooks.loadTextSettings = [&](const std::string&) { return !second(); };
    if (w == "save")
      r.hooks.saveBinarySettings = [&](const std::string& p) {
        // The file is written even when the hook then reports failure, so an unfinished output is
        // on disk and has to be removed.
        fx::WriteFile(p, fx::Bytes{'B'});
        return !second();
      };
    if (w == "parameters")
      r.hooks.writeAnalysisParameters = [&](const std::string& p) {
        fx::WriteFile(p, fx::Bytes{0});
        return !second();
      };
    if (w == "excluded")
      r.hooks.writeExcludedSessions = [&](const std::string& p) {
        fx::WriteFile(p, fx::Bytes{0});
        return !second();
      };
    std::string error;
    EXPECT_FALSE(ConvertTo413(r.list, r.hooks, error));
    EXPECT_FALSE(error.empty());
    // Overlay 0 was already finished when overlay 1 failed, so its renamed text file and new files
    // must be taken back too.
    EXPECT_EQ(Tree(r.root), before);
    // The version in memory must stay at 4.1.2 along with the files.
    EXPECT_FALSE(r.list.GetCurrentExperiment()->IsVersionAbove412());
  }
}
