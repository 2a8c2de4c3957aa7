// The Extractor's rows, CSV and DVT 2.0 lines and file names, over block
// sets from real engines and records in AviFrameData's own layout.
#include <cmath>
#include <limits>

#include "ExtractFixture.h"

using namespace extracttest;

namespace {

std::vector<std::string> Texts(const std::vector<ExtractItem>& items) {
  std::vector<std::string> out;
  for (const ExtractItem& i : items) out.push_back(i.text);
  return out;
}

// Counts commas and knows nothing of quoting, so it suits only lines whose fields hold no comma of
// their own, as the numeric lines and titles here.
size_t Fields(const std::string& line) { return size_t(std::count(line.begin(), line.end(), ',')) + 1; }

}  // namespace

class ExtractFormats : public ExtractFixture {};

TEST_F(ExtractFormats, AvailableDataFollowsTheRecordAndTheEvents) {
  // No per-frame record (an MJPEG recording): the time only.
  EXPECT_EQ(Texts(AvailableExtractItems(nullptr, nullptr, 1)), std::vector<std::string>{"Timestamp"});

  // Whole body with the motion measure, and one event of each target.
  E(0).SetTrackingMode(1);
  // The targets are out of numeric order on purpose: the rows must follow the order of the events,
  // with the kind taken from each target (2 is speed, 1 sequence, 4 angle, 3 head direction).
  AddEvents({0, 2, 1, 4, 3, 5});
  auto set = Blocks();
  // The record has one zone entry only, yet six event rows are expected: those rows come from the
  // block set, while points and motion come from the record.
  auto record = MakeRecord(1, true, {kFrameDataZoneEvent});
  const std::vector<ExtractItem> items = AvailableExtractItems(record.get(), set.get(), 1);
  // Four rows from the record and six events. The check is fatal because items 4 to 9 are indexed
  // below.
  ASSERT_EQ(items.size(), 10u);
  EXPECT_EQ(Texts(items), (std::vector<std::string>{"Timestamp", "Frame Number", "Center of Gravity",
                                                    "Motion Measure", "EV1.1, Zone Event", "EV1.2, Speed Event",
                                                    "EV1.3, Sequence Event", "EV1.4, Angle Event",
                                                    "EV1.5, Head Direction Event",
                                                    "EV1.6, Head Direction to Zone Event"}));
  // Zone and sequence share one entry array, head direction and angle another.
  const uint16_t ordinals[] = {0, 0, 1, 0, 1, 0};
  const uint8_t kinds[] = {kExtractZoneEvent, kExtractSpeedEvent, kExtractSequenceEvent, kExtractAngleEvent,
                           kExtractHeadDirectionEvent, kExtractHeadDirToZoneEvent};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(items[size_t(4 + i)].ordinal, ordinals[i]) << i;
    EXPECT_EQ(items[size_t(4 + i)].kind, kinds[i]) << i;
    // `index` counts all events and gives the number in "EV1.n"; `ordinal` counts within the
    // shared entry array and picks the entry to read. The sequence event is therefore index 2 but
    // ordinal 1, after the zone event.
    EXPECT_EQ(items[size_t(4 + i)].index, i) << i;
  }

  // LEDs: one row per point of the record; without motion no Motion Measure.
  auto leds = MakeRecord(3, false, {});
  EXPECT_EQ(Texts(AvailableExtractItems(leds.get(), nullptr, 2)),
            (std::vector<std::string>{"Timestamp", "Frame Number", "LED 1 Coords", "LED 2 Coords", "LED 3 Coords"}));
  // The last argument decides how points are offered: 1 gives the center of gravity, 2 a row for
  // each point, and 0 no point row even though the record holds three.
  EXPECT_EQ(Texts(AvailableExtractItems(leds.get(), nullptr, 0)),
            (std::vector<std::string>{"Timestamp", "Frame Number"}));
}

