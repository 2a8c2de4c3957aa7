// The event sections in the three forms against real engines and the
// simulated NI-DAQmx system: tracking events of every target, per-source and global
// combinations naming later ones and other sources, input events and the
// common setting; then the layouts, the older records and the line rules.
#include <cmath>
#include <numbers>

#include "SectionsFixture.h"
#include "arena/ZQM_Arena.h"
#include "events/ZQM_EventGlobal.h"
#include "platform/ByteCodec.h"
#include "settings/SettingsIndex.h"
#include "support/SimDigitalLines.h"
#include "sync/DaqmxDigitalDevice.h"
#include "calib3d/CMrkConnect.h"

namespace sectiontest {
namespace {

class EventSections : public SectionsFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(GetDaqmxDigitalDevice().OpenWithMixedLines());
    SectionsFixture::SetUp();
    ClearGlobals();
  }
  void TearDown() override {
    ClearGlobals();
    SectionsFixture::TearDown();
    GetDaqmxDigitalDevice().Close();
  }
  testsupport::SimDigitalLines lines_;
  static void ClearGlobals() {
    GetEventRegistry().DeleteAllGlobalCombinationEvents();
    GetEventRegistry().DeleteAllInputEvents();
    GetEventGlobal().computeEventsWhenArmed = false;
  }
  // Fresh engines and empty global lists, as a load starts from. The last
  // engine to go closes the device; it is opened again.
  void Fresh() {
    MakeEngines();
    ClearGlobals();
    ASSERT_TRUE(GetDaqmxDigitalDevice().OpenWithMixedLines());
  }

  // Arenas with three zones on source 0 and one on source 1, a sequence on
  // source 0, events of targets 0..5 on source 0 and two on source 1, and
  // combinations that name later ones and other sources.
  void BuildEvents() {
    for (int s = 0; s < 2; ++s) {
      SourceEngine& e = E(s);
      e.CreateArena();
      e.AddArenaRectangle(150, 110, 140, 100, 0, kShapeUnion);
      e.GetArena()->RebuildArea();
      for (int z = 0; z < (s == 0 ? 3 : 1); ++z) {
        auto zone = std::make_unique<ZQM_BasicZOI>(s);
        zone->zoneNumber = z;
        e.GetArena()->AddZone(std::move(zone));
        e.AddZoneRectangle(z, 50.0f + 60 * z, 60, 20, 20, 0, kShapeUnion);
        e.GetArena()->Zone(z)->RebuildArea();
      }
      e.ResizeEventZoneTables();
    }
    SourceEngine& e = E(0);
    e.AddZoneSequence();
    e.AddZoneSequence();
    e.SetZoneSeqIndex(1, 4);
    for (int t = 0; t <= 5; ++t) {
      e.AddTrackEvent();
      ZQM_TrackEvent& ev = *e.GetTrackEvent(t);
      ev.target = t;
      ev.condition = t % 4;
      ev.timeThreshold = 3 + t;
      ev.activeLed = t % 3;
      ev.activeMarker = 11 - t;
      ev.ledVectorPoints[0] = 1;
      ev.markerVectorPoints[1] = 7;
      ev.useAveragedCentGrav = t % 2;
      ev.signalType = t % 3;
      ev.pulseDuration = 0.25 * (t + 1);
      ev.angleTolerance = 10.0 * std::numbers::pi / 180.0;
    }
    e.SetEventName(0, "A/B");
    e.GetTrackEvent(0)->targetIndex = 2;     // zone 2
    e.GetTrackEvent(1)->targetIndex = 4;     // the sequence numbered 4, the second
    e.GetTrackEvent(2)->threshold = 12.5;    // pixels per second
    e.GetTrackEvent(3)->threshold = 0.7854;  // 45 degrees
    e.GetTrackEvent(4)->threshold = -1.5708;
    ZQM_TrackEvent& toZone = *e.GetTrackEvent(5);
    toZone.ledHeadType = toZone.markerHeadType = 1;
    toZone.ledHeadZone = toZone.markerHeadZone = 1;
    toZone.ledHeadCorrection = toZone.markerHeadCorrection = 12.5f;
    toZone.ledHeadPoints[3] = 0;
    toZone.ledHeadPoints[2] = 2;
    toZone.markerHeadPoints[0] = 3;
    toZone.markerHeadPoints[1] = 4;
    e.SetEventBitNumber(0, 2);
    e.SetEventBitNumber(3, 9);
    E(1).AddTrackEvent();
    E(1).AddTrackEvent();
    E(1).SetEventIndex(1, 7);
    for (int i = 0; i < 2; ++i) E(1).GetTrackEvent(i)->angleTolerance = 5.0 * std::numbers::pi / 180.0;

    ZQM_EventRegistry& reg = GetEventRegistry();
    for (int i = 0; i < 3; ++i) e.AddCombinationEvent();
    e.GetSourceEvents().GetCombinationEvent(0)->operation = kCombAnd;
    ASSERT_TRUE(reg.SetCombinationOperand(0, 0, 0, 0, 0));   // event 0 of source 0
    ASSERT_TRUE(reg.SetCombinationOperand(0, 0, 1, 7, 1));   // event numbered 7 of source 1
    e.GetSourceEvents().GetCombinationEvent(1)->operation = kCombOr;
    ASSERT_TRUE(reg.SetCombinationOperand(0, 1, 0, 2, -1));  // the later combination
    ASSERT_TRUE(reg.SetCombinationOperand(0, 1, 1, 2, 0));
    e.GetSourceEvents().GetCombinationEvent(2)->operation = kCombNot;
    ASSERT_TRUE(reg.SetCombinationOperand(0, 2, 0, 5, 0));
    e.GetSourceEvents().GetCombinationEvent(2)->bitNumber = 6;
    ZQM_EventComb* g0 = reg.AddGlobalCombinationEvent();
    ZQM_EventComb* g1 = reg.AddGlobalCombinationEvent();
    g0->operation = kCombAnd;
    g1->operation = kCombXor;
    g1->name = "Global/two";
    ASSERT_TRUE(reg.SetCombinationOperand(-1, 0, 0, 3, 0));
    ASSERT_TRUE(reg.SetCombinationOperand(-1, 0, 1, 1, -1));  // the later global one
    ASSERT_TRUE(reg.SetCombinationOperand(-1, 1, 0, 0, 1));
    ZQM_InputEvent* in = reg.AddInputEvent();
    in->bitNumber = 14;
    in->name = "Lever";
    reg.AddInputEvent()->bitNumber = 16;
    GetEventGlobal().computeEventsWhenArmed = true;
  }
};

