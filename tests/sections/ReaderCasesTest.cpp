// What the readers make of stored values they must not take as they stand:
// one table of cases, each a settings file or block set changed by code from
// one the program saved.
#include <functional>

#include "SectionsFixture.h"
#include "events/ZQM_EventGlobal.h"
#include "app/ZorvLog.h"
#include "engine/SourceEnginePlayback.h"
#include "settings/SettingsIndex.h"

using namespace sectiontest;

namespace {

class ReaderCases : public SectionsFixture {
 protected:
  // The saved binary file with one field of a chunk's record replaced.
  void PatchBinary(int section, int source, size_t offset, const std::vector<uint8_t>& bytes) {
    const std::string path = Path(Form::Binary);
    ASSERT_EQ(settings->binarySaver.Save(path), SettingsError::Ok);
    int64_t at = 0;
    ASSERT_TRUE(SettingsIndex::Instance().Find(BinaryTagOf(section), source, -1, -1, &at)) << section;
    std::string file = ReadFile(path);
    for (size_t i = 0; i < bytes.size(); ++i) file[size_t(at) + offset + i] = char(bytes[i]);
    WriteFile(path, file);
  }
  static std::vector<uint8_t> I32(int32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  }
  // The saved text file with the line after `anchor` (within the section
  // `head`) replaced.
  void PatchText(const std::string& head, const std::string& label, const std::string& line) {
    const std::string path = Path(Form::Text);
    ASSERT_EQ(settings->textSaver.Save(path), SettingsError::Ok);
    std::string file = ReadFile(path);
    const size_t section = file.find(head);
    ASSERT_NE(section, std::string::npos) << head;
    const size_t at = file.find(label, section);
    ASSERT_NE(at, std::string::npos) << label;
    const size_t begin = file.rfind('\n', at) + 1;
    const size_t end = file.find('\n', at);
    file.replace(begin, end - begin, line);
    WriteFile(path, file);
  }
  void LoadBinary() { ASSERT_EQ(settings->binaryLoader.Load(Path(Form::Binary)).error, SettingsError::Ok); }
  void LoadText() { ASSERT_EQ(settings->textLoader.Load(Path(Form::Text)), SettingsError::Ok); }
};

TEST_F(ReaderCases, StoredValuesTheReadersCorrectOrRefuse) {
  struct Case {
    const char* name;
    std::function<void()> run;
    std::function<void()> check;
  };
  ZorvLog log;
  MessageCounter messages;
  log.AddSubscriber(&messages);
  int firstLine = 0;  // of the case being run
  // The codes of the lines the case logged with the message.
  auto CodesOf = [&](const QString& message) {
    QStringList codes;
    for (int i = firstLine; i <= log.GetLastIndex(); ++i)
      if (log.GetMessage(i) == message) codes << log.GetCode(i);
    return codes;
  };
  const Case cases[] = {
      {"MPEG 2,500,000", [&] { PatchBinary(1001, -1, 8, I32(2'500'000)), LoadBinary(); },
       [&] { EXPECT_EQ(E(0).GetMpegQuality(), 5); EXPECT_EQ(E(1).GetMpegQuality(), 5); }},
      {"compression 0",
       [&] {
         PatchText("ZQM_1001", "//Compression", "0\t//Compression");
         E(0).SetCompression(0);
         LoadText();
       },
       [&] {
         EXPECT_EQ(E(0).GetCompression(), 1);
         EXPECT_EQ(E(1).GetCompression(), 1);
         EXPECT_EQ(messages.Count("MJPEG compression settings are ignored"), 1);
         EXPECT_EQ(CodesOf("MJPEG compression settings are ignored"), QStringList{QStringLiteral("C243")});
       }},
      // A recording's own settings say it under a code of their own.
      {"compression 0 in a recording",
       [&] {
         E(0).SetCompression(0);
         Save(Form::Block);
         Load(Form::Block);
       },
       [&] {
         EXPECT_EQ(E(0).GetCompression(), 1);
         const QStringList codes = CodesOf("MJPEG compression settings are ignored");
         EXPECT_FALSE(codes.isEmpty());
         EXPECT_EQ(codes.count(QStringLiteral("CTTT")), codes.size()) << codes.join(' ').toStdString();
       }},
      {"play speed 6",
       [&] {
         E(0).SetFilePlaySpeed(3);
         PatchBinary(1000, -1, 12, I32(6));
         LoadBinary();
       },
       [&] { EXPECT_EQ(GetFilePlaySpeed(), 3); }},
      {"tracking mode 5", [&] { PatchBinary(1000, -1, 16, I32(5)), LoadBinary(); },
       [&] { EXPECT_EQ(settings->binaryLoader.State().trackingMode, 0); }},
      {"frame rate over the maximum",
       [&] {
         sourceTypes[0] = 1;
         MakeEngines();
         settings->App().maxCameraFrameRate = 30;
         PatchText("ZQM_1000", "//Camera framerate", "60\t//Camera framerate");
         LoadText();
       },
       [&] {
         EXPECT_EQ(E(0).GetCameraFrameRate(), 30);  // a live camera
         EXPECT_EQ(E(1).GetCameraFrameRate(), 30);  // the capped rate is kept for the following sources
         sourceTypes[0] = 0;
       }},
      {"frame rate of file sources", [&] { PatchBinary(1000, -1, 8, I32(60)), LoadBinary(); },
       [&] { EXPECT_EQ(E(0).GetCameraFrameRate(), 60); EXPECT_EQ(E(1).GetCameraFrameRate(), 60); }},
      {"start mode 7",
       [&] {
         ChangeRecordingStartStopConditions([](RecordingStartStopConditions& c) { c.startMode = 2; });
         PatchBinary(1085, -1, 0, {7, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0});
         ChangeRecordingStartStopConditions([](RecordingStartStopConditions& c) { c.startMode = 2; });
         for (int i = 0; i < 5; ++i) GetEventRegistry().AddInputEvent();  // input 4 names one
         LoadBinary();
         GetEventRegistry().DeleteAllInputEvents();
       },
       [&] {
         const RecordingStartStopConditions& c = settings->App().StartStop();
         EXPECT_EQ(c.startMode, 2);
         EXPECT_EQ(std::vector<int>({c.startHours, c.startMinutes, c.startSeconds, c.startInput}),
                   std::vector<int>({1, 2, 3, 4}));
         EXPECT_DOUBLE_EQ(c.startDelay, 3600 + 120 + 3);
       }},
      {"LED thresholds 10/20/30",
       [&] {
         for (int i = 0; i < 3; ++i) E(0).SetLedThreshold(i, 10 * (i + 1));
         Save(Form::Text);
         MakeEngines();
         LoadText();
       },
       [&] { for (int i = 0; i < 3; ++i) EXPECT_EQ(E(0).GetLedThreshold(i), 10) << i; }},
      {"units 2",
       [&] {
         E(0).SetCalibUnits(1);
         PatchBinary(1010, 0, 4, I32(2));
         LoadBinary();
       },
       [&] { EXPECT_EQ(E(0).GetCalibUnits(), 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeEngines();
    messages.messages.clear();
    firstLine = log.GetLastIndex() + 1;
    c.run();
    c.check();
  }
  log.RemoveSubscriber(&messages);
}

// A binary file made by code: the header, the common settings, then chunks.
class BinaryFileBuilder {
 public:
  explicit BinaryFileBuilder(int sources) {
    w_.PutBytes("Morvexa Application Settings", 29);
    Chunk(1000, {});
    for (int32_t v : {410, sources, 30, 0, 1}) w_.PutI32(v);
  }
  platform::ByteWriter& Chunk(int section, std::initializer_list<int32_t> ints) {
    w_.PutBytes("ZQM_", 4);
    w_.PutU16(uint16_t(section + 9000));
    for (int32_t v : ints) w_.PutI32(v);
    return w_;
  }
  void Save(const std::string& path) const {
    WriteFile(path, std::string(w_.Buffer().begin(), w_.Buffer().end()));
  }

 private:
  platform::ByteWriter w_;
};

TEST_F(ReaderCases, MarkerCountsAboveTwelveAreCut) {
  // 1018 with 20 markers: each array holds 20 entries; the readers apply 12.
  BinaryFileBuilder file(2);
  platform::ByteWriter& w = file.Chunk(1018, {0, 20});
  for (int colour = 0; colour < 5; ++colour)
    for (int i = 0; i < 20; ++i) w.PutU8(uint8_t(10 + i)), w.PutU8(uint8_t(20 + i)), w.PutU8(uint8_t(30 + i));
  for (int i = 0; i < 20; ++i) w.PutU8(1);           // active
  for (int i = 0; i < 20; ++i) w.PutU8(uint8_t(i));  // thresholds
  file.Chunk(1021, {0, 20});
  for (int i = 0; i < 20; ++i) w.PutU8(1);
  file.Save(Path(Form::Binary));
  ASSERT_EQ(settings->binaryLoader.Load(Path(Form::Binary)).error, SettingsError::Ok);
  EXPECT_EQ(settings->binaryLoader.State().markerCount, 12);
  for (int i = 0; i < 12; ++i) {
    EXPECT_TRUE(E(0).GetMarkerActive(i)) << i;
    EXPECT_EQ(E(0).GetMarkerThreshold(i), i) << i;
    EXPECT_TRUE(E(0).GetMarkerSelectedForAverageCentGrav(i)) << i;
    uint8_t r, g, b;
    E(0).GetMarkerTargetColor(i, r, g, b);
    EXPECT_EQ(r, 10 + i) << i;
  }

  // The same in text: the lines of markers 13 to 20 are read and dropped,
  // and the section after them is read as it stands.
  Save(Form::Text);
  std::string text = ReadFile(Path(Form::Text));
  const size_t head = text.find("ZQM_1043");
  ASSERT_NE(head, std::string::npos);
  const std::string count = "12\t//Max num markers\n";
  const size_t at = text.find(count, head);
  std::string announced = "20\t//Max num markers\n";
  for (int i = 0; i < 12; ++i) announced += std::to_string(50 + i) + "\t//Marker " + std::to_string(i + 1) + " s\n";
  for (int i = 12; i < 20; ++i) announced += "7\t//Marker " + std::to_string(i + 1) + " s\n";
  const size_t end = text.find("ZQM_", at);
  text.replace(at, end - at, announced);
  WriteFile(Path(Form::Text), text);
  MakeEngines();
  E(0).SetMarkersMinArea(5);
  ASSERT_EQ(settings->textLoader.Load(Path(Form::Text)), SettingsError::Ok);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(E(0).GetMarkerSensitivityThreshold(i), 50 + i) << i;
  EXPECT_EQ(settings->textLoader.State().markerCount, 12);
}

TEST_F(ReaderCases, BlockSetsWithTwoVersionsApplyTheEarliest) {
  SetOffDefault(E(0), 0);
  ChangeRecordingStartStopConditions([](RecordingStartStopConditions& c) { c.startInput = 5; });
  Save(Form::Block);
  SettingsBlockSet set;
  ASSERT_EQ(set.ReadAll(streams[0]).error, SettingsError::Ok);
  auto add = [&](SettingsSectionId id, std::initializer_list<std::pair<size_t, int32_t>> ints) {
    auto b = SettingsBlock::Make(id);
    for (auto [offset, v] : ints) platform::StoreLE32(b->Part(0).data() + offset, uint32_t(v));
    set.Add(std::move(b));
  };
  add(1082, {{0, 1}, {4, 5}, {16, 0}, {20, 6}});          // start after 5 h, stop on the button after 6 h
  add(1014, {{0, 0}, {8, 3}, {16, 444}});                  // payload offsets: type, detail, minimum area
  add(1015, {{0, 3}, {8, 77}});                            // LED count 3, minimum area 77
  add(1038, {{4, 42}});                                    // track points to show
  MakeEngines();
  settings->App().SetStartStop({});
  ASSERT_EQ(settings->blockLoader.Apply(0, set), 0);
  EXPECT_EQ(settings->App().StartStop().startMode, 1);
  EXPECT_EQ(settings->App().StartStop().startHours, 5);
  EXPECT_EQ(settings->App().StartStop().stopHours, 6);
  EXPECT_EQ(settings->App().StartStop().startInput, -1);  // 1082 has no inputs: 1085's 5 is not taken
  EXPECT_EQ(E(0).GetBodyMinArea(), 444);
  EXPECT_EQ(E(0).GetBodyDetailFilter(), 3);
  EXPECT_EQ(E(0).GetObjectBackgroundType(), 0);  // the 1072 block's 1 is not taken
  EXPECT_EQ(E(0).GetLedMinArea(), 77);
  EXPECT_NE(E(0).GetLedMaxArea(), 600);  // 1015 has no maximum area
  EXPECT_EQ(E(0).GetTrackPointsToShow(), 42);
  EXPECT_FALSE(g_VisualizStruct[0].showConnections);  // 1038 carries no connections flag
}

TEST_F(ReaderCases, LedCountsAboveThreeAreCut) {
  // A text 1020 section that claims five LEDs: LEDs 1 to 3 are set, the two
  // lines more are dropped, and the section after it is read as it stands.
  for (int i = 0; i < 3; ++i) E(0).SetLedSelectedForAverageCentGrav(i, true);
  for (int i = 0; i < 12; ++i) E(0).SetMarkerSelectedForAverageCentGrav(i, i == 4);
  Save(Form::Text);
  std::string text = ReadFile(Path(Form::Text));
  const size_t head = text.find("ZQM_1020");
  ASSERT_NE(head, std::string::npos);
  const size_t end = text.find("ZQM_", head + 4);
  text.replace(head, end - head,
               "ZQM_1020\t//LED for averaged cent. grav.\n5\t//Max num LED\n0\t//LED 1\n1\t//LED 2\n0\t//LED 3\n"
               "1\t//LED 4\n1\t//LED 5\n");
  WriteFile(Path(Form::Text), text);
  MakeEngines();
  LoadText();
  EXPECT_FALSE(E(0).GetLedSelectedForAverageCentGrav(0));
  EXPECT_TRUE(E(0).GetLedSelectedForAverageCentGrav(1));
  EXPECT_FALSE(E(0).GetLedSelectedForAverageCentGrav(2));
  for (int i = 0; i < 12; ++i) EXPECT_EQ(E(0).GetMarkerSelectedForAverageCentGrav(i), i == 4) << i;
}

}  // namespace