TEST_F(ExtractFormats, EventRowsSurviveDamagedViewInfo) {
  AddEvents({0, 0});
  auto set = Blocks();
  // A second 1004 block: no event rows, as the count is not trusted.
  auto extra = SettingsBlock::Make(1004);
  set->Add(std::move(extra));
  auto record = MakeRecord(1, false, {});
  // Timestamp, Frame Number and Center of Gravity remain; both event rows are dropped.
  EXPECT_EQ(AvailableExtractItems(record.get(), set.get(), 1).size(), 3u);

  // A 1004 that counts far more events than the set holds: only blocks that exist give rows.
  SettingsBlockSet lone;
  auto view = SettingsBlock::Make(1004);
  // Offset 20 of the 1004 block holds the event count, and offset 0, set further down, the
  // zero-based view. With a count of 1 << 30 and a single 1083 block the walk must end at the
  // block that exists, giving 3 + 1 rows.
  platform::StoreLE32(view->Part(0).data() + 20, 1u << 30);
  lone.Add(std::move(view));
  auto ev = SettingsBlock::Make(1083);
  lone.Add(std::move(ev));
  const auto items = AvailableExtractItems(record.get(), &lone, 1);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[3].text, "EV1.1, Zone Event");

  // The largest int as the view: the rows and the CSV titles show it one-based, never wrapped.
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  SettingsBlockSet farView;
  auto largest = SettingsBlock::Make(1004);
  platform::StoreLE32(largest->Part(0).data(), uint32_t(kMax));
  platform::StoreLE32(largest->Part(0).data() + 20, 1u);
  farView.Add(std::move(largest));
  farView.Add(SettingsBlock::Make(1083));
  const auto far = AvailableExtractItems(record.get(), &farView, 1);
  ASSERT_EQ(far.size(), 4u);
  // The view is shown as kMax + 1 = 2147483648, which does not fit an int32_t, so the addition has
  // to be done in a wider type.
  EXPECT_EQ(far[3].text, "EV2147483648.1, Zone Event");
  ExtractInputs in;
  in.hasRecord = true;
  in.view = kMax;
  in.leds.count = 1;
  in.leds.active = {true};
  in.rows = {Row(kExtractLed, 0), far[3]};
  // LED titles put the view after the point number, event titles put it first, so the large number
  // appears on both sides of the dot.
  EXPECT_EQ(CsvHeaderLine(in), "#,X1.2147483648_pix,Y1.2147483648_pix,EV2147483648.1,EV2147483648.1_Track_Length_pix\n");
}

