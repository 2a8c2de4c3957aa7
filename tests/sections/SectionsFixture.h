// Real engines behind the settings persistence: source 0 at 640x480 and
// source 1 at 320x240, every value the sections carry set off its default,
// a snapshot of those values through the engines' getters, and the save and
// load of each form through files in the test's scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "app/ZorvLog.h"
#include "engine/SourceEngine.h"
#include "sections/SettingsPersistence.h"
#include "tracking/ZQM_VisualizStruct.h"
#include "video/AvtCamera.h"
#include "video/CameraList.h"
#include "video/PgrCamera.h"

namespace sectiontest {

// The messages the log hands to its subscribers.
class MessageCounter : public ZorvLogSubscriber {
 public:
  // Only the text is kept. It is copied into a std::string, so an entry outlives the call that
  // delivered it; the code, time and other arguments are dropped here.
  void OnLogMessage(int, const char*, unsigned, const platform::SystemTime&, const char* message, int, int) override {
    messages.push_back(message);
  }
  // Counts whole-string matches: a logged message that merely contains the text adds nothing, so a
  // test has to give the full wording.
  int Count(const std::string& text) const { return int(std::count(messages.begin(), messages.end(), text)); }
  // Grows until a test empties it. A table of cases sharing one counter clears it before each
  // case, or the counts of earlier cases would add up.
  std::vector<std::string> messages;
};


// Binary and Text pass through one file for both sources; Block stays in memory as one stream per
// source.
enum class Form { Binary, Text, Block };
// Also used as the suffix of parameterised test names, so a name here may hold only letters,
// digits and underscores.
inline const char* FormName(Form f) { return f == Form::Binary ? "binary" : f == Form::Text ? "text" : "block"; }

using Snapshot = std::map<std::string, std::string>;

// Gives each test a folder of its own, so tests run side by side do not overwrite each other's
// files. Parameterised names contain slashes, which become folder levels:
// /tmp/Forms/RoundTrip.EveryValueComesBackButTheFormsKnownLosses/binary.
inline std::string ScratchFolder() {
  const char* home = std::getenv("MORVEXA_TEST_SCRATCH");
  // Null when no test is running; the folder is then named t.x.
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string folder = std::string(home ? home : "/tmp") + "/" + (info ? info->test_suite_name() : "t") + "." +
                             (info ? info->name() : "x");
  // Creates missing parent levels too and accepts a folder that already exists, so this can run
  // again on each use of a path.
  std::filesystem::create_directories(folder);
  return folder;
}

// Takes the getter as a member pointer, so one helper serves the colours that have no index.
// std::to_string promotes the bytes to int and prints 10,20,30 rather than characters.
inline std::string Rgb(const SourceEngine& e, void (SourceEngine::*get)(uint8_t&, uint8_t&, uint8_t&) const) {
  uint8_t r, g, b;
  (e.*get)(r, g, b);
  return std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b);
}
// The same for the LED and marker colours, whose getters take the index first.
inline std::string Rgb(const SourceEngine& e, int i,
                       void (SourceEngine::*get)(int32_t, uint8_t&, uint8_t&, uint8_t&) const) {
  uint8_t r, g, b;
  (e.*get)(i, r, g, b);
  return std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b);
}
template <typename T>
std::string Str(T v) {
  // Default stream formatting: bools become 0 or 1, and floating values keep six significant
  // digits, so a smaller difference does not show in a comparison. A uint8_t would print as a
  // character, which is why callers cast such values to int.
  std::ostringstream o;
  o << v;
  return o.str();
}
inline std::string Ends(const CalibBarEnds& e) {
  return Str(e.x1) + "," + Str(e.y1) + "," + Str(e.x2) + "," + Str(e.y2);
}