std::string Describe(const ZQM_TrackEvent& e) {
  char buf[600];
  std::snprintf(buf, sizeof buf,
                "#%d %s %s c%06x a%d t%d i%d th%.4f tol%.4f tt%d cond%d avg%d led%d mrk%d v%d,%d/%d,%d "
                "hd%d,%d,%d,%.1f p%d,%d,%d,%d/%d,%d,%d,%d line%d sig%d pulse%.3f",
                e.number, e.name.toStdString().c_str(), e.shortName.toStdString().c_str(), e.color, e.animation,
                e.target, e.target <= 1 ? e.targetIndex : 0, e.target >= 2 && e.target <= 4 ? e.threshold : 0.0,
                e.angleTolerance, e.timeThreshold, e.condition, e.useAveragedCentGrav, e.activeLed, e.activeMarker,
                e.ledVectorPoints[0], e.ledVectorPoints[1], e.markerVectorPoints[0], e.markerVectorPoints[1],
                e.ledHeadType, e.markerHeadType, e.ledHeadZone, e.ledHeadCorrection, e.ledHeadPoints[0],
                e.ledHeadPoints[1], e.ledHeadPoints[2], e.ledHeadPoints[3], e.markerHeadPoints[0],
                e.markerHeadPoints[1], e.markerHeadPoints[2], e.markerHeadPoints[3], e.bitNumber, e.signalType,
                e.pulseDuration);
  return buf;
}

std::string Describe(const ZQM_EventComb& c) {
  return std::to_string(c.number) + " " + c.name.toStdString() + " op" + std::to_string(c.operation) + " (" +
         std::to_string(c.ev1N) + "," + std::to_string(c.ev1ViewN) + ")" + (c.firstOperand ? "+" : "-") + " (" +
         std::to_string(c.ev2N) + "," + std::to_string(c.ev2ViewN) + ")" + (c.secondOperand ? "+" : "-") +
         " line" + std::to_string(c.bitNumber);
}

