// The "Global Config" pane on real engines and simulated cameras: the rate
// and size choices by camera family, the resize of every camera, the layer
// transparencies of every slot, the recording folder, and the UDP receiver
// through the real sender to a receiver on this machine.
#include <QUdpSocket>
#include <atomic>
#include <chrono>
#include <thread>

#include "SourcePaneFixture.h"
#include "events/ZQM_EventGlobal.h"
#include "panes/ZQMButtonItems.h"
#include "sync/CTDTSender.h"
#include "tracking/ZQM_VisualizStruct.h"

using namespace panetest;

namespace {

// Opens the pane on sources prepared by the fixture, changes rows by numeric id, and checks the
// effect in the engines, the shared visualisation table, the host callbacks and the UDP sender.
// Open hands the pane to the fixture's windows list and returns a borrowed pointer, so that
// pointer ends with windows.clear(). Tests that count section resaves clear the record just before
// the change, so that earlier work does not count. Host callbacks capture locals of the test by
// reference and are installed before the change that calls them.
class GlobalPane : public PaneSources {
 protected:
  CPropWndGlobal* Open() {
    auto w = std::make_unique<CPropWndGlobal>(nullptr);
    w->resize(300, 900);
    w->show();
    w->BuildGrid();
    w->RefreshItems();
    windows.push_back(std::move(w));
    return static_cast<CPropWndGlobal*>(windows.back().get());
  }
  // Keeps the order of the constraints, so comparing the result checks the order of the choices as
  // well as their texts.
  static QStringList Choices(CPropWnd* w, uint32_t id) {
    QStringList out;
    for (const auto& c : Item<CZQMCustomEnumItem>(w, id)->GetConstraints()) out << c.text;
    return out;
  }
};

}  // namespace