// Every value the sections of this room carry for one source.
inline Snapshot TakeSnapshot(const SourceEngine& e) {
  Snapshot s;
  // A name used twice would silently overwrite the earlier value, so names must be unique.
  // RoundTrip looks some of them up by their exact text to adjust what it expects; renaming one
  // here means renaming it there.
  auto put = [&](const std::string& k, const std::string& v) { s[k] = v; };
  put("camera rate", Str(e.GetCameraFrameRate()));
  put("compression", Str(e.GetCompression()));
  put("mjpeg quality", Str(e.GetMjpegQuality()));
  put("mpeg quality", Str(e.GetMpegQuality()));
  put("output avi", Str(e.GetOutputAvi()));
  put("output dvt", Str(e.GetOutputDvt()));
  put("timecode visible", Str(e.GetTimecodeVisible()));
  put("timecode location", Str(e.GetTimecodeLocation()));
  put("timecode format", Str(e.GetTimecodeFormat()));
  put("timecode colour", Rgb(e, &SourceEngine::GetTimecodeColor));
  put("frame number visible", Str(e.GetFrameNumberVisible()));
  put("filename visible", Str(e.GetFilenameVisible()));
  put("filename location", Str(e.GetFilenameLocation()));
  put("filename colour", Rgb(e, &SourceEngine::GetFilenameColor));
  put("sending coords", Str(e.GetSendingCoords()));
  put("single animal", Str(e.GetSingleAnimal()));
  put("single animal markers", Str(e.GetSingleAnimalMarkers()));
  put("speed window", Str(e.GetSpeedWindowSize()));
  put("sync pulse", Str(e.GetOutputSyncPulse()));
  put("sync interval", Str(e.GetSyncPulseFrameInterval()));
  put("record level", Str(e.GetOutputRecordLevel()));
  put("file brightness", Str(e.GetFileBrightness()));
  put("file contrast", Str(e.GetFileContrast()));
  put("jitter", Str(e.GetUseJitterDetection()));
  put("body type", Str(e.GetObjectBackgroundType()));
  put("body threshold", Str(e.GetBodyThreshold()));
  put("contour treatment", Str(e.GetContourTreatment()));
  put("body detail", Str(e.GetBodyDetailFilter()));
  put("close contour", Str(e.GetBodyCloseContourLevel()));
  put("body min area", Str(e.GetBodyMinArea()));
  put("body max area", Str(e.GetBodyMaxArea()));
  put("motion measure", Str(e.GetMotionMeasure()));
  put("use background", Str(e.GetUseBackground()));
  put("body track colour", Rgb(e, &SourceEngine::GetBodyTrackColor));
  put("body cog colour", Rgb(e, &SourceEngine::GetBodyCentGravColor));
  put("body contour colour", Rgb(e, &SourceEngine::GetBodyContourColor));
  put("body fill colour", Rgb(e, &SourceEngine::GetBodyContourFillColor));
  put("body cog mmf", Str(e.GetSendBodyCentGravToMmf()));
  put("motion mmf", Str(e.GetSendMotionMeasureToMmf()));
  put("led auto", Str(e.GetUseAutoColorsLed()));
  put("led detail", Str(e.GetUseDetailFilterLed()));
  put("led min area", Str(e.GetLedMinArea()));
  put("led max area", Str(e.GetLedMaxArea()));
  for (int i = 0; i < 3; ++i) {
    // The index is part of the name, as in "led 0 threshold", so a mismatch tells which LED it
    // belongs to.
    const std::string l = "led " + Str(i) + " ";
    put(l + "threshold", Str(e.GetLedThreshold(i)));
    put(l + "active", Str(e.GetLedActive(i)));
    put(l + "target", Rgb(e, i, &SourceEngine::GetLedTargetColor));
    put(l + "track", Rgb(e, i, &SourceEngine::GetLedTrackColor));
    put(l + "cog", Rgb(e, i, &SourceEngine::GetLedCentGravColor));
    put(l + "contour", Rgb(e, i, &SourceEngine::GetLedContourColor));
    put(l + "fill", Rgb(e, i, &SourceEngine::GetLedContourFillColor));
    put(l + "averaged", Str(e.GetLedSelectedForAverageCentGrav(i)));
    put(l + "mmf", Str(e.GetLedCentGravToMmf(i)));
  }
  put("marker auto", Str(e.GetUseAutoColorsMarkers()));
  put("marker detail", Str(e.GetMarkersDetailFilterLevel()));
  put("marker min area", Str(e.GetMarkersMinArea()));
  put("marker max area", Str(e.GetMarkersMaxArea()));
  for (int i = 0; i < 12; ++i) {
    const std::string m = "marker " + Str(i) + " ";
    put(m + "active", Str(e.GetMarkerActive(i)));
    put(m + "target", Rgb(e, i, &SourceEngine::GetMarkerTargetColor));
    put(m + "threshold", Str(e.GetMarkerThreshold(i)));
    put(m + "track", Rgb(e, i, &SourceEngine::GetMarkerTrackColor));
    put(m + "cog", Rgb(e, i, &SourceEngine::GetMarkerCentGravColor));
    put(m + "contour", Rgb(e, i, &SourceEngine::GetMarkerContourColor));
    put(m + "fill", Rgb(e, i, &SourceEngine::GetMarkerContourFillColor));
    put(m + "sensitivity", Str(e.GetMarkerSensitivityThreshold(i)));
    put(m + "hue", Str(e.GetMarkerHueThreshold(i)));
    // Without the cast an 8-bit value would be streamed as a character: 120 would appear as x.
    put(m + "dh", Str(int(e.GetMarkerDeltaHueThreshold(i))));
    put(m + "s", Str(int(e.GetMarkerSaturationThreshold(i))));
    put(m + "ds", Str(int(e.GetMarkerDeltaSaturationThreshold(i))));
    put(m + "v", Str(int(e.GetMarkerValueThreshold(i))));
    put(m + "dv", Str(int(e.GetMarkerDeltaValueThreshold(i))));
    put(m + "averaged", Str(e.GetMarkerSelectedForAverageCentGrav(i)));
    put(m + "mmf", Str(e.GetMarkerCentGravToMmf(i)));
  }
  put("use calib", Str(e.GetUseCalib()));
  put("calib units", Str(e.GetCalibUnits()));
  put("calib type", Str(e.GetCalibType()));
  // This getter fills an array instead of three references, so Rgb cannot take it.
  uint8_t bar[3];
  e.GetCalibrationBarColor(bar);
  put("bar colour", Str(int(bar[0])) + "," + Str(int(bar[1])) + "," + Str(int(bar[2])));
  put("one bar", Ends(e.GetOneBarEnds()));
  put("one bar length", Str(e.GetOneBarNumUnits()));
  put("horiz bar", Ends(e.GetTwoBarHorizEnds()));
  put("horiz length", Str(e.GetTwoBarNumHorizUnits()));
  put("vert bar", Ends(e.GetTwoBarVertEnds()));
  put("vert length", Str(e.GetTwoBarNumVertUnits()));
  put("show track", Str(e.GetShowTrackAny()));
  put("whole track", Str(e.GetShowWholeTrack()));
  put("track points", Str(e.GetTrackPointsToShow()));
  put("show cog", Str(e.GetShowCentGrav()));
  put("cog shape", Str(e.GetCentGravShape()));
  put("cog size", Str(e.GetCentGravSize()));
  put("show average", Str(e.GetShowAverageCentGrav()));
  put("average colour", Rgb(e, &SourceEngine::GetAverageCentGravColor));
  put("show window", Str(e.GetShowTrackingWindow()));
  put("window colour", Rgb(e, &SourceEngine::GetTrackingWindowColor));
  put("show contour", Str(e.GetShowContour()));
  put("fill contour", Str(e.GetFillContour()));
  put("fill all", Str(e.GetFillAllContours()));
  put("fill all colour", Rgb(e, &SourceEngine::GetFillAllContoursColor));
  // These values live in a global table, not in the engine. MakeEngines resets the table, so a
  // snapshot meant as the expected state must be taken before the engines are made anew.
  const ZQM_VisualizStruct& row = g_VisualizStruct[e.GetSourceIndex()];
  put("row connections", Str(row.showConnections));
  put("row arena transparency", Str(row.arenaTransparency));
  put("row contour transparency", Str(row.contourTransparency));
  put("row track transparency", Str(row.trackTransparency));
  return s;
}