std::vector<std::string> Everything(SourceEngine& e0, SourceEngine& e1) {
  std::vector<std::string> out;
  for (SourceEngine* e : {&e0, &e1}) {
    for (int i = 0; i < e->GetTrackEventCount(); ++i) out.push_back(Describe(*e->GetTrackEvent(i)));
    for (int i = 0; i < e->GetSourceEvents().GetCombinationEventCount(); ++i)
      out.push_back(Describe(*e->GetSourceEvents().GetCombinationEvent(i)));
  }
  for (const auto& g : GetEventRegistry().GlobalCombinations()) out.push_back("global " + Describe(*g));
  return out;
}

}  // namespace

TEST_F(EventSections, EventsAndCombinationsComeBackInEveryForm) {
  for (Form form : {Form::Binary, Form::Text, Form::Block}) {
    Fresh();
    BuildEvents();
    const std::vector<std::string> before = Everything(E(0), E(1));
    Save(form);
    Fresh();
    Load(form);
    const std::vector<std::string> after = Everything(E(0), E(1));
    ASSERT_EQ(after.size(), before.size()) << FormName(form);
    for (size_t i = 0; i < before.size(); ++i) {
      // Text loads keep the short name the list gives a global combination.
      EXPECT_EQ(after[i], before[i]) << FormName(form) << " item " << i;
    }
    EXPECT_TRUE(GetEventGlobal().computeEventsWhenArmed) << FormName(form);
    ASSERT_EQ(GetEventRegistry().GetInputEventCount(), 2) << FormName(form);
    EXPECT_EQ(GetEventRegistry().GetInputEvent(0)->bitNumber, 14) << FormName(form);
    EXPECT_EQ(GetEventRegistry().GetInputEvent(1)->shortName, QStringLiteral("IE2")) << FormName(form);
    EXPECT_EQ(GetEventRegistry().GetInputEvent(0)->name, QStringLiteral("Lever")) << FormName(form);
    // The lines the events hold are taken on the device.
    EXPECT_EQ(GetDaqmxDigitalDevice().GetLineEntry(2).assigned, 1) << FormName(form);
    EXPECT_EQ(GetDaqmxDigitalDevice().GetLineEntry(6).assigned, 1) << FormName(form);
  }
}

TEST_F(EventSections, ThePartsCasesInOneTable) {
  BuildEvents();
  Save(Form::Text);
  const std::string text = ReadFile(Path(Form::Text));
  // Target 5: 29 value lines; 0.7854 rad as whole degrees.
  const size_t at = text.find("//Event EV1.6 index");
  ASSERT_NE(at, std::string::npos);
  const size_t head = text.rfind("ZQM_1083", at);
  const size_t end = text.find("ZQM_", at);
  const std::string section = text.substr(head, end - head);
  EXPECT_EQ(std::count(section.begin(), section.end(), '\n'), 30) << section;
  EXPECT_NE(text.find("45.000000\t//Event EV1.4 angle threshold\n"), std::string::npos);
  EXPECT_NE(text.find("-90.000000\t//Event EV1.5 angle threshold\n"), std::string::npos);
  EXPECT_NE(text.find("12.5\t//Event EV1.6 Head direction zone - correction angle\n"), std::string::npos);

  // Binary: line 12 is kept without a table entry; line 3 with no device
  // ready comes back as none; line 5 of a global combination likewise.
  E(0).GetTrackEvent(0)->bitNumber = 12;
  E(0).GetTrackEvent(3)->bitNumber = 3;
  GetEventRegistry().GetGlobalCombinationEvent(0)->bitNumber = 5;
  Save(Form::Binary);
  Fresh();
  GetDaqmxDigitalDevice().Close();
  Load(Form::Binary);
  EXPECT_EQ(E(0).GetEventBitNumber(0), 12);
  EXPECT_EQ(E(0).GetEventBitNumber(3), -1);
  EXPECT_EQ(GetEventRegistry().GetGlobalCombinationEvent(0)->bitNumber, -1);
  EXPECT_EQ(GetEventRegistry().GetInputEvent(0)->bitNumber, -1);
  // The text form keeps line 5, not assigned.
  Fresh();
  BuildEvents();
  GetEventRegistry().GetGlobalCombinationEvent(0)->bitNumber = 5;
  Save(Form::Text);
  Fresh();
  GetDaqmxDigitalDevice().Close();
  Load(Form::Text);
  EXPECT_EQ(GetEventRegistry().GetGlobalCombinationEvent(0)->bitNumber, 5);
  EXPECT_EQ(GetDaqmxDigitalDevice().GetLineEntry(5).assigned, 0);
  ASSERT_TRUE(GetDaqmxDigitalDevice().OpenWithMixedLines());

  // An angle tolerance of 0 reads as one degree.
  Fresh();
  BuildEvents();
  E(0).GetTrackEvent(3)->angleTolerance = 0;
  Save(Form::Block);
  Fresh();
  Load(Form::Block);
  EXPECT_NEAR(E(0).GetTrackEvent(3)->angleTolerance, std::numbers::pi / 180.0, 1e-6);
  EXPECT_NEAR(E(0).GetTrackEvent(3)->threshold, 45.0 * 3.1415927410125732 / 180.0, 1e-12);
}