TEST_F(ExtractFormats, CsvGoldenLines) {
  auto built = MakeRecord(3, true, {kFrameDataZoneEvent, kFrameDataSpeedEvent, kFrameDataAngleEvent});
  built->SetTime(1.5);
  built->SetFrameNumber(42);
  built->Set2DPoint({10.125f, 20.0f}, 0);
  built->Set2DPoint({30.0f, 40.0f}, 1);
  built->SetWordValue(65535);
  // 0.125 here and 1.0625 below are exact in binary, so they are true ties when rounded to 2 and 3
  // decimals. The lines expect 0.13 and 1.063, halves going away from zero; rounding ties to even
  // would give 0.12 and 1.062.
  built->SetZoneEventEntry({kFrameDataZoneEvent, 1, 0, 0.125f}, 0);
  built->SetSpeedEventEntry({kFrameDataSpeedEvent, 2, 3.5f, 7.25f}, 0);
  built->SetAngleEventEntry({kFrameDataAngleEvent, 0, 90.0f, 1.0625f}, 0);
  // Passing through the stored bytes makes the formatter read what a recording would deliver, not
  // the values just set.
  auto rec = Reload(*built);

  ExtractInputs in;
  in.hasRecord = true;
  in.version = {4, 1, 3, 0};
  in.rows = {Row(kExtractTimestamp), Row(kExtractFrameNumber), Row(kExtractZoneEvent, 0, 0)};
  EXPECT_EQ(CsvHeaderLine(in), "#,Timestamp,Frame_Number,EV1.1,EV1.1_Track_Length_pix\n");
  // The first argument is the zero-based frame, printed one-based in the "#" column: 0 gives 1,
  // and 6 below gives 7. The Frame_Number column is the record's own value, 42.
  const std::string line = CsvFrameLine(0, *rec, in);
  EXPECT_EQ(line, "1,1.500000,42,1,0.13\n");
  EXPECT_EQ(Fields(line), 5u);

  // Frame Number before Timestamp stays so; LED 2 titles point first, view second.
  in.leds.count = 3;
  in.leds.active = {true, true, false};
  in.rows = {Row(kExtractFrameNumber), Row(kExtractTimestamp), Row(kExtractLed, 1), Row(kExtractMotion)};
  EXPECT_EQ(CsvHeaderLine(in), "#,Frame_Number,Timestamp,X2.1_pix,Y2.1_pix,MM\n");
  // 65535 is the largest 16-bit word and must print unsigned, not as -1.
  EXPECT_EQ(CsvFrameLine(6, *rec, in), "7,42,1.500000,30.00,40.00,65535\n");

  // Precision 3 in every column, the angle event included.
  in.precision = 3;
  // Titles use the row's index and values its ordinal: index 1 gives "EV1.2" while ordinal 0 reads
  // the first speed entry. The head direction row reads the angle entry, since both kinds share
  // that array. Columns run state, track length, then speed or angle, though the entry stores the
  // length last.
  in.rows = {Row(kExtractCenterOfGravity), Row(kExtractSpeedEvent, 1, 0), Row(kExtractHeadDirectionEvent, 2, 0)};
  EXPECT_EQ(CsvHeaderLine(in),
            "#,X_pix,Y_pix,EV1.2,EV1.2_Track_Length_pix,EV1.2_Speed_pix/s,EV1.3,EV1.3_Track_Length_pix,EV1.3_Angle\n");
  EXPECT_EQ(CsvFrameLine(0, *rec, in), "1,10.125,20.000,2,7.250,3.500,0,1.063,90.000\n");
}

TEST_F(ExtractFormats, ColumnsNeverShift) {
  // The record holds one point and one zone entry, so of the rows below only Frame Number has a
  // value, and that is 0 because it was not set.
  auto rec = Reload(*MakeRecord(1, false, {kFrameDataZoneEvent}));
  ExtractInputs in;
  in.hasRecord = true;
  in.version = {4, 0, 0, 0};
  // LED 2 inactive, a marker the record lacks, a speed entry it lacks, a comb it lacks.
  in.leds.count = 3;
  in.leds.active = {true, false, false};
  in.rows = {Row(kExtractLed, 1), Row(kExtractMarker, 4), Row(kExtractSpeedEvent, 0, 0), Row(kExtractEventComb, 0, 0),
             Row(kExtractMotion), Row(kExtractZoneEvent, 0, 3), Row(kExtractFrameNumber)};
  const std::string header = CsvHeaderLine(in);
  const std::string line = CsvFrameLine(0, *rec, in);
  EXPECT_EQ(Fields(header), Fields(line)) << header << line;
  // The empty fields are LED 2, marker 2, speed 3, comb 1, motion 1 and zone 2, which is 11. A row
  // without data must still write its full width, or the values after it would stand under the
  // wrong titles.
  EXPECT_EQ(line, "1" + std::string(11, ',') + ",0\n");
}