// Sets every value off its default; `k` makes the two sources differ.
inline void SetOffDefault(SourceEngine& e, int k) {
  // Held until the function returns, so the whole set of values changes under one lock.
  platform::CSLock lock(e.Lock());
  e.SetCameraFrameRate(25);
  e.SetMjpegQuality(70);  // one value for all sources, as the MPEG quality
  e.SetMpegQuality(5);
  e.SetOutputAvi(false);
  e.SetOutputDvt(true);
  e.SetTimecodeVisible(true);
  // Both sources get the same corners, but RoundTrip expects source 1, with its narrow frame, to
  // come back with 1 here and 4 for the filename.
  e.SetTimecodeLocation(3);
  e.SetTimecodeFormat(2);
  e.SetTimecodeColor(10, 20, 30);
  e.SetFrameNumberVisible(true);
  e.SetFilenameVisible(true);
  e.SetFilenameLocation(2);
  e.SetFilenameColor(40, 50, 60);
  e.SetSendingCoords(2);
  e.SetSingleAnimal(false);
  e.SetSingleAnimalMarkers(false);
  e.SetSpeedWindowSize(0.5);
  e.SetOutputSyncPulse(true);
  // Adding k gives 7 for source 0 and 8 for source 1, so a value loaded into the wrong source is
  // noticed.
  e.SetSyncPulseFrameInterval(7 + k);
  e.SetOutputRecordLevel(true);
  // Fractions on purpose of the comparison: RoundTrip expects 1.25 and 1.5 back from text, but 1
  // for both from the other two forms. Both are exact in a float, so they print without rounding.
  e.SetFileBrightness(1.25f);
  e.SetFileContrast(1.5f);
  e.SetUseJitterDetection(true);
  e.SetObjectBackgroundType(1);
  e.SetBodyThreshold(77 + k);
  e.SetContourTreatment(3);
  e.SetBodyDetailFilter(4);
  // Above 1 so that the forms differ: text brings back 5, while binary and block reduce it to a
  // flag and give 1.
  e.SetBodyCloseContourLevel(5);
  e.SetBodyMinArea(33 + k);
  e.SetBodyMaxArea(4444 + k);
  e.SetMotionMeasure(true);
  e.SetUseBackground(true);
  e.SetBodyTrackColor(11, 12, 13);
  e.SetBodyCentGravColor(14, 15, 16);
  e.SetBodyContourColor(17, 18, 19);
  e.SetBodyContourFillColor(20, 21, 22);
  // The MMF flags are the first source's only.
  e.SetSendBodyCentGravToMmf(k == 0);
  e.SetSendMotionMeasureToMmf(k == 0);
  e.SetUseAutoColorsLed(true);
  e.SetUseDetailFilterLed(true);
  e.SetLedMinArea(6 + k);
  e.SetLedMaxArea(600 + k);
  // One threshold for all three LEDs, because separate ones do not survive the text form: 10, 20
  // and 30 come back as 10 for each.
  e.SetAllLedThresholds(99 + k);
  for (int i = 0; i < 3; ++i) {
    // Runs from 30 to 51 over LEDs and sources. The setters below put it in different channels, so
    // swapped channels or swapped colour kinds change the snapshot.
    const uint8_t c = uint8_t(30 + 10 * i + k);
    e.SetLedActive(i, i != 1);
    e.SetLedTargetColor(i, c, 2, 3);
    e.SetLedTrackColor(i, 4, c, 6);
    e.SetLedCentGravColor(i, 7, 8, c);
    e.SetLedContourColor(i, c, c, 9);
    e.SetLedContourFillColor(i, 9, c, c);
    e.SetLedSelectedForAverageCentGrav(i, i != 2);
    // True for LED 1 of source 0 alone, in keeping with the rule that these flags belong to the
    // first source.
    e.SetLedCentGravToMmf(i, k == 0 && i == 1);
  }
  e.SetUseAutoColorsMarkers(true);
  e.SetMarkersDetailFilterLevel(3);
  e.SetMarkersMinArea(8 + k);
  e.SetMarkersMaxArea(800 + k);
  for (int i = 0; i < 12; ++i) {
    // At most 100 + 55 + 1 = 156, so the cast to a byte loses nothing.
    const uint8_t c = uint8_t(100 + 5 * i + k);
    // Markers 0, 3, 6 and 9 are active; the averaged flags go to the even ones and the MMF flags
    // to 1, 5 and 9. The differing patterns expose one flag array read in place of another.
    e.SetMarkerActive(i, i % 3 == 0);
    e.SetMarkerTargetColor(i, c, 1, 2);
    e.SetMarkerThreshold(i, 40 + i);
    e.SetMarkerTrackColor(i, 3, c, 4);
    e.SetMarkerCentGravColor(i, 5, 6, c);
    e.SetMarkerContourColor(i, c, 7, c);
    e.SetMarkerContourFillColor(i, 8, c, 9);
    e.SetMarkerSensitivityThreshold(i, 60 + i);
    // Above 255, so a hue cut to one byte would show: 300 would come back as 44.
    e.SetMarkerHueThreshold(i, uint16_t(300 + i));
    e.SetMarkerDeltaHueThreshold(i, uint8_t(11 + i));
    e.SetMarkerSaturationThreshold(i, uint8_t(120 + i));
    e.SetMarkerDeltaSaturationThreshold(i, uint8_t(13 + i));
    e.SetMarkerValueThreshold(i, uint8_t(140 + i));
    e.SetMarkerDeltaValueThreshold(i, uint8_t(15 + i));
    e.SetMarkerSelectedForAverageCentGrav(i, i % 2 == 0);
    e.SetMarkerCentGravToMmf(i, k == 0 && i % 4 == 1);
  }
  e.SetUseCalib(true);
  e.SetCalibUnits(1);
  e.SetCalibType(1);
  e.SetCalibrationBarColor(200, 100, 50);
  // The bar coordinates stay inside 320x240, so the same ends fit the frames of both sources.
  e.SetOneBarEnds({1, 2, 300, 4});
  // Three decimals, to show the rounding of the text form: RoundTrip expects 12.35 from text and
  // 12.345 from the others.
  e.SetOneBarNumUnits(12.345);
  e.SetTwoBarHorizEnds({5, 6, 250, 6});
  e.SetTwoBarNumHorizUnits(20.5);
  e.SetTwoBarVertEnds({7, 8, 7, 200});
  e.SetTwoBarNumVertUnits(30.25);
  e.SetShowTrack(true);
  e.SetShowWholeTrack(true);
  e.SetTrackPointsToShow(123 + k);
  e.SetShowCentGrav(true);
  e.SetCentGravShape(3);
  e.SetCentGravSize(9);
  e.SetShowAverageCentGrav(true);
  e.SetAverageCentGravColor(31, 32, 33);
  e.SetShowTrackingWindow(true);
  e.SetTrackingWindowColor(34, 35, 36);
  e.SetShowContour(true);
  e.SetFillContour(true);
  e.SetFillAllContours(true);
  e.SetSavedFillAllContours(true);
  e.SetFillAllContoursColor(37, 38, 39);
  // Kept in the global table, so this function has to run after MakeEngines, which sets the rows
  // back to their defaults.
  g_VisualizStruct[e.GetSourceIndex()].showConnections = true;
}