TEST_F(EventSections, OlderRecordsAndHostileOnes) {
  // A 1031 text event of target 4 has no threshold line, and 2.5 s at 30 fps
  // is 75 frames; a 1078 one keeps frames. Written after a view info of
  // this program that announces an arena.
  BuildEvents();
  E(0).DeleteAllTrackAndAnalysisEvents();
  E(0).DeleteAllCombinationEvents();
  E(1).DeleteAllTrackAndAnalysisEvents();
  GetEventRegistry().DeleteAllGlobalCombinationEvents();
  Save(Form::Text);
  std::string text = ReadFile(Path(Form::Text));
  const size_t second = text.find("ZQM_1004", text.find("ZQM_1004") + 4);
  ASSERT_NE(second, std::string::npos);
  const std::string old1031 =
      "ZQM_1031\t//old\n3\t//i\nOld event\t//n\n1\t2\t3\t//c\n1\t//a\n4\t//target\n20\t//tol\n2.5\t//time\n"
      "3\t//cond\n0\t//avg\n1\t//led\n40\t//marker\n0\t1\t//vl\n2\t3\t//vm\n-1\t//line\n1\t//sig\n0.5\t//pulse\n";
  const std::string old1078 =
      "ZQM_1078\t//old\n5\t//i\nLater\t//n\n1\t2\t3\t//c\n1\t//a\n3\t//target\n30\t//thr\n20\t//tol\n12\t//time\n"
      "2\t//cond\n1\t//avg\n-1\t//led\n2\t//marker\n0\t1\t//vl\n2\t3\t//vm\n-1\t-1\t//cl\n-1\t-1\t//cm\n"
      "-1\t//line\n9\t//sig\n0.5\t//pulse\n";
  text.insert(second, old1031 + old1078);
  WriteFile(Path(Form::Text), text);
  Fresh();
  E(0).SetTrackingFrameRate(30);
  Load(Form::Text);
  ASSERT_EQ(E(0).GetTrackEventCount(), 2);
  const ZQM_TrackEvent& a = *E(0).GetTrackEvent(0);
  EXPECT_EQ(a.number, 3);
  EXPECT_EQ(a.target, 4);
  EXPECT_EQ(a.timeThreshold, 75);
  EXPECT_EQ(a.condition, 3);
  EXPECT_EQ(a.activeMarker, -1) << "marker 40 names nothing";
  EXPECT_NEAR(a.angleTolerance, 20 * std::numbers::pi / 180, 1e-6);
  const ZQM_TrackEvent& b = *E(0).GetTrackEvent(1);
  EXPECT_EQ(b.number, 5);
  EXPECT_EQ(b.timeThreshold, 12);
  EXPECT_NEAR(b.threshold, 30 * std::numbers::pi / 180, 1e-6);
  EXPECT_EQ(b.signalType, kSignalPulse) << "signal type 9 is not applied";
  EXPECT_EQ(E(1).GetTrackEventCount(), 0);

  // A block set holding 1078 and 1083 blocks is read from its 1078 blocks.
  Fresh();
  BuildEvents();
  Save(Form::Block);
  SettingsBlockSet set;
  ASSERT_EQ(set.ReadAll(streams[0]).error, SettingsError::Ok);
  auto old = SettingsBlock::Make(1078);
  ASSERT_NE(old, nullptr);
  platform::StoreLE32(old->Part(0).data(), 42);  // index number
  set.Add(std::move(old));
  Fresh();
  ASSERT_EQ(settings->blockLoader.Apply(0, set), 0);
  ASSERT_EQ(E(0).GetTrackEventCount(), 1);
  EXPECT_EQ(E(0).GetEventIndex(0), 42);

  // Hostile binary records: a target of 9, a zone of 50, LEDs out of range,
  // a name without its NUL, an operand naming a source that does not exist.
  Fresh();
  BuildEvents();
  Save(Form::Binary);
  std::string bin = ReadFile(Path(Form::Binary));
  int64_t ev0 = 0, g0 = 0;
  ASSERT_TRUE(SettingsIndex::Instance().Find(10083, 0, 0, -1, &ev0));
  ASSERT_TRUE(SettingsIndex::Instance().Find(10035, -1, 0, -1, &g0));
  uint8_t* p = reinterpret_cast<uint8_t*>(bin.data());
  platform::StoreLE32(p + ev0 + 84, 50);
  platform::StoreLE32(p + ev0 + 96, 3);
  platform::StoreLE32(p + ev0 + 104, 99);
  std::memset(p + ev0 + 28, 'X', 52);
  platform::StoreLE32(p + g0 + 72, 6);  // operand 1 in source 6
  int64_t ev1 = 0;
  ASSERT_TRUE(SettingsIndex::Instance().Find(10083, 0, 1, -1, &ev1));
  platform::StoreLE32(p + ev1 + 80, 9);
  WriteFile(Path(Form::Binary), bin);
  Fresh();
  Load(Form::Binary);
  const ZQM_TrackEvent& h = *E(0).GetTrackEvent(0);
  EXPECT_EQ(h.targetIndex, -1) << "zone 50";
  EXPECT_EQ(h.activeLed, -1);
  EXPECT_EQ(h.ledVectorPoints[0], -1);
  EXPECT_EQ(h.name.size(), 51);
  EXPECT_EQ(E(0).GetTrackEvent(1)->target, kTargetZone) << "target 9 keeps the default";
  EXPECT_EQ(GetEventRegistry().GetGlobalCombinationEvent(0)->firstOperand, nullptr);
}

}  // namespace sectiontest