TEST_F(ExtractFormats, CalibratedValuesByRecordingVersion) {
  auto built = MakeRecord(1, false, {kFrameDataSpeedEvent, kFrameDataSpeedEvent});
  built->Set2DPoint({10.0f, 20.0f}, 0);
  // Entries are state, speed, track length. The second has a negative speed, which is printed as
  // -2.00 in every version that prints events: it is not scaled.
  built->SetSpeedEventEntry({kFrameDataSpeedEvent, 1, 4.0f, 8.0f}, 0);
  built->SetSpeedEventEntry({kFrameDataSpeedEvent, 1, -2.0f, 8.0f}, 1);
  auto rec = Reload(*built);
  ExtractInputs in;
  in.hasRecord = true;
  in.useCalib = true;
  in.units = 0;
  in.meanScale = 0.5;
  in.rows = {Row(kExtractCenterOfGravity), Row(kExtractSpeedEvent, 0, 0), Row(kExtractSpeedEvent, 1, 1)};
  struct Case {
    std::array<int32_t, 4> version;
    const char* line;
  } cases[] = {
      {{3, 0, 0, 1}, "1,5.00,10.00,1,8.00,4.00,1,8.00,-2.00\n"},
      {{3, 0, 0, 2}, "1,5.00,10.00,1,8.00,2.00,1,8.00,-2.00\n"},
      {{4, 1, 3, 0}, "1,5.00,10.00,1,4.00,2.00,1,4.00,-2.00\n"},
      {{2, 9, 0, 0}, "1,5.00,10.00,,,,,,\n"},
  };
  EXPECT_EQ(CsvHeaderLine(in),
            "#,X_cm,Y_cm,EV1.1,EV1.1_Track_Length_cm,EV1.1_Speed_cm/s,EV1.2,EV1.2_Track_Length_cm,EV1.2_Speed_cm/s\n");
  for (const Case& c : cases) {
    in.version = c.version;
    EXPECT_EQ(CsvFrameLine(0, *rec, in), c.line) << c.version[0] << "." << c.version[3];
  }
  // Any unit but 0 is inches.
  in.units = 7;
  EXPECT_EQ(ExtractColumnTitles(Row(kExtractLed, 0), in), (std::vector<std::string>{"X1.1_inches", "Y1.1_inches"}));
}

TEST_F(ExtractFormats, DvtGoldenLines) {
  auto built = MakeRecord(2, true, {});
  built->SetTime(0.04);
  built->Set2DPoint({320.0f, 240.0f}, 0);
  built->Set2DPoint({700.0f, 1.0f}, 1);
  built->SetWordValue(12);
  auto rec = Reload(*built);
  ExtractInputs in;
  in.hasRecord = true;
  in.trackingMode = 1;
  // Both axes use this one factor, about 1.601: 320 gives 512.3 and 240 gives 384.2, and the
  // fractions are cut.
  in.xScale1023 = 1023.0f / 639.0f;
  const std::string line = DvtFrameLine(0, *rec, in);
  EXPECT_EQ(line, "1,0.040000,512,384,12\n");
  EXPECT_EQ(Fields(line), 5u);

  // LEDs 1 and 3 active: they take points 0 and 1 in order.
  in.trackingMode = 2;
  in.xScale1023 = 2.0f;
  in.leds.count = 3;
  in.leds.active = {true, false, true};
  // With factor 2, point 1 becomes 1400, held at 1023, and 2. Mode 2 writes no motion value,
  // although the record has one.
  EXPECT_EQ(DvtFrameLine(1, *rec, in), "2,0.040000,640,480,1023,2\n");

  struct Case {
    float value;
    uint32_t out;
  } cases[] = {{-1.0f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 0},
               {0.4f, 0},  {511.9f, 1023},                             {10.9f, 21}};
  for (const Case& c : cases) EXPECT_EQ(DvtCoordinate(c.value, 2.0f), c.out) << c.value;

  // A missing point is 0, 0.
  built->Set2DPoint({-1.0f, -1.0f}, 0);
  in.trackingMode = 1;
  // `rec` is a separate copy made earlier, so the changed point has to be reloaded to be seen.
  EXPECT_EQ(DvtFrameLine(0, *Reload(*built), in), "1,0.040000,0,0,12\n");
}