TEST_F(GlobalPane, RateAndSizeChoicesFollowTheCameraFamily) {
  struct Row {
    const char* model;
    // An empty list here means the rates of this model are not compared, not that the pane should
    // offer none.
    QStringList rates;
    QStringList sizes;
  };
  const Row rows[] = {
      {CameraList::kPikeF100C,
       {"1", "5", "10", "15", "20", "30", "40", "50", "60"},
       {"960 x 960", "640 x 640", "320 x 320"}},
      {CameraList::kFireflyColor, {"10", "15", "20", "30", "40", "50"}, {"752x480", "376x240"}},
      {CameraList::kStingrayF033C, {}, {"640 x 480", "320 x 240"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.model);
    Cameras(r.model, 1);
    CPropWndGlobal* pane = Open();
    if (!r.rates.isEmpty()) { EXPECT_EQ(Choices(pane, 751), r.rates); }
    EXPECT_EQ(Choices(pane, 752), r.sizes);
    // Each model needs fresh sources, so the fixture is cycled by hand inside the loop. The pane
    // goes first because it was built on the sources being torn down, and the closing SetUp pairs
    // with the TearDown that gtest runs after the test.
    windows.clear();
    TearDown();
    SetUp();
  }
}

// One choice covers all cameras: with two of them running, the host callback is called once with
// (640, 640), not once per camera, and section 10039 is resaved once under -1 instead of a slot
// number.
TEST_F(GlobalPane, ASquareSizeResizesAndRestartsEveryCamera) {
  Cameras(CameraList::kPikeF100C, 2);
  std::vector<std::pair<int, int>> resized;
  GetPropPaneHost().changeFrameResolution = [&](int w, int h) { resized.push_back({w, h}); };
  for (int i = 0; i < 2; ++i) {
    g_pVideoSources[i].load()->SetStartDeferred(false);
    g_pVideoSources[i].load()->StartAvtCapture();
    Engine(i)->SetSourceRunning(true);
  }
  CPropWndGlobal* pane = Open();
  // Cleared after Open, so that only resaves caused by the size choice are counted.
  resaves.clear();
  Item<CZQMCustomEnumItem>(pane, 752)->OnValueChanged(QStringLiteral("640 x 640"));
  ASSERT_EQ(resized.size(), 1u);
  EXPECT_EQ(resized[0], std::make_pair(640, 640));
  EXPECT_EQ(ResaveCount(10039, -1), 1);

  // While a source is armed the size stays.
  {
    // The lock covers just the flag change, so the size choice below runs with the engine
    // unlocked. Arming one of the two engines is enough to block the resize for both.
    std::lock_guard<platform::CriticalSection> lock(Engine(1)->EngineLock());
    Engine(1)->SetArmedFlag(true);
  }
  Item<CZQMCustomEnumItem>(pane, 752)->OnValueChanged(QStringLiteral("320 x 320"));
  // Still the single entry from 640 x 640: the refused choice never reached the host.
  EXPECT_EQ(resized.size(), 1u);
  {
    std::lock_guard<platform::CriticalSection> lock(Engine(1)->EngineLock());
    Engine(1)->SetArmedFlag(false);
  }
  for (int i = 0; i < 2; ++i) Engine(i)->SetSourceRunning(false);
}

TEST_F(GlobalPane, TrajectoryAndObjectsSetEveryRowAndResaveTheVisualisationSection) {
  FileSources(1);
  CPropWndGlobal* pane = Open();
  struct Row {
    uint32_t id;
    // A pointer to member lets one loop check a different field of the table for each slider.
    float ZQM_VisualizStruct::*field;
    int tag;
  };
  const Row rows[] = {{765, &ZQM_VisualizStruct::trackTransparency, 10055},
                      {766, &ZQM_VisualizStruct::contourTransparency, 10055},
                      {764, &ZQM_VisualizStruct::arenaTransparency, 10004}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    resaves.clear();
    Item<CZQMCustomSliderItem>(pane, r.id)->SetFloatValue(0.7f);
    // Just one file source is set up, yet the whole table must take the value, so slots without a
    // source are covered too.
    for (int i = 0; i < kVisualizRowCount; ++i) EXPECT_FLOAT_EQ(g_VisualizStruct[i].*r.field, 0.7f) << i;
    for (int i = 0; i < kMaxSourceSlots; ++i) EXPECT_EQ(ResaveCount(r.tag, i), 1) << i;
    // Adds the counts for -1 and for slot 0, so a resave under either one fails the check.
    EXPECT_EQ(ResaveCount(10089, -1) + ResaveCount(10089, 0), 0) << "a section no file holds";
  }
  resaves.clear();
  Item<CZQMCustomCheckBoxItem>(pane, 771)->SetCheck(true);
  EXPECT_TRUE(GetEventGlobal().computeEventsWhenArmed);
  EXPECT_EQ(ResaveCount(10075, -1), 1);
  // Puts the flag back through the same row, since GetEventGlobal() is reached without the fixture
  // and the setting could outlast this test.
  Item<CZQMCustomCheckBoxItem>(pane, 771)->SetCheck(false);
}

// A source marked stopped may still be finishing its camera's queued frames
// (the cameras stop for a layout load while the panes are rebuilt), so every
// engine setting of the pane waits for the engine lock whatever the source's
// state.
TEST_F(GlobalPane, EngineSettingsWaitForTheEngineLockAlsoWhileTheSourceIsStopped) {
  FileSources(1);
  CPropWndGlobal* pane = Open();
  SourceEngine* e = Engine(0);
  ASSERT_FALSE(e->IsSourceRunning());
  struct Row {
    uint32_t id;
    const char* enumText;  // null: a slider
    // Used by the slider rows; the rows with an enumText leave it at 0.
    float value;
  };
  const Row rows[] = {
      {768, nullptr, 0.5f},     // speed averaging interval
      {761, nullptr, 50.0f},    // MJPEG quality
      {762, nullptr, 5.0f},     // MPEG-4 quality
      {760, "MPEG4", 0.0f},     // compression type
      {769, "Multiple", 0.0f},  // animals in the area
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    // held keeps the change from starting before the other thread owns the lock. releasing is set
    // while the lock is still held, so a setter that really waited must find it true on return,
    // and one that went straight through finds it false.
    std::atomic<bool> held{false}, releasing{false};
    std::thread frameThread([&] {
      std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
      held = true;
      // The hold must be much longer than a setter needs when it ignores the lock; otherwise
      // releasing could already be true when such a setter returns.
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      releasing = true;
    });
    while (!held) std::this_thread::yield();
    if (r.enumText)
      Item<CZQMCustomEnumItem>(pane, r.id)->OnValueChanged(QString::fromLatin1(r.enumText));
    else
      Item<CZQMCustomSliderItem>(pane, r.id)->SetFloatValue(r.value);
    EXPECT_TRUE(releasing.load()) << "the change went in while another thread held the engine";
    // Joined within each pass because the thread refers to the two flags, which are locals of the
    // loop body.
    frameThread.join();
  }
}

TEST_F(GlobalPane, TheRecordingFolderIsStoredAbsoluteAndTheSameFolderStillResets) {
  FileSources(1);
  QString folder = QStringLiteral("/stored/");
  int resets = 0, saves = 0;
  GetPropPaneHost().recordingFolder = [&] { return folder; };
  GetPropPaneHost().setRecordingFolder = [&](const QString& f) { folder = f; };
  GetPropPaneHost().restoreFactoryDefaults = [&] { ++resets; };
  GetPropPaneHost().saveExperimentSettings = [&] { ++saves; };
  const std::string chosen = Folder() + "/data";
  std::filesystem::create_directories(chosen);
  // A detour that leads back to the chosen folder: ".../data/../data" must be stored as
  // ".../data/", with the detour resolved and a closing slash added.
  QString answer = QString::fromStdString(chosen) + QStringLiteral("/../data");
  GetPropPaneHost().chooseFolder = [&](QWidget*, const QString& prompt, const QString& initial) {
    EXPECT_EQ(prompt, QStringLiteral("Select folder with experiments:"));
    // The dialog has to start at the stored folder: "/stored/" the first time, the cleaned path on
    // later calls.
    EXPECT_EQ(initial, folder);
    return answer;
  };
  CPropWndGlobal* pane = Open();
  ChooseRecordingFolder(pane);
  EXPECT_EQ(folder, QString::fromStdString(chosen) + QStringLiteral("/"));
  EXPECT_EQ(Engine(0)->GetRecordingFolder(), folder);
  ChooseRecordingFolder(pane);  // the same folder again
  // One reset per accepted choice, so the second one counts although the folder did not change.
  EXPECT_EQ(resets, 2);
  EXPECT_EQ(saves, 0) << "the reset writes no experiment";
  // An empty answer is how the host reports a cancelled dialog; the reset count must then stay at
  // 2.
  answer.clear();  // cancelled
  ChooseRecordingFolder(pane);
  EXPECT_EQ(resets, 2);
}

TEST_F(GlobalPane, TheUdpReceiverIsConnectedAndTheResultLogged) {
  FileSources(1);
  LogLines log;
  CExtSender ext;
  SetProgramExtSender(&ext);
  QUdpSocket receiver;
  // A port of its own: parallel runs never share it.
  ASSERT_TRUE(receiver.bind(QHostAddress::LocalHost, 0));
  // Binding to port 0 lets the system pick a free port, which is read back here. It has to be set
  // before a name is entered, because the name row connects during its own change.
  ext.Sender().SetPeerPort(receiver.localPort());
  CPropWndGlobal* pane = Open();
  auto* name = pane->FindItem(774);
  auto* equip = Item<CZQMCustomEnumItem>(pane, 773);
  EXPECT_FALSE(Shown(pane, 774));

  equip->OnValueChanged(QStringLiteral("TDT"));
  EXPECT_EQ(ext.GetSlot(), 0);
  EXPECT_TRUE(Shown(pane, 774));
  EXPECT_FALSE(ext.Sender().IsConnected()) << "no name: no attempt";

  name->OnValueChanged(QStringLiteral("127.0.0.1"));
  EXPECT_TRUE(ext.Sender().IsConnected());
  // A UDP socket can count as connected with nobody listening, so the arrival of a datagram is
  // what proves that the address and port are right.
  EXPECT_TRUE(receiver.waitForReadyRead(3000));
  EXPECT_TRUE(receiver.hasPendingDatagrams());
  EXPECT_TRUE(log.Has("Connected to 127.0.0.1"));

  struct Row {
    const char* name;
    const char* logged;
  };
  const Row rows[] = {{"nosuch.invalid", "Cannot connect to selected node."}, {"", "Open socket failed"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    log.lines.clear();
    name->OnValueChanged(QString::fromLatin1(r.name));
    EXPECT_FALSE(ext.Sender().IsConnected());
    EXPECT_TRUE(log.Has(r.logged));
  }
  // Connects again so that choosing N/A has a connection to close and a name to log.
  name->OnValueChanged(QStringLiteral("localhost"));
  ASSERT_TRUE(ext.Sender().IsConnected());
  log.lines.clear();
  resaves.clear();
  equip->OnValueChanged(QStringLiteral("N/A"));
  EXPECT_EQ(ext.GetSlot(), -1);
  EXPECT_FALSE(ext.Sender().IsConnected());
  EXPECT_TRUE(log.Has("Disconnected from localhost"));
  EXPECT_FALSE(Shown(pane, 774));
  EXPECT_EQ(ResaveCount(10060, -1), 1);
  // The pane is closed before the sender is unregistered, and the registered pointer must be
  // cleared before ext goes out of scope.
  windows.clear();
  SetProgramExtSender(nullptr);
}