namespace sectiontest {
namespace {

// The 3-D reconstruction's connection list, as the application would hold it.
class With3D : public SettingsApplication {
 public:
  CMrkConnect* GetConnections3D() override { return present ? &list : nullptr; }
  CMrkConnect list;
  bool present = true;
};

class ConnectionSections : public SectionsFixture {
 protected:
  void SetUp() override {
    SectionsFixture::SetUp();
    settings = std::make_unique<SettingsPersistence>(g_CameraList, &app);
    MakeEngines();
  }
  static void Add(CMrkConnect& list, int id, const char* name, int first, int second, uint8_t r, uint8_t g,
                  uint8_t b) {
    list.AddConnection();
    const int32_t p = list.GetCount() - 1;
    list.SetId(p, id);
    list.SetName(p, name);
    list.SetFirstMarker(p, first);
    list.SetSecondMarker(p, second);
    list.SetColor(p, r, g, b);
  }
  void Build() {
    Add(E(0).GetLedConnections(), 0, "Head", 0, 1, 0, 255, 0);
    Add(E(0).GetLedConnections(), 5, "A/B", 0, 2, 255, 0, 0);
    Add(E(1).GetMarkerConnections(), 2, "Tail", 3, 11, 0, 0, 255);
    Add(app.list, 0, "Spine", 1, 4, 9, 9, 9);
    Add(app.list, 1, "Leg", 2, 6, 1, 2, 3);
  }
  static std::string Describe(const CMrkConnect& list) {
    std::string out;
    for (int32_t i = 0; i < list.GetCount(); ++i) {
      uint8_t r = 0, g = 0, b = 0;
      list.GetColor(i, r, g, b);
      out += std::to_string(list.GetId(i)) + " " + list.GetName(i).toStdString() + " " +
             std::to_string(list.GetFirstMarker(i)) + "-" + std::to_string(list.GetSecondMarker(i)) + " " +
             std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + "; ";
    }
    return out;
  }
  std::vector<std::string> All() {
    return {Describe(E(0).GetLedConnections()), Describe(E(0).GetMarkerConnections()),
            Describe(E(1).GetLedConnections()), Describe(E(1).GetMarkerConnections()), Describe(app.list)};
  }
  With3D app;
};

}  // namespace

TEST_F(ConnectionSections, EveryListComesBackInEveryForm) {
  for (Form form : {Form::Binary, Form::Text, Form::Block}) {
    MakeEngines();
    app.list.Clear();
    Build();
    const std::vector<std::string> before = All();
    Save(form);
    MakeEngines();
    app.list.Clear();
    Load(form);
    // The block form carries the 3-D list in every source's stream; it is
    // added once.
    EXPECT_EQ(All(), before) << FormName(form);
  }
}

TEST_F(ConnectionSections, TheLayoutsAndTheOlderGenerations) {
  Build();
  Save(Form::Text);
  const std::string text = ReadFile(Path(Form::Text));
  EXPECT_NE(text.find("ZQM_1063\t//LED Connection 1.2\n5\t//LED Connection 1.2 Index\nA/B\t//LED Connection 1.2 name\n"
                      "1\t//LED Connection 1.2 LED 1\n3\t//LED Connection 1.2 LED 2\n255\t0\t0\t//LED Connection 1.2 color\n"),
            std::string::npos);
  EXPECT_NE(text.find("ZQM_1061\t//3D Connection 2\n"), std::string::npos);
  Save(Form::Binary);
  int64_t at = 0;
  ASSERT_TRUE(SettingsIndex::Instance().Find(10063, 0, 1, -1, &at));
  const std::string bin = ReadFile(Path(Form::Binary));
  const RecordView r(reinterpret_cast<const uint8_t*>(bin.data()) + at, 76);
  EXPECT_EQ(r.I32(64), 0);
  EXPECT_EQ(r.I32(68), 2);

  // A block set with 1053 and 1063 blocks applies only the 1053 ones.
  Save(Form::Block);
  SettingsBlockSet set;
  ASSERT_EQ(set.ReadAll(streams[0]).error, SettingsError::Ok);
  auto old = SettingsBlock::Make(1053);
  ASSERT_NE(old, nullptr);
  platform::StoreLE32(old->Part(0).data(), 9);      // id
  platform::StoreLE32(old->Part(0).data() + 4, 2);  // first
  platform::StoreLE32(old->Part(0).data() + 8, 7);  // second: no such LED
  set.Add(std::move(old));
  MakeEngines();
  app.list.Clear();
  ASSERT_EQ(settings->blockLoader.Apply(0, set), 0);
  EXPECT_EQ(Describe(E(0).GetLedConnections()), "9  2--1 0,0,0; ");

  // A 1046 text section: ends 2 and 3 are targets 1 and 2, the id the list gives.
  std::string edited = text;
  const size_t first3d = edited.find("ZQM_1061");
  ASSERT_NE(first3d, std::string::npos);
  edited.insert(first3d, "ZQM_1046\t//earliest\n2\t//a\n3\t//b\n255\t0\t0\t//c\n");
  WriteFile(Path(Form::Text), edited);
  MakeEngines();
  app.list.Clear();
  Load(Form::Text);
  ASSERT_EQ(app.list.GetCount(), 3);
  EXPECT_EQ(Describe(app.list).substr(0, 16), "0  1-2 255,0,0; ");
  // Without the 3-D reconstruction its sections are passed over.
  MakeEngines();
  app.list.Clear();
  app.present = false;
  Load(Form::Text);
  EXPECT_EQ(app.list.GetCount(), 0);
  EXPECT_EQ(E(0).GetLedConnections().GetCount(), 2);
}

}  // namespace sectiontest