TEST(ExtractActive, CountsAreCutToWhatTheProgramHolds) {
  SettingsBlockSet set;
  // Five flags are stored and all set, but only the first three are counted, in both `count` and
  // ActiveAmong.
  auto leds = SettingsBlock::Make(1016, 5);
  for (auto& f : leds->Part(0)) f = 1;
  set.Add(std::move(leds));
  auto markers = SettingsBlock::Make(1018, 40);
  markers->Part(0)[13] = 1;
  set.Add(std::move(markers));
  const ExtractActiveFlags l = ReadExtractActiveFlags(&set, 1016);
  EXPECT_EQ(l.count, 3);
  EXPECT_EQ(l.ActiveAmong(), 3);
  const ExtractActiveFlags m = ReadExtractActiveFlags(&set, 1018);
  EXPECT_EQ(m.count, 12);
  EXPECT_EQ(m.ActiveAmong(), 0);  // marker 14 is not one of the twelve
  // Without a block set the reader reports no flags at all.
  EXPECT_EQ(ReadExtractActiveFlags(nullptr, 1016).count, 0);
}

TEST(ExtractNames, FromTheRecordingPath) {
  struct Case {
    const char* path;
    const char* settings;
    const char* data;
    const char* dvt;
  } cases[] = {
      {"/r/a.avi", "/r/aSet.txt", "/r/aDat.csv", "/r/aDat.DVT"},
      {"/r/a.AVI", "/r/aSet.txt", "/r/aDat.csv", "/r/aDat.DVT"},
      {"/r/movie", "/r/movieSet.txt", "/r/movieDat.csv", "/r/movieDat.DVT"},
      {"av", "avSet.txt", "avDat.csv", "avDat.DVT"},
  };
  for (const Case& c : cases) {
    const ExtractNames n = MakeExtractNames(c.path);
    EXPECT_EQ(n.settings, c.settings);
    EXPECT_EQ(n.data, c.data);
    EXPECT_EQ(n.dvt, c.dvt);
  }
  // This name ends in lower-case ".dvt", unlike the ".DVT" that MakeExtractNames gives.
  EXPECT_EQ(DvtNameFromDataName("/r/x.csv"), "/r/x.dvt");
  // The dot belongs to the folder, so it must not be taken for the start of an extension. An empty
  // name stays empty and gets no ".dvt".
  EXPECT_EQ(DvtNameFromDataName("/r.d/x"), "/r.d/x.dvt");
  EXPECT_EQ(DvtNameFromDataName("ab"), "ab.dvt");
  EXPECT_EQ(DvtNameFromDataName(""), "");
}

// The record's event value is the occurrence's track length, which the CSV
// titles "_Track_Length_" and scales as a length.
TEST_F(ExtractFormats, TheEngineStoresTheTrackLengthAsTheEventValue) {
  SourceEngine& e = E(0);
  e.SetTrackingMode(1);
  AddEvents({0});
  // The record's layout is built from the events present, so the event must be added first and the
  // entries written after.
  e.BuildFrameDataHeader();
  ZQM_TrackEvent& ev = *e.GetTrackEvent(0);
  // The live state is set by hand instead of tracking frames. Path and duration differ, 12.5 and
  // 3.0, so the check can tell which of them was stored.
  ev.live.active = true;
  ev.live.occurrencePath = 12.5;
  ev.live.occurrenceDuration = 3.0;
  e.WriteEventEntries();
  const AviFrameData* r = e.GetFrameDataRecord();
  ASSERT_NE(r, nullptr);
  // Fatal, because entry 0 is read next and must exist.
  ASSERT_EQ(r->GetEventCount(kFrameDataZoneEvent), 1);
  EXPECT_EQ(r->GetZoneEventEntry(0).state, 1);
  EXPECT_FLOAT_EQ(r->GetZoneEventEntry(0).value, 12.5f);
}
