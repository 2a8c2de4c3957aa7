// The settings a recording carries as text: the sections from real engines
// through the block saver, the layouts no save writes made by
// SettingsBlock::Make, and the edge cases in one table.
#include <cstring>
#include <limits>

#include "ExtractFixture.h"
#include "analysis/ExtractorSettingsText.h"

using namespace extracttest;

namespace {

// Writes into a fixed block's payload.
struct Fill {
  // A reference only: the set passed to Add owns the block, so a Fill is good for as long as that
  // set is. The setters return the Fill itself, which lets one statement write a whole block.
  SettingsBlock& b;
  // The check covers all four bytes, so a value that would straddle the end is dropped whole. A
  // wrong offset therefore shows up as a missing value in the text, not as a write past the
  // payload.
  Fill& I(size_t at, int32_t v) {
    if (at + 4 <= b.Part(0).size()) platform::StoreLE32(b.Part(0).data() + at, uint32_t(v));
    return *this;
  }
  Fill& U(size_t at, uint8_t v) {
    if (at < b.Part(0).size()) b.Part(0)[at] = v;
    return *this;
  }
  // The bits of the float are stored unchanged as a little-endian integer, and the range check is
  // the one in I.
  Fill& F(size_t at, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return I(at, int32_t(u));
  }
  Fill& D(size_t at, double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    if (at + 8 <= b.Part(0).size()) platform::StoreLE64(b.Part(0).data() + at, u);
    return *this;
  }
  // Copies exactly n bytes and writes no terminator, so s must have n readable characters. The
  // name ends at the next zero byte, which the expected texts rely on a fresh block having.
  Fill& Name(size_t at, const char* s, size_t n) {
    for (size_t i = 0; i < n && at + i < b.Part(0).size(); ++i) b.Part(0)[at + i] = uint8_t(s[i]);
    return *this;
  }
};

SettingsBlock& Add(SettingsBlockSet& set, SettingsSectionId id, int n = 0) {
  auto b = SettingsBlock::Make(id, n);
  // Taken before the pointer is moved into the set. Moving the pointer does not move the block, so
  // the reference stays valid while the set keeps it.
  SettingsBlock& ref = *b;
  set.Add(std::move(b));
  return ref;
}

// Block 1004 tells the writer which view the set describes and how many sequences and events to
// look for; blocks beyond those counts are left out of the text.
void ViewInfo(SettingsBlockSet& set, int view, int sequences, int events) {
  Fill{Add(set, 1004)}.I(0, view).I(16, sequences).I(20, events);
}

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

const std::array<int32_t, 4> kV4{4, 0, 0, 0};

}  // namespace

class ExtractSettingsText : public ExtractFixture {
 protected:
  // Goes through the fixture's own writer, which remembers the LED count from one text to the
  // next. A test that must not see an earlier count makes its own writer.
  std::string Text(const SettingsBlockSet& set, int view = 0, std::array<int32_t, 4> v = kV4) {
    return writer.Text(set, view, v, app);
  }
  ExtractSettingsWriter writer;
  ExtractAppValues app;
};