namespace sectiontest {

// A recording's version decides whether its event blocks carry the angle
// tolerance: from 3.0.0.4 on they do; earlier ones keep the event's own.
TEST_F(EventSections, TheAngleToleranceOfABlockFollowsTheRecordingsVersion) {
  BuildEvents();
  E(0).GetTrackEvent(3)->angleTolerance = 20.0 * std::numbers::pi / 180.0;
  Save(Form::Block);
  Fresh();
  E(0).AddTrackEvent();
  const double fresh = E(0).GetTrackEvent(0)->angleTolerance;
  ASSERT_GT(std::abs(fresh - 20.0 * std::numbers::pi / 180.0), 1e-3);
  const struct {
    std::array<int32_t, 4> version;
    bool taken;
  } cases[] = {{{4, 0, 0, 0}, true}, {{3, 0, 0, 4}, true}, {{3, 0, 0, 3}, false}, {{2, 9, 9, 9}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version[3] + 10 * c.version[0]);
    Fresh();
    settings->blockLoader.SetRecordingVersion(c.version);
    Load(Form::Block);
    ASSERT_GE(E(0).GetTrackEventCount(), 4);
    EXPECT_NEAR(E(0).GetTrackEvent(3)->angleTolerance, c.taken ? 20.0 * std::numbers::pi / 180.0 : fresh, 1e-6);
  }
  settings->blockLoader.SetRecordingVersion({4, 0, 0, 0});
}

}  // namespace sectiontest