inline void SetSharedOffDefault() {
  // All rows get the same three values, which differ from each other so that a mix-up shows. Like
  // the connections flag, they are lost at the next MakeEngines.
  for (ZQM_VisualizStruct& row : g_VisualizStruct) {
    row.arenaTransparency = 0.25f;
    row.contourTransparency = 0.75f;
    row.trackTransparency = 0.5f;
  }
}

class SectionsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("MORVEXA_DEVICES");
    // The list is global and would otherwise carry cameras from one test to the next; it is
    // renewed before the persistence object receives it.
    g_CameraList = CameraList();
    for (ZQM_VisualizStruct& row : g_VisualizStruct) row.SetDefaults();
    // Must exist before MakeEngines, which registers the engines in its target.
    settings = std::make_unique<SettingsPersistence>(g_CameraList);
    MakeEngines();
  }
  void TearDown() override {
    // An entry is null if SetUp stopped before making that engine.
    for (auto& e : engines)
      if (e) e->Release();
    for (ZQM_VisualizStruct& row : g_VisualizStruct) row.SetDefaults();
  }

  // Fresh engines (the old ones released first: they share the slots).
  void MakeEngines() {
    // Both are released before either new one is initialised. Assigning a new engine below would
    // destroy the old one only after the new one is constructed, too late to free its slot.
    for (auto& e : engines)
      if (e) e->Release();
    // Clears what the last load or test left, so values found in the rows after a load do not stem
    // from before it.
    for (ZQM_VisualizStruct& row : g_VisualizStruct) row.SetDefaults();
    const int sizes[2][2] = {{640, 480}, {320, 240}};
    for (int s = 0; s < 2; ++s) {
      engines[s] = std::make_unique<SourceEngine>();
      // A failed assertion leaves only this function. Called from SetUp it also keeps the test
      // body from running; called from a test body, the test goes on.
      ASSERT_TRUE(engines[s]->Init(s, 1, sizes[s][0], sizes[s][1]));
      SourceSettingsTarget::Slot slot;
      slot.engine = engines[s].get();
      // The type and camera pointers are read at this point, so a test that changes sourceTypes,
      // avt or pgr must call MakeEngines afterwards for the change to count.
      slot.sourceType = sourceTypes[s];
      slot.avt = avt[s];
      slot.pgr = pgr[s];
      // Points into the fixture, not the engine: stored camera settings outlast MakeEngines within
      // a test.
      slot.avtStored = &avtStored[s];
      slot.pgrStored = &pgrStored[s];
      settings->target.SetSlot(s, slot);
    }
    settings->target.SetConfiguredSourceCount(2);
  }

  std::string Path(Form f) const {
    // Going through ScratchFolder also makes sure the folder exists before a saver opens the file.
    return ScratchFolder() + (f == Form::Binary ? "/s.tvst" : f == Form::Text ? "/s.txt" : "/s.blocks");
  }

  // Saves every source in the form; the block form keeps one stream per source.
  void Save(Form f) {
    switch (f) {
      case Form::Binary: ASSERT_EQ(settings->binarySaver.Save(Path(f)), SettingsError::Ok); break;
      case Form::Text: ASSERT_EQ(settings->textSaver.Save(Path(f)), SettingsError::Ok); break;
      case Form::Block:
        for (int s = 0; s < 2; ++s) {
          // Starts false, so the assertion passes only if the writer reports success.
          bool ok = false;
          streams[s] = settings->blockSaver.WriteRecordingStream(s, &ok);
          ASSERT_TRUE(ok);
        }
        break;
    }
  }

  void Load(Form f) {
    switch (f) {
      case Form::Binary: ASSERT_EQ(settings->binaryLoader.Load(Path(f)).error, SettingsError::Ok); break;
      case Form::Text: ASSERT_EQ(settings->textLoader.Load(Path(f)), SettingsError::Ok); break;
      case Form::Block:
        for (int s = 0; s < 2; ++s) {
          // A new set for each source, so blocks read for source 0 are not applied to source 1.
          // The streams come from an earlier Save in this form, and MakeEngines leaves them alone.
          SettingsBlockSet set;
          ASSERT_EQ(set.ReadAll(streams[s]).error, SettingsError::Ok);
          ASSERT_EQ(settings->blockLoader.Apply(s, set), 0);
        }
        break;
    }
  }

  // The reference is good only until the next MakeEngines, which destroys the engine; call E again
  // after it.
  SourceEngine& E(int s) { return *engines[s]; }

  std::unique_ptr<SettingsPersistence> settings;
  std::unique_ptr<SourceEngine> engines[2];
  // 0 is a file source; the tests use 1 for a live camera, whose frame rate is held to the
  // configured maximum.
  int sourceTypes[2] = {0, 0};
  AvtCamera* avt[2] = {};
  PgrCamera* pgr[2] = {};
  AvtCameraSettings avtStored[2];
  PgrCameraSettings pgrStored[2];
  std::vector<uint8_t> streams[2];
};

inline std::string ReadFile(const std::string& path) {
  // Binary mode keeps bytes and line ends as stored, so offsets into the string match offsets in
  // the file. A file that cannot be opened gives an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
inline void WriteFile(const std::string& path, const std::string& text) {
  // Replaces the whole file and writes the string's full length, zero bytes included. The
  // temporary stream closes at the end of the statement, so a loader can open the file right
  // after.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace sectiontest
