/*
 * Checks the settings text format from both ends: what TextSettingsSaver writes, and what
 * TextSettingsLoader makes of whole, odd and damaged text. The saver and loader reach the sections
 * through a SettingsSectionRegistry filled by RegisterAll with a RecordCodec, whose records show
 * which sections were read and under which keys. The settings come from a MemoryTarget, so
 * expected numbers follow from fields set in the tests. Save and Load take a path, while the other
 * reading calls work on an open FILE, several of them in turn on the same handle.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "SettingsFixture.h"
#include "app/ZorvUtil.h"
#include "settings/TextSettings.h"

namespace {

// A final newline adds no empty last line, and a carriage return before the newline stays in the
// line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::vector<int> Heads(const std::string& text) {
  std::vector<int> heads;
  for (const std::string& l : Lines(text))
    if (l.rfind("ZQM_", 0) == 0) heads.push_back(ParseTextChunkHeader(l));
  return heads;
}

// A file opened for reading on the given text.
struct TextFile {
  std::string path;
  std::FILE* f = nullptr;
  TextFile(const std::string& name, const std::string& text) {
    path = ScratchDir("text-" + name) + "/s.txt";
    WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
    f = std::fopen(path.c_str(), "r");
  }
  // A failed open leaves f null, which fclose must not be given.
  ~TextFile() {
    if (f) std::fclose(f);
  }
};

std::string SavedText(MemoryTarget& t, RecordCodec& codec) {
  SettingsSectionRegistry reg;
  RegisterAll(reg, &codec);
  std::string text;
  // EXPECT rather than ASSERT, since ASSERT cannot return from a function with a result; after a
  // failure the caller still gets whatever text was built.
  EXPECT_EQ(TextSettingsSaver(t, reg).BuildFile(text), SettingsError::Ok);
  return text;
}

}  // namespace

TEST(TextSettings, FileLayoutAndSectionOrder) {
  MemoryTarget t = RichTarget();
  t.frameRate = 15;
  t.trackingMode = 3;
  RecordCodec codec;
  const std::string text = SavedText(t, codec);
  const std::vector<std::string> lines = Lines(text);
  const std::vector<std::string> head = {"//Morvexa Application Settings", "ZQM_1000\t//Common settings",
                                         "40\t//Version number", "2\t//Number of sources", "15\t//Camera framerate",
                                         "2\t// File play speed", "3\t//Tracking mode", "0\t//Independent 3D"};
  // Must stop the test here when the text is short: the next check takes begin() + 8, which would
  // run past the end.
  ASSERT_GE(lines.size(), head.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 8), head);
  // Order and repeats both count. The target has two sources and 1004 appears twice: each 1004
  // starts a run of sections, the second run shorter and with 1081 in place of 1007. From 1035 on
  // the sections follow both runs.
  std::vector<int> expect = {1000, 1001, 1003, 1080, 1085,
                             1004, 1007, 1008, 1009, 1041, 1010, 1011, 1012, 1087, 1072, 1034, 1073, 1016, 1032, 1063,
                             1074, 1018, 1043, 1065, 1033, 1062, 1062, 1055, 1020, 1021, 1022, 1025, 1028, 1029, 1076,
                             1027, 1077, 1026, 1025, 1030, 1030, 1083, 1083, 1084,
                             1004, 1081, 1008, 1009, 1041, 1010, 1011, 1012, 1087, 1072, 1073, 1016, 1074, 1018, 1043,
                             1065, 1055, 1020, 1021, 1022, 1025, 1076, 1025, 1083,
                             1035, 1035, 1037, 1039, 1071, 1061, 1060, 1075, 1086, 1086, 5000, 5001, 10091};
  EXPECT_EQ(Heads(text), expect);
  EXPECT_NE(text.find("ZQM_10091\t//Exper visualiz settings\n"), std::string::npos);
  EXPECT_NE(text.find("ZQM_1039\t//Frame size size common settings\n640\t//Frame W\n480\t//Frame H\n"),
            std::string::npos);
}

TEST(TextSettings, SaveAndLoadRoundTrip) {
  const std::string dir = ScratchDir("textround");
  const std::string path = dir + "/s.txt";
  MemoryTarget t = RichTarget();
  t.sources[0].width = 320;
  t.sources[0].height = 240;
  RecordCodec codec;
  SettingsSectionRegistry reg;
  RegisterAll(reg, &codec);
  ASSERT_EQ(TextSettingsSaver(t, reg).Save(path), SettingsError::Ok);

  // A second codec, so that its records can come only from the load and not from the save.
  RecordCodec into;
  SettingsSectionRegistry reg2;
  RegisterAll(reg2, &into);
  TextSettingsLoader loader(t, reg2);
  ASSERT_EQ(loader.Load(path), SettingsError::Ok);
  EXPECT_EQ(loader.State().sourcesToApply, 2);
  EXPECT_EQ(loader.State().trackingMode, 1);
  EXPECT_EQ(loader.State().frameWidth, 320);
  EXPECT_EQ(loader.State().frameHeight, 240);
  ASSERT_EQ(into.common.size(), 1u);
  EXPECT_EQ(into.common[0].first, SettingsForm::Text);
  EXPECT_EQ(into.common[0].second.cameraFrameRate, 30);
  // Every section written came back with its keys, except 1029, which the
  // freehand shape's reader takes over.
  int sections = 0;
  // The key is the section number and three indices. The seed is worked out again from them by the
  // saving codec, so a section read back under another index shows up as a different seed.
  for (const auto& [key, seed] : into.textApplied) {
    EXPECT_EQ(seed, codec.SeedOf(std::get<0>(key), {std::get<1>(key), std::get<2>(key), std::get<3>(key)}));
    ++sections;
  }
  // Counts the heads that should have left a record. 1000 is recorded in `common` instead, and
  // 1039 gives the frame size. With the 81 heads of the layout test that makes 81 - 3 = 78.
  int heads = 0;
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  for (int h : Heads(std::string(bytes.begin(), bytes.end())))
    heads += (h != 1000 && h != 1039 && h != 1029);
  EXPECT_EQ(sections, heads);
  // Keeps the equality above from passing on a nearly empty file.
  EXPECT_GT(sections, 60);
  // Headed 10091 in the file but recorded under 1091.
  EXPECT_TRUE(into.textApplied.count({1091, -1, -1, -1}));
  EXPECT_FALSE(into.textApplied.count({1029, 0, -1, 1}));
}

TEST(TextSettings, HeadsTheLoopDoesAndDoesNotHandle) {
  // Eight lines with one source and tracking mode 2. Reading this section must leave the file at
  // the case's body, where ReadAll goes on.
  const std::string common =
      "//Morvexa Application Settings\nZQM_1000\t//Common settings\n40\t//v\n1\t//n\n30\t//r\n0\t//s\n2\t//m\n0\t//i\n";
  struct Case {
    const char* name;
    std::string body;
    // Section numbers in the order the codec was asked to read them; a section counts even when
    // its lines are missing.
    std::vector<int> read;
  };
  const Case cases[] = {
      {"unknown section lines are passed one by one",
       "ZQM_1036\t//bg\n7\t//x\n8\t//y\nZQM_1003\t//e\n1\t//s\n0 0 0\n", {1003}},
      {"only the number after four characters counts", "XYZ_1004\t//v\n0\t//s\n0 0 0\nZQMX1003\n1\n0 0 0\n",
       {1004, 1003}},
      {"10091 heads the experiment visualisation, 1091 does not",
       "ZQM_1091\t//x\n5\t//s\n-1\t-1\t-1\nZQM_10091\t//y\n6\t//s\n-1\t-1\t-1\n", {1091}},
      {"writer-only and probe-only heads are not read",
       "ZQM_1070\t//a\n1\n2\nZQM_1088\t//b\n1\n2\nZQM_1029\t//c\n1\n2\nZQM_1000\t//d\n1\n2\n", {}},
      {"Windows line ends", "ZQM_1003\t//e\r\n1\t//s\r\n0\t0\t0\r\nZQM_1037\r\n2\r\n0 0 0\r\n", {1003, 1037}},
      {"section cut by the end of the file", "ZQM_1003\t//e\n", {1003}},
  };
  for (const Case& c : cases) {
    TextFile file(c.name, common + c.body);
    RecordCodec codec;
    SettingsSectionRegistry reg;
    RegisterAll(reg, &codec);
    MemoryTarget t;
    t.sources.resize(1);
    TextSettingsLoader loader(t, reg);
    loader.ReadCommonSection(file.f);
    EXPECT_EQ(loader.State().trackingMode, 2) << c.name;
    loader.ReadAll(file.f);
    EXPECT_EQ(codec.textOrder, c.read) << c.name;
  }
}

TEST(TextSettings, LoadCommandChecksTheFile) {
  struct Case {
    const char* name;
    std::string text;
    SettingsError error;
  };
  // The checks cover the name in the first line, then the first head, then the version: 30 passes
  // and 29 is refused. Either program name is accepted, with either kind of line end.
  const Case cases[] = {
      {"ours", "//Morvexa Application Settings\nZQM_1000\t//c\n40\n", SettingsError::Ok},
      {"the older name", "//Kestrova Sarnel Settings\r\nZQM_1000\t//c\r\n30\r\n", SettingsError::Ok},
      {"another program", "//Other Application Settings\nZQM_1000\t//c\n40\n", SettingsError::BadHeader},
      {"empty", "", SettingsError::BadHeader},
      {"first section not 1000", "//Morvexa Application Settings\nZQM_1001\t//c\n40\n", SettingsError::NotFirstChunk},
      {"version 29", "//Morvexa Application Settings\nZQM_1000\t//c\n29\n", SettingsError::OldVersion},
  };
  for (const Case& c : cases) {
    TextFile file(c.name, c.text);
    EXPECT_EQ(CheckTextSettingsFile(file.f), c.error) << c.name;
  }
  MemoryTarget t;
  SettingsSectionRegistry reg;
  // The registry can stay empty because the open fails before any section is looked up.
  EXPECT_EQ(TextSettingsLoader(t, reg).Load("/nonexistent/s.txt"), SettingsError::OpenFailed);
}

TEST(TextSettings, Probes) {
  const std::string common = "//Morvexa Application Settings\nZQM_1000\t//c\n40\n1\n25\n0\n1\n0\n";
  struct Case {
    const char* name;
    std::string body;
    // -1 selects the frame size probes; other values go to ProbeTrackerSettings as the mode. The
    // results differ between the two: for frame sizes 1 means no section and 2 another size, for
    // trackers 1 means different settings and 2 no section.
    int mode;
    int expect;
  };
  const std::string led = "ZQM_1016\t//l\n3\t//Max num LED\n1\t// active\n0\t// active\n1\t// active\n";
  const std::string body = "ZQM_1072\t//b\n1\n2\n3\n4\n5\n6\n7\n1\t//motion\n";
  // Expected results follow from the source set up in the loop. The LED flags 1, 0, 1 equal its
  // ledActive, while 1, 1, 1 differ in the second. In the last case the count 20 is cut to 12, so
  // the thirteenth flag, a 1, is not compared and the result stays 0.
  const Case cases[] = {
      {"frame size equal", "ZQM_1003\t//e\n1\n0 0 0\nZQM_1039\t//f\n640\n480\n", -1, 0},
      {"frame size half", "ZQM_1039\t//f\n320\n240\n", -1, 0},
      {"frame size double", "ZQM_1039\t//f\n1280\n960\n", -1, 0},
      {"frame size other", "ZQM_1039\t//f\n640\n240\n", -1, 2},
      {"no frame size", "ZQM_1003\t//e\n1\n0 0 0\n", -1, 1},
      {"led same", led, 2, 0},
      {"led differs", "ZQM_1016\t//l\n3\n1\n1\n1\n", 2, 1},
      {"no led section", body, 2, 2},
      {"body equal through 1004", "ZQM_1004\t//v\n0\n0 0 0\n" + body, 1, 0},
      {"body of a source not configured", "ZQM_1004\t//v\n0\n3 0 0\n" + body, 1, 1},
      {"older body section", "ZQM_1014\t//b\n1\n2\n3\n4\n5\n0\n", 1, 1},
      {"no body section", led, 1, 2},
      {"markers", "ZQM_1018\t//m\n12\n1\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n", 3, 0},
      {"markers count cut to twelve", "ZQM_1018\t//m\n20\n1\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n1\n", 4, 0},
  };
  for (const Case& c : cases) {
    TextFile file(c.name, common + c.body);
    RecordCodec codec;
    SettingsSectionRegistry reg;
    RegisterAll(reg, &codec);
    MemoryTarget t;
    t.sources.resize(1);
    t.sources[0].ledActive = {true, false, true};
    t.sources[0].motionMeasure = true;
    t.sources[0].markerActive[0] = true;
    TextSettingsLoader loader(t, reg);
    if (c.mode < 0) {
      EXPECT_EQ(loader.ProbeFrameSizeScaled(file.f), c.expect) << c.name;
      // The plain probe takes only the exact size: 320 by 240 and 1280 by 960 give 0 when scaling
      // is allowed but 2 here. The other cases give the same result in both probes.
      EXPECT_EQ(loader.ProbeFrameSize(file.f), c.expect == 0 && c.body.find("640\n480") == std::string::npos ? 2 : c.expect)
          << c.name;
    } else {
      EXPECT_EQ(loader.ProbeTrackerSettings(file.f, c.mode), c.expect) << c.name;
    }
    // A probe only compares; no section may reach the codec's apply step.
    EXPECT_TRUE(codec.textApplied.empty()) << c.name;
    // Read after the probes on the same handle, so the rate must be found wherever they left the
    // file position.
    EXPECT_EQ(loader.ReadFrameRate(file.f), 25) << c.name;
  }
}
