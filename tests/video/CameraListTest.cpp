// The camera inventory over simulated FireWire and Point Grey buses.
#include <gtest/gtest.h>

#include "SourceTestSupport.h"
#include "devices/firegrab/FGCamera.h"

namespace camera_list_test {

using namespace sourcetest;

namespace {

// These names go into the model= line of the device file. Detection counts the Stingray and the
// two Pikes as supported cameras; the Guppy is found on the bus but raises none of their counts,
// so the tests use it as the unsupported camera.
const std::string kStingray = "AVT - Stingray F033C";
const std::string kPike032 = "AVT - Pike F032C";
const std::string kPike100 = "AVT - Pike F100C";
const std::string kGuppy = "AVT - Guppy F033C";

class CameraListTest : public SourceFixture {};

TEST_F(CameraListTest, DevicesFileOfTwoCamerasIsDetectedExactlyByModelAndSerial) {
  // The higher serial comes first on the bus, so the records have to change places: 0x5001 is bus
  // index 0 on card 0, and 0x4001 is bus index 1 on card 1.
  WriteDevices(CameraSection("firegrab", kStingray, 0x5001) + CameraSection("firegrab", kPike032, 0x4001, 1));
  g_CameraList.DetectAvtCameras();
  EXPECT_EQ(DetectedCameraCount, 2);
  EXPECT_EQ(g_CameraList.GetAvtCameraCount(), 2);
  EXPECT_EQ(g_CameraList.GetStingrayCount(), 1);
  EXPECT_EQ(g_CameraList.GetPikeF032CCount(), 1);
  // Model queries take the bus index, while GetAvtRecord takes the slot after sorting. Index 0 is
  // therefore the Stingray here and the Pike in the record checks further down.
  EXPECT_TRUE(g_CameraList.IsStingrayF033C(0));
  EXPECT_TRUE(g_CameraList.IsPikeF032C(1));
  EXPECT_EQ(g_CameraList.GetAvtModelName(2), "");
  // Sorted by serial: slot 0 gets the Pike on bus index 1.
  EXPECT_EQ(g_CameraList.GetAvtRecord(0).serial, 0x4001u);
  EXPECT_EQ(g_CameraList.GetAvtRecord(0).busIndex, 1);
  EXPECT_EQ(g_CameraList.GetAvtRecord(0).card, 1);
  EXPECT_EQ(g_CameraList.GetAvtRecord(1).serial, 0x5001u);
  EXPECT_EQ(g_CameraList.GetAvtRecord(1).busIndex, 0);
  EXPECT_EQ(g_CameraList.GetPgrCameraCount(), 0);
  EXPECT_EQ(firegrab::ConnectedCameraCount(), 0);  // all left disconnected
}

// One bus and the values expected from it. The sections are listed in bus order, and busiest is
// the camera count of the fullest card, by which ceiling and packet capacity are shared.
struct RateCase {
  const char* name;
  std::vector<std::string> sections;
  int frameRate, packetSize, busiest;
};

// A Stingray's ceiling is 80, so two on one card get 80 / 2 = 40, and three get 80 / 3 = 26, which
// the ladder lowers to 20. Packets follow the same division: speed 2 gives 4096 for one camera,
// 2048 for two and 1365 for three. In the mixed row the slower camera decides: speed 1 gives 2048,
// halved to 1024. Pikes on two cards do not share, so both keep 200 and 8192.
TEST_F(CameraListTest, CommonFrameRateAndPacketSize) {
  const std::vector<RateCase> cases = {
      {"two Stingrays on one card",
       {CameraSection("firegrab", kStingray, 1, 0, 2), CameraSection("firegrab", kStingray, 2, 0, 2)}, 40, 2048, 2},
      {"three Stingrays on one card: 26 rounds down to 20",
       {CameraSection("firegrab", kStingray, 1), CameraSection("firegrab", kStingray, 2),
        CameraSection("firegrab", kStingray, 3)},
       20, 1365, 3},
      {"one Pike F032C at speed 2", {CameraSection("firegrab", kPike032, 7, 0, 2)}, 200, 4096, 1},
      {"two Pike F032C on two cards", {CameraSection("firegrab", kPike032, 7, 0, 3), CameraSection("firegrab", kPike032, 8, 1, 3)},
       200, 8192, 1},
      {"Pike F100C and Stingray on one card", {CameraSection("firegrab", kPike100, 7, 0, 1), CameraSection("firegrab", kStingray, 8, 0, 2)},
       30, 1024, 2},
      {"only Guppies: nothing counted, no ceiling, no capacity",
       {CameraSection("firegrab", kGuppy, 7), CameraSection("firegrab", kGuppy, 8)}, 10000, 100000, 2},
  };
  for (const RateCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh list for each row, so that no rate, packet size or card count of the previous row
    // can satisfy this one.
    g_CameraList = CameraList();
    std::string text;
    for (const auto& s : c.sections) text += s;
    WriteDevices(text);
    g_CameraList.DetectAvtCameras();
    EXPECT_EQ(g_CameraList.GetCommonFrameRate(), c.frameRate);
    EXPECT_EQ(g_CameraList.GetCommonPacketSize(), c.packetSize);
    EXPECT_EQ(g_CameraList.GetBusiestCardCount(), c.busiest);
  }
}

// Detection has to replace the earlier result, not add to it: with the same two Stingrays detected
// twice, the counts stay 2 and do not become 4.
TEST_F(CameraListTest, DetectingAgainDescribesTheBusAsItIsNow) {
  WriteDevices(CameraSection("firegrab", kStingray, 0x10) + CameraSection("firegrab", kStingray, 0x11));
  g_CameraList.DetectAvtCameras();
  g_CameraList.DetectAvtCameras();
  EXPECT_EQ(g_CameraList.GetAvtCameraCount(), 2);
  EXPECT_EQ(g_CameraList.GetStingrayCount(), 2);
  WriteDevices(CameraSection("firegrab", kPike100, 0x12));
  g_CameraList.DetectAvtCameras();
  EXPECT_EQ(g_CameraList.GetAvtCameraCount(), 1);
  EXPECT_EQ(g_CameraList.GetStingrayCount(), 0);
  // Bus index 1 was a Stingray in the detection before. With one camera left, the old model entry
  // must be gone too, not just the count.
  EXPECT_FALSE(g_CameraList.IsStingrayF033C(1));
  WriteDevices("");
  g_CameraList.DetectAvtCameras();
  EXPECT_EQ(g_CameraList.GetAvtCameraCount(), 0);
  EXPECT_EQ(g_CameraList.GetPikeF100CCount(), 0);
}

// The same rule for the Point Grey half of the list, which keeps its own counts, models and
// records.
TEST_F(CameraListTest, PointGreyDetectionAgainDescribesTheBusAsItIsNow) {
  WriteDevices(CameraSection("flycapture2", "Firefly MV FMVU-03MTC", 0x10) +
               CameraSection("flycapture2", "Firefly MV FMVU-03MTM", 0x11));
  g_CameraList.DetectPgrCameras();
  g_CameraList.DetectPgrCameras();
  EXPECT_EQ(g_CameraList.GetPgrCameraCount(), 2);
  EXPECT_EQ(g_CameraList.GetFireflyColorCount(), 1);
  EXPECT_EQ(g_CameraList.GetFireflyMonoCount(), 1);
  WriteDevices(CameraSection("flycapture2", "Firefly MV FMVU-03MTM", 0x12));
  g_CameraList.DetectPgrCameras();
  EXPECT_EQ(g_CameraList.GetPgrCameraCount(), 1);
  EXPECT_EQ(g_CameraList.GetFireflyColorCount(), 0);
  EXPECT_FALSE(g_CameraList.IsFireflyMono(1));
  // Slot 1 held serial 0x11 before. Serial 0 shows that the record itself was cleared, which the
  // camera count alone would not tell.
  EXPECT_EQ(g_CameraList.GetPgrRecord(1).serial, 0u);
}

// The start-up's detection: FireWire first, Point Grey only on a bus
// without a supported AVT camera.
TEST_F(CameraListTest, StartupDetectionTakesPointGreyCamerasOnlyWithoutSupportedFireWireOnes) {
  // The last three fields are expected values. They can differ: a lone Guppy gives avt 0 but
  // detected 1, because DetectedCameraCount also includes unsupported cameras.
  struct Case {
    const char* name;
    std::string devices;
    int avt, pgr, detected;
  };
  const std::string firefly = CameraSection("flycapture2", "Firefly MV FMVU-03MTC", 0x20) +
                              CameraSection("flycapture2", "Firefly MV FMVU-03MTM", 0x21);
  const std::vector<Case> cases = {
      {"FireWire only", CameraSection("firegrab", kStingray, 1) + CameraSection("firegrab", kStingray, 2), 2, 0, 2},
      {"Point Grey only", firefly, 0, 2, 2},
      {"both: the FireWire cameras", CameraSection("firegrab", kPike032, 1) + firefly, 1, 0, 1},
      {"unsupported FireWire and Point Grey", CameraSection("firegrab", kGuppy, 1) + firefly, 0, 2, 2},
      {"unsupported FireWire alone keeps its node count", CameraSection("firegrab", kGuppy, 1), 0, 0, 1},
      {"nothing", "", 0, 0, 0},
  };
  // A Point Grey system found before: a new start-up forgets it.
  WriteDevices(firefly);
  g_CameraList.DetectPgrCameras();
  // The rows share one list without a reset, so their order matters: the second row leaves two
  // Point Grey cameras behind, and the third passes only if the start-up detection drops them in
  // favour of the Pike.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteDevices(c.devices);
    g_CameraList.DetectStartupCameras();
    EXPECT_EQ(g_CameraList.GetAvtCameraCount(), c.avt);
    EXPECT_EQ(g_CameraList.GetPgrCameraCount(), c.pgr);
    EXPECT_EQ(DetectedCameraCount, c.detected);
  }
}

// The fixture unsets the variable that names the device file, and this test writes none. Rate and
// packet size must then be 0, unlike the bus with only Guppies, which yields 10000 and 100000.
TEST_F(CameraListTest, NoDevicesFileMeansNoCamera) {
  g_CameraList.DetectAvtCameras();
  EXPECT_EQ(DetectedCameraCount, 0);
  EXPECT_EQ(g_CameraList.GetAvtCameraCount(), 0);
  EXPECT_EQ(g_CameraList.GetCommonFrameRate(), 0);
  EXPECT_EQ(g_CameraList.GetCommonPacketSize(), 0);
  g_CameraList.DetectPgrCameras();
  EXPECT_EQ(DetectedCameraCount, 0);
  EXPECT_EQ(g_CameraList.GetCommonFrameRate(), 0);
  g_CameraList.Detect(CameraFamily::None);
  EXPECT_EQ(g_CameraList.GetPgrCameraCount(), 0);
}

// The camera with connect=0 is on bus index 1 and still counts as detected, but its record is
// never filled. Its serial stays 0 and sorts before 0x30, and its busIndex reads 0, the unset
// value and not its place on the bus.
TEST_F(CameraListTest, UnconnectableCameraKeepsAnUnsetRecordSortedFirst) {
  WriteDevices(CameraSection("firegrab", kStingray, 0x30) + CameraSection("firegrab", kStingray, 0x20, 0, 2, "connect=0"));
  g_CameraList.DetectAvtCameras();
  EXPECT_EQ(DetectedCameraCount, 2);
  EXPECT_EQ(g_CameraList.GetStingrayCount(), 1);
  EXPECT_EQ(g_CameraList.GetAvtRecord(0).serial, 0u);
  EXPECT_EQ(g_CameraList.GetAvtRecord(0).busIndex, 0);
  EXPECT_EQ(g_CameraList.GetAvtRecord(1).serial, 0x30u);
  EXPECT_EQ(g_CameraList.GetAvtModelName(1), "");
  // One camera counted on card 0: the ceiling is not divided.
  EXPECT_EQ(g_CameraList.GetCommonFrameRate(), 80);
}

TEST_F(CameraListTest, MoreCamerasThanSlotsAreListedButCountedToTheSlots) {
  g_NumSourceSlots = 4;
  std::string text;
  // Serials fall from 100 to 95 as the bus index rises from 0 to 5, so the lowest serial belongs
  // to a camera beyond the four slots.
  for (uint32_t i = 0; i < 6; ++i) text += CameraSection("firegrab", kPike032, 100 - i, int(i));
  WriteDevices(text);
  g_CameraList.DetectAvtCameras();
  EXPECT_EQ(DetectedCameraCount, 4);
  EXPECT_EQ(g_CameraList.GetPikeF032CCount(), 6);
  // The sort covers all six cameras. Had the list been cut to four slots first, slot 0 would hold
  // serial 97 from bus index 3.
  EXPECT_EQ(g_CameraList.GetAvtRecord(0).serial, 95u);
  EXPECT_EQ(g_CameraList.GetAvtRecord(0).busIndex, 5);
}

TEST_F(CameraListTest, SerialSortIsAscendingUnsignedAndStable) {
  struct R {
    uint32_t serial;
    int busIndex;
  };
  // expectedBus lists the original positions in sorted order. Serials 3, 1, 2 give 1, 2, 0: the
  // lowest serial stood at position 1, the next at 2, the highest at 0.
  struct SortCase {
    std::vector<uint32_t> serials;
    std::vector<int> expectedBus;
  };
  const std::vector<SortCase> cases = {
      {{0x20, 0x10}, {1, 0}},
      {{3, 1, 2}, {1, 2, 0}},
      {{0xF0000000u, 5, 0x7FFFFFFF}, {1, 2, 0}},  // compared as unsigned
      {{7, 7, 1, 7}, {2, 0, 1, 3}},               // equal serials keep bus order
      {{1, 2, 3, 4}, {0, 1, 2, 3}},
      {{9}, {0}},
  };
  for (const SortCase& c : cases) {
    std::vector<R> records;
    // busIndex remembers where the record stood before the sort, which is what makes the order of
    // equal serials visible.
    for (size_t i = 0; i < c.serials.size(); ++i) records.push_back({c.serials[i], int(i)});
    CameraList::SortBySerial(records.data(), int(records.size()));
    std::vector<int> bus;
    for (const R& r : records) bus.push_back(r.busIndex);
    EXPECT_EQ(bus, c.expectedBus);
  }
}

// A rate falls to the nearest step at or below it: 99 becomes 80 and 199 becomes 180. Zero and
// negative values come back unchanged, and so do 250 and 10000, which is how a bus without a
// ceiling keeps its 10000.
TEST_F(CameraListTest, FrameRateLadder) {
  const std::vector<std::pair<int, int>> cases = {{0, 0},     {1, 1},     {4, 1},     {5, 5},     {26, 20},
                                                  {40, 40},   {66, 60},   {99, 80},   {100, 100}, {199, 180},
                                                  {200, 200}, {250, 250}, {10000, 10000}, {-3, -3}};
  for (auto [in, out] : cases) EXPECT_EQ(CameraList::RoundDownOnLadder(in), out) << in;
}

// The Chameleon is detected, named and sorted like the others but is no Firefly, so
// DetectedCameraCount is 3 while GetPgrCameraCount is 2. With the lowest serial it moves from bus
// index 2 to slot 0.
TEST_F(CameraListTest, PointGreyDetectionCountsFirefliesAndSortsBySerial) {
  WriteDevices(CameraSection("flycapture2", "Firefly MV FMVU-03MTM", 900) +
               CameraSection("flycapture2", "Firefly MV FMVU-03MTC", 300) +
               CameraSection("flycapture2", "Chameleon CMLN", 100));
  g_CameraList.Detect(CameraFamily::PointGrey);
  EXPECT_EQ(DetectedCameraCount, 3);
  EXPECT_EQ(g_CameraList.GetPgrCameraCount(), 2);
  EXPECT_EQ(g_CameraList.GetFireflyColorCount(), 1);
  EXPECT_EQ(g_CameraList.GetFireflyMonoCount(), 1);
  EXPECT_TRUE(g_CameraList.IsFireflyMono(0));
  EXPECT_TRUE(g_CameraList.IsFireflyColor(1));
  EXPECT_EQ(g_CameraList.GetPgrModelName(2), "Chameleon CMLN");
  EXPECT_EQ(g_CameraList.GetCommonFrameRate(), 50);
  EXPECT_EQ(g_CameraList.GetPgrRecord(0).serial, 100u);
  EXPECT_EQ(g_CameraList.GetPgrRecord(0).busIndex, 2);
  EXPECT_EQ(g_CameraList.GetPgrRecord(2).serial, 900u);
  EXPECT_EQ(g_CameraList.GetAvtCameraCount(), 0);
}

// The argument is an index into g_SourceConfigs, not a mode: index 1 picks the files entry, whose
// value 2 becomes the source mode. Index 2 is one past the end and is refused.
TEST_F(CameraListTest, SelectingAConfigurationSetsTheSourceMode) {
  g_SourceConfigs = {ZQM_VIDEO_SRC_CAMERAS, ZQM_VIDEO_SRC_FILES};
  EXPECT_TRUE(SelectSourceConfig(1));
  EXPECT_EQ(g_SourceMode.load(), 2);
  EXPECT_FALSE(SelectSourceConfig(2));
}

}  // namespace

}  // namespace camera_list_test