TEST_F(ExtractSettingsText, TheEdgeCasesInOneTable) {
  // Each string in present must occur in the text, and none of those in absent may.
  struct Case {
    const char* name;
    std::function<void(SettingsBlockSet&)> build;
    int view;
    std::array<int32_t, 4> version;
    std::vector<std::string> present, absent;
  };
  const std::vector<Case> cases = {
      {"no 1000, no title", [](SettingsBlockSet& s) { Add(s, 1001); }, 0, kV4,
       {"ZQM_1001\t//Video compression common settings\n"}, {"//Morvexa Application Settings"}},
      {"version 30", [](SettingsBlockSet& s) { Fill{Add(s, 1000)}.I(0, 7).I(4, 2).I(16, 1); }, 0, kV4,
       {"//Morvexa Application Settings\nZQM_1000\t//Common settings\n30\t//Version number\n2\t//Number of sources\n"},
       {"7\t//Version number"}},
      {"1016 with two LEDs",
       [](SettingsBlockSet& s) {
         SettingsBlock& b = Add(s, 1016, 2);
         // Part 0 has one byte per LED, so index 1 is LED 2. The colours in part 2 take three
         // bytes per LED, which puts the red of LED 2 at byte 3.
         b.Part(0)[1] = 1;
         b.Part(2)[3] = 200;  // LED 2's track colour, red
       },
       0, kV4,
       {"2\t//Max num LED\n0\t//LED 1 active\n1\t//LED 2 active\n0\t0\t0\t//LED 1 target color\n",
        "200\t0\t0\t//LED 2 track color\n"},
       {"//LED 3"}},
      {"1065's 72 lines", [](SettingsBlockSet& s) { Add(s, 1065, 12); }, 0, kV4, {"//Marker 12 DV threshold"}, {}},
      {"view 1 without MMF",
       [](SettingsBlockSet& s) {
         // All three blocks are present, so their absence from the text comes from the view asked
         // for and not from missing data.
         Add(s, 1032, 3);
         Add(s, 1033, 12);
         Add(s, 1034);
       },
       1, kV4, {}, {"ZQM_1032", "ZQM_1033", "ZQM_1034"}},
      {"3.1.0.0 NA only", [](SettingsBlockSet& s) { Fill{Add(s, 1008)}.U(512, 12).U(513, 9); }, 0, {3, 1, 0, 0},
       {"ZQM_1008\t//File settings\nNA\t//File name\n"}, {"//Brightness"}},
      {"3.0.0.0 bytes", [](SettingsBlockSet& s) { Fill{Add(s, 1008)}.U(512, 12).U(513, 9); }, 0, {3, 0, 0, 0},
       {"12\t//Brightness\n9\t//Contrast\n"}, {}},
      {"4.0.0.0 tenths", [](SettingsBlockSet& s) { Fill{Add(s, 1008)}.U(512, 12).U(513, 9); }, 0, kV4,
       {"1.20\t//Brightness\n0.90\t//Contrast\n"}, {}},
      {"1060 system 5", [](SettingsBlockSet& s) { Fill{Add(s, 1060)}.I(0, 5).Name(4, "PC1", 3); }, 0, kV4,
       {"ZQM_1060\t//Ext Data Sender Param\nPC1\n"}, {"system"}},
      {"1060 none", [](SettingsBlockSet& s) { Fill{Add(s, 1060)}.I(0, -1); }, 0, kV4,
       {"-1\t// No External system\n"}, {}},
  };
  for (const Case& c : cases) {
    SettingsBlockSet set;
    c.build(set);
    // A new writer for each row, since an LED count remembered from the 1016 row would otherwise
    // reach the rows after it.
    ExtractSettingsWriter fresh;
    const std::string text = fresh.Text(set, c.view, c.version, app);
    for (const std::string& p : c.present) EXPECT_NE(text.find(p), std::string::npos) << c.name << "\n" << text;
    for (const std::string& a : c.absent) EXPECT_EQ(text.find(a), std::string::npos) << c.name << "\n" << text;
  }
  // The 72 lines of 1065 whatever the marker count.
  SettingsBlockSet set;
  Add(set, 1065, 3);
  // The pattern includes the line end, so a line counts once.
  EXPECT_EQ(Count(Text(set), " threshold\n"), 72);
}

TEST_F(ExtractSettingsText, ArenaZonesAndShapes) {
  SettingsBlockSet set;
  ViewInfo(set, 0, 0, 0);
  // Offset 64 counts the arena's shapes and 68 its zones: the rectangle below is the one shape,
  // and three zones follow. The TAB in the name would split the field in a tab-separated text.
  Fill{Add(set, 1022)}.Name(4, "Box\tA", 5).I(64, 1).I(68, 3);
  // The rectangle's five floats lie at 8, 12, 16, 20 and 24. Setting just the first and the last
  // shows that the untouched ones in between print as zero.
  Fill{Add(set, 1027)}.F(8, 1.5f).F(24, 0.25f);
  // A dynamic zone: a freehand with its points, then a circle.
  Fill{Add(set, 1024)}.I(0, 0).I(76, 2).F(64, 2.5f);
  Fill{Add(set, 1028)}.I(0, 1).I(4, 2);
  SettingsBlock& points = Add(set, 1029, 2);
  // Four floats make two points, (1, 2) and (3, 4), since x and y alternate in the part.
  for (int i = 0; i < 4; ++i) {
    const float v = float(i + 1);
    std::memcpy(points.Part(0).data() + 4 * i, &v, 4);
  }
  // The first integer tells the owner of the shape: 1 prints as "for zone", 0 as "for arena". All
  // five floats are given values, yet the expected line keeps only 30 and 40, those at 16 and 20,
  // and shows the other three as zero.
  Fill{Add(set, 1025)}.I(0, 1).F(8, 10).F(12, 20).F(16, 30).F(20, 40).F(24, 50);
  // A zone of the integer-threshold layout, and a freehand without points.
  Fill{Add(set, 1076)}.I(0, 1).I(64, 7).I(68, 1);
  Fill{Add(set, 1028)}.I(0, 1);
  Fill{Add(set, 1023)}.I(0, 2).I(68, 0);
  const std::string text = Text(set);
  EXPECT_NE(text.find("ZQM_1022\t//Arena\n0\t//Arena index\nBox A\t//Arena name\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ZQM_1027\t//Rect shape\n0\t//for arena\n0\t//Operation\n1.500000\t0.000000\t0.000000\t0.000000\t0.250000\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("ZQM_1024\tZone ZD1.1\n0\t//Zone ZD1.1 index\n"), std::string::npos) << text;
  EXPECT_NE(text.find("2.500000\t//Zone ZD1.1 threshold\n"), std::string::npos);
  EXPECT_NE(text.find("ZQM_1029\t//Points in freehand shape\n2\t//Num point in freehand shape\n1.000000\t2.000000\n"
                      "3.000000\t4.000000\nZQM_1025\t//Circle shape\n1\t//for zone\n0\t//Operation\n"
                      "0.000000\t0.000000\t30.000000\t40.000000\t0.000000\n"),
            std::string::npos)
      << text;
  // The first 1023/1024 zones come first; then the 1076 zone under the head 1023.
  EXPECT_NE(text.find("ZQM_1023\t//Zone ZS1.3\n"), std::string::npos) << text;
  // The 1076 zone has index 1 and would be named ZS1.2. It stays out of the text while the set
  // holds 1023 or 1024 zones, even though the arena counts three.
  EXPECT_EQ(text.find("ZS1.2"), std::string::npos) << text;
  // One points block is written, for the freehand that has points.
  EXPECT_EQ(Count(text, "ZQM_1029"), 1);
  EXPECT_EQ(text.find("\tA\t"), std::string::npos);  // the TAB of the name is a space

  // With the 1023/1024 zones gone, the 1076 zone is found and written under 1023.
  SettingsBlockSet only;
  ViewInfo(only, 0, 0, 0);
  // An arena without shapes and with a single zone, so the freehand that follows the zone can
  // belong to nothing but the zone.
  Fill{Add(only, 1022)}.I(64, 0).I(68, 1);
  Fill{Add(only, 1076)}.I(0, 1).I(64, 7).I(68, 1);
  Fill{Add(only, 1028)}.I(0, 1);
  const std::string t2 = Text(only);
  EXPECT_NE(t2.find("ZQM_1023\t//Zone ZS1.2\n1\t//Zone ZS1.2 index\n"), std::string::npos) << t2;
  // The threshold of this layout is an integer and prints without decimals, unlike the 2.500000 of
  // the 1024 zone above.
  EXPECT_NE(t2.find("7\t//Zone ZS1.2 threshold\n"), std::string::npos) << t2;
  EXPECT_NE(t2.find("ZQM_1028\t//Freehand shape\n"), std::string::npos);
  // A freehand without points still gets its 1028 section, but no empty 1029 section after it.
  EXPECT_EQ(t2.find("ZQM_1029"), std::string::npos);
}

TEST_F(ExtractSettingsText, SequencesAndEventsByLayoutAndVersion) {
  // Events of target 4 and 2 on the engine, saved as a recording does (1083).
  AddEvents({4, 2});
  auto set = Blocks();
  // The older layouts of the same events, and two sequences counted as one.
  for (SettingsSectionId layout : {1054, 1078}) {
    SettingsBlock& b = Add(*set, layout);
    // Offset 60 is the event's target. The double at 72 is read by layout: the same 30.0 prints as
    // a time window in 1054 and as an angle threshold in 1078.
    Fill{b}.I(60, 4).D(72, 30.0);
  }
  for (int s = 0; s < 2; ++s) {
    SettingsBlock& q = Add(*set, 1030, 2);
    // Part 0 starts with the sequence's index. Part 6 has one integer per zone, so byte 4 belongs
    // to zone 2, and its 5 is printed as stored.
    platform::StoreLE32(q.Part(0).data(), uint32_t(s));
    platform::StoreLE32(q.Part(6).data() + 4, 5u);
  }
  // 1004 of the recording counts no sequence: replace it with one counting one.
  SettingsBlockSet counted;
  // One sequence is counted while two 1030 blocks follow, so the text must stop after the first.
  ViewInfo(counted, 0, 1, 2);
  for (const auto& b : set->Blocks()) {
    if (b->Id() == 1004) continue;
    // The set owns its blocks, so they are copied part by part into new ones. Id and count fix the
    // number and layout of the parts, and keeping the order matters because the writer searches
    // blocks by what they follow.
    auto copy = SettingsBlock::Make(b->Id(), b->Count());
    for (int p = 0; p < b->PartCount(); ++p) copy->Part(p) = b->Part(p);
    counted.Add(std::move(copy));
  }
  const std::string text = Text(counted, 0, {3, 0, 0, 2});
  EXPECT_EQ(Count(text, "ZQM_1030\t//Zone sequence\n"), 1) << text;
  EXPECT_NE(text.find("2\t//Seq SQ1.1 number of zones\n"), std::string::npos) << text;
  EXPECT_NE(text.find("5\t//Zone 2 of sequence SQ1.1\n"), std::string::npos) << text;
  // Target 4: no threshold line in 1054, an angle threshold in 1078 and 1083.
  const size_t l1054 = text.find("ZQM_1054"), l1078 = text.find("ZQM_1078"), l1083 = text.find("ZQM_1083");
  ASSERT_NE(l1054, std::string::npos);
  ASSERT_NE(l1078, std::string::npos);
  ASSERT_NE(l1083, std::string::npos);
  // The slice ends where the next layout begins, which needs the sections in the order 1054, 1078,
  // 1083. In another order the unsigned difference would wrap, the slice would run to the end of
  // the text and take in the angle threshold of another layout.
  const std::string s1054 = text.substr(l1054, l1078 - l1054);
  EXPECT_EQ(s1054.find("angle threshold"), std::string::npos) << s1054;
  EXPECT_NE(s1054.find("30.000000\t//Event EV1.1 time window\n"), std::string::npos) << s1054;
  EXPECT_NE(s1054.find("time threshold\n"), std::string::npos);
  EXPECT_NE(text.substr(l1078, l1083 - l1078).find("30.000000\t//Event EV1.1 angle threshold\n"), std::string::npos);
  // The second event has target 2, which gives it a speed threshold where the first has an angle.
  EXPECT_NE(text.find("//Event EV1.2 speed threshold\n"), std::string::npos);
  EXPECT_NE(text.find(" Head direction Nose Mrk\n"), std::string::npos);
  EXPECT_EQ(text.find("angle tolerance"), std::string::npos);
  // 4.0.0.0: angle tolerance, no time window.
  const std::string newer = Text(counted, 0, kV4);
  EXPECT_NE(newer.find("angle tolerance"), std::string::npos);
  EXPECT_EQ(newer.find("time window"), std::string::npos);
}

TEST_F(ExtractSettingsText, CountsCarryOverAndComeFromTheEngines) {
  // 1020 without 1016: the LED count of the previous run, 0 on the first.
  SettingsBlockSet flags;
  // The block has flags for three LEDs, but the writer goes by its remembered LED count. That is 0
  // here, so no LED line may appear.
  Add(flags, 1020, 3);
  const std::string first = Text(flags);
  EXPECT_NE(first.find("ZQM_1020\t//LED for averaged cent. grav.\n0\t//Max num LED\n"), std::string::npos) << first;
  EXPECT_EQ(first.find("//LED 1 selected"), std::string::npos);
  SettingsBlockSet leds;
  Add(leds, 1016, 3);
  // The returned text is not needed: the call is made so that the writer takes over the LED count
  // 3 from block 1016.
  Text(leds);
  // The same flags now give lines up to LED 3, though this set still has no 1016 of its own.
  EXPECT_NE(Text(flags).find("0\t//LED 3 selected for computation of Averaged CG\n"), std::string::npos);

  // The real stream of an engine: the values written are the engine's.
  E(0).SetLedActive(1, true);
  auto set = Blocks();
  const std::string text = Text(*set);
  EXPECT_NE(text.find("1\t//LED 2 active\n"), std::string::npos) << text;
  EXPECT_NE(text.find(std::to_string(E(0).GetUseCalib()) + "\t//Use calib\n"), std::string::npos) << text;
}

TEST(ExtractBlockSearch, CountZeroSearchesFromTheStart) {
  SettingsBlockSet set;
  Add(set, 1023);
  Add(set, 1022);
  Add(set, 1024);
  // The first two arguments name a starting block and which occurrence of it to start after; 0
  // means the start of the set, so it does not matter that the set has no block 1000. The last
  // argument counts matches of either id in stored order, from one.
  EXPECT_EQ(set.FindNthAfter(1000, 0, 1023, 1024, 1), set.GetBlock(1023, 0));
  EXPECT_EQ(set.FindNthAfter(1000, 0, 1023, 1024, 2), set.GetBlock(1024, 0));
  EXPECT_EQ(set.FindNthAfter(1000, 0, 1023, 1024, 3), nullptr);
  // The 1023 block lies before the first 1022, so the first match after it is the 1024.
  EXPECT_EQ(set.FindNthAfter(1022, 1, 1023, 1024, 1), set.GetBlock(1024, 0));
  // A negative occurrence finds nothing; it is not treated like 0.
  EXPECT_EQ(set.FindNthAfter(1000, -1, 1023, 1024, 1), nullptr);
}

// Damaged streams and records: whatever the bytes, the text and the lines
// are made without a read past a block or a record (run under ASan/UBSan in
// the sanitizer build), and every line stays one line.
TEST_F(ExtractSettingsText, DamagedStreamsAndRecordsNeverCrash) {
  // Six events of different targets give the damaged bytes many kinds of sections to fall in.
  AddEvents({0, 1, 2, 3, 4, 5});
  E(0).CreateArena();
  bool ok = false;
  const std::vector<uint8_t> stream = settings->blockSaver.WriteRecordingStream(0, &ok);
  ASSERT_TRUE(ok);
  auto record = MakeRecord(3, true, {kFrameDataZoneEvent, kFrameDataSpeedEvent, kFrameDataAngleEvent,
                                     kFrameDataCombinationEvent, kFrameDataHeadDirZoneEvent});
  const std::vector<uint8_t> header = record->MakeHeader();
  // The seed is fixed, so a run does the same damage again and a failing round can be repeated.
  // The unsigned product in next wraps by definition.
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  ExtractInputs in;
  in.hasRecord = true;
  in.leds.count = 3;
  in.leds.active = {true, true, true};
  // One row for each kind in the range, with varied indices, so a single line exercises all of
  // their formats.
  for (uint8_t k = kExtractTimestamp; k <= kExtractEventComb; ++k) in.rows.push_back(Row(k, uint16_t(k % 3), uint16_t(k % 2)));
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bytes = stream;
    const int flips = 1 + int(next() % 8);
    // One to eight bytes change. The test for an empty stream keeps the remainder from dividing by
    // zero.
    for (int f = 0; f < flips && !bytes.empty(); ++f) bytes[next() % bytes.size()] = uint8_t(next());
    // About a quarter of the rounds cut the stream. The + 1 allows every length from nothing to
    // the uncut size.
    if (next() % 4 == 0) bytes.resize(next() % (bytes.size() + 1));  // a cut stream
    SettingsBlockSet set;
    set.ReadAll(bytes);
    ExtractSettingsWriter w;
    // Stands for a count left by an earlier text, which need not agree with the blocks of this
    // set.
    w.ledCount = int(next() % 4);
    // The view runs from -1 to 1, so one that no block can have is asked for as well.
    const std::string text = w.Text(set, int(next() % 3) - 1, {int32_t(next() % 6), 0, 0, int32_t(next() % 6)}, app);
    (void)text;
    (void)AvailableExtractItems(record.get(), &set, int(next() % 5));

    std::vector<uint8_t> h = header;
    for (int f = 0; f < 3; ++f) h[next() % h.size()] = uint8_t(next());
    AviFrameData r;
    // A header damaged beyond decoding ends the round here; the settings text of the round has
    // been made by then.
    if (!r.DecodeDynHeader(h.data(), h.size())) continue;
    r.MakeBuffers4DynValues();
    // A damaged header may give a negative size, which would become huge as a size_t, hence the
    // lower bound of 0. Up to seven spare bytes make the block longer than the record asks for.
    std::vector<uint8_t> block(size_t(std::max(0, r.GetBufferSize())) + next() % 8);
    for (uint8_t& b : block) b = uint8_t(next());
    if (!r.LoadBuffer(block.data(), block.size())) continue;
    in.precision = 2 + int(next() % 2);
    in.useCalib = next() % 2;
    in.version = {int32_t(next() % 6) - 1, 0, 0, int32_t(next() % 6)};
    in.trackingMode = int(next() % 5);
    in.xScale1023 = 1.6f;
    const std::string csv = CsvFrameLine(uint32_t(round), r, in);
    const std::string dvt = DvtFrameLine(uint32_t(round), r, in);
    ASSERT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1);
    ASSERT_EQ(std::count(dvt.begin(), dvt.end(), '\n'), 1);
    const std::string head = CsvHeaderLine(in);
    // Equal numbers of commas mean that each value stays under its heading, whatever the damaged
    // record says about its own contents.
    ASSERT_EQ(std::count(csv.begin(), csv.end(), ','), std::count(head.begin(), head.end(), ','));
  }
}

TEST_F(ExtractSettingsText, ConnectionsCombinationsAndTheProgramsOwnValues) {
  SettingsBlockSet set;
  // The two camera blocks keep their frame width at the same offset, 8, but the hue at 60 here and
  // at 52 in 1048, so a mix-up of the layouts shows in the hue lines.
  Fill{Add(set, 1007)}.U(0, 1).I(8, 640).I(60, 33);
  Fill{Add(set, 1048)}.I(8, 1280).I(52, 44);
  // LED indices are stored from zero and shown from one: 0 and 2 become LED 1 and LED 3. The 9 is
  // the red byte of the colour.
  Fill{Add(set, 1050)}.I(0, 0).I(4, 2).U(8, 9);
  Fill{Add(set, 1049)}.I(0, 4).I(4, 11);  // markers: the earliest layout
  Fill{Add(set, 1052)}.I(0, 7).I(4, 1).I(8, 2);
  // The stored markers 90 and 91 must not show. The text takes the pair (3, 5) from the program's
  // own list and prints it one-based as 4 and 6. The second block has no entry in that list, so
  // its fields stay empty.
  Fill{Add(set, 1051)}.I(0, 0).I(4, 90).I(8, 91);
  Fill{Add(set, 1051)}.I(0, 1);
  Fill{Add(set, 1047)}.U(2, 0).D(8, 1.5);
  // The board is written one larger each way than stored, so 6 by 3 shows as 7 by 4.
  Fill{Add(set, 1044)}.I(0, 6).I(4, 3).F(8, 24.5f);
  Fill{Add(set, 1035)}.I(0, 1).Name(4, "Both", 4).I(60, 2).F(88, 0.5f);
  Fill{Add(set, 1086)}.I(0, 0).Name(4, "Lever", 5).I(60, 14);
  // The 1047 block above has no byte set for this, so the 1 in the text shows the program's value.
  app.connect3D = true;
  app.connections3D = {{3, 5}};
  const std::string text = Text(set);
  EXPECT_NE(text.find("ZQM_1007\t//Stingray camera\n1\t//Trig\n640\t//Frame width\n"), std::string::npos) << text;
  EXPECT_NE(text.find("33\t//Hue\nZQM_1048\t//Pike camera high res\n0\t//Trig\n1280\t//Frame width\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("44\t//Hue\n"), std::string::npos);
  EXPECT_NE(text.find("ZQM_1050\t//LED Connection 1\n1\t//LED Connection 1 LED 1\n3\t//LED Connection 1 LED 2\n"
                      "9\t0\t0\t//LED Connection 1 color\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("ZQM_1049\t//Marker Connection 1\n5\t//Marker Connection 1 Marker 1\n"), std::string::npos);
  // With a 1049 block in the set, the connection in the other marker layout is left out.
  EXPECT_EQ(text.find("ZQM_1052"), std::string::npos);
  // The later 3-D layout names the program's connections, range-checked.
  EXPECT_NE(text.find("0\t//3D Connection 1 Index\n4\t//3D Connection 1 Mrk 1\n6\t//3D Connection 1 Mrk 2\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("1\t//3D Connection 2 Index\n\t//3D Connection 2 Mrk 1\n\t//3D Connection 2 Mrk 2\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("1\t//Connect 3D points\n"), std::string::npos);
  EXPECT_NE(text.find("1.500000\t//Reconstruction threshold\n"), std::string::npos);
  EXPECT_NE(text.find("7\t//Board width\n4\t//Board height\n24.500000\t//Square size\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ZQM_1035\t//Event combination\n1\t//Comb EC2 index\nBoth\t//Comb EC2 name\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("0.500000\t//Event EC2 pulse duration\n"), std::string::npos);
  EXPECT_NE(text.find("14\t//Input Event IE1 bit number\n"), std::string::npos);
  // The order of the groups: connections of LEDs before markers, 3-D ones after the 3-D settings.
  EXPECT_LT(text.find("ZQM_1050"), text.find("ZQM_1049"));
  EXPECT_LT(text.find("ZQM_1047"), text.find("ZQM_1051"));
  EXPECT_LT(text.find("ZQM_1035"), text.find("ZQM_1086"));
}

// A damaged file can store the largest int as an index: the text shows it
// one-based, never wrapped to a negative number.
TEST_F(ExtractSettingsText, TheLargestStoredIndexShowsOneBased) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  SettingsBlockSet set;
  ViewInfo(set, 0, 0, 0);
  Fill{Add(set, 1022)}.I(64, 0).I(68, 1);
  Fill{Add(set, 1023)}.I(0, kMax);
  // The pair lies on both sides of the limit: kMax shows as 2147483648, which no longer fits 32
  // bits, and kMax - 1 as 2147483647, the last that does.
  Fill{Add(set, 1049)}.I(0, kMax).I(4, kMax - 1);
  Fill{Add(set, 1035)}.I(0, kMax);
  Fill{Add(set, 1086)}.I(0, kMax);
  const std::string text = Text(set);
  for (const char* expected : {"ZQM_1023\t//Zone ZS1.2147483648\n", "2147483648\t//Marker Connection 1 Marker 1\n",
                               "2147483647\t//Marker Connection 1 Marker 2\n", "//Comb EC2147483648 index\n",
                               "//Input Event IE2147483648 index\n"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  EXPECT_EQ(text.find("-2147483648"), std::string::npos) << text;

  // The largest int as the view, a sequence's and an event's index.
  SettingsBlockSet viewed;
  // The view stored here has to equal the one passed to Text below. The names then join two
  // enlarged numbers, as in SQ2147483648.2147483648.
  ViewInfo(viewed, kMax, 1, 1);
  Fill{Add(viewed, 1022)}.I(64, 0).I(68, 1);
  Fill{Add(viewed, 1023)}.I(0, 0);
  platform::StoreLE32(Add(viewed, 1030, 1).Part(0).data(), uint32_t(kMax));
  Fill{Add(viewed, 1083)}.I(0, kMax);
  const std::string far = Text(viewed, kMax);
  for (const char* expected : {"ZQM_1023\t//Zone ZS2147483648.1\n", "//Seq SQ2147483648.2147483648 index\n",
                               "//Event EV2147483648.2147483648 index\n"})
    EXPECT_NE(far.find(expected), std::string::npos) << expected << "\n" << far;
  EXPECT_EQ(far.find("-2147483648"), std::string::npos) << far;
}
