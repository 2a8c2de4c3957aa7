// The settings sections in the running frame reach the program's own
// objects: the external-data sender, the analysis elements and the 3-D
// reconstruction's connections, through the application object the frame
// gives its settings persistence.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>

#include "DvrRig.h"
#include "MainFrameRig.h"
#include "analysis/ZQM_AnalElem.h"
#include "calib3d/CMetr3D.h"
#include "calib3d/CZyrema.h"
#include "engine/SourceEngine.h"
#include "events/ZQM_EventGlobal.h"
#include "experiments/ZQM_ExperimentList.h"
#include "sections/SettingsPersistence.h"
#include "settings/RecordingStartStopConditions.h"
#include "sync/CTDTSender.h"
#include "sync/DaqmxDigitalDevice.h"
#include "video/CameraList.h"
#include "video/VideoSourceEngine.h"

using namespace mftest;

namespace {

// Gives a test a running frame with two cameras, a folder of its own and a settings file path in
// it. The tests change objects that belong to the program rather than to the fixture, so what a
// test sets there has to be put back or cleared.
class SettingsApp : public ::testing::Test {
 protected:
  // The engine factory goes in before the frame starts. Camera initialisation is waited out after
  // OnActivate, and the assertion stops a test whose cameras are still initialising; GoogleTest
  // then skips the test body but still runs TearDown.
  void SetUp() override {
    rig = std::make_unique<Rig>(QStringLiteral("SettingsApp"));
    Devices d;
    d.cameras = 2;
    InstallSourceEngineFactory();
    frame = &rig->Start(d);
    frame->OnActivate();
    mftest::WaitForCameraInitialisation(*frame);
    ASSERT_FALSE(frame->IsInitializingCameras());
    path = rig->folder + QStringLiteral("/app.tvst");
  }
  // The order is the reverse of SetUp: the analysis elements go while the frame still stands, then
  // the rig with its frame, and the factory last, once no frame is left.
  void TearDown() override {
    AnalysisElements().Clear();
    rig.reset();
    SetVideoSourceEngineFactory(nullptr);
  }
  // The file is closed when f goes out of scope, so the text is on disk before the caller loads
  // it. The assertion leaves this helper only, not the calling test.
  void Append(const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(text);
  }
  std::unique_ptr<Rig> rig;
  // Not owned: the rig holds the frame. After CloseFrame the pointer is stale and must be taken
  // again from StartInstalled.
  CMainFrame* frame = nullptr;
  QString path;
};

TEST_F(SettingsApp, AReceiverFromAFileReachesTheSenderOnlyAfterYes) {
  CExtSender* ext = GetProgramExtSender();
  ASSERT_NE(ext, nullptr);
  // Nothing may reach the equipment's port from a test.
  ext->Sender().SetPeerPort(9);
  ext->SetSlot(0);
  ext->Sender().SetHostName(QStringLiteral("localhost"));
  ASSERT_TRUE(frame->WriteBinarySettingsFile(path));
  // Which of these codes a connection logs is left open; the test asks only that together they
  // come to one after Yes and to none after No.
  const QStringList connectCodes = {QStringLiteral("C214"), QStringLiteral("C985"), QStringLiteral("C986"),
                                    QStringLiteral("C987")};
  auto connects = [&](const LogWatch& log) {
    int n = 0;
    for (const QString& c : connectCodes) n += log.Count(c);
    return n;
  };
  // Both rounds load the same file, which holds slot 0 and localhost. Slot -1 and LABPC are set
  // afresh before each load, so the Yes round cannot pass on anything the No round left behind.
  for (int answer : {platform::IDNO, platform::IDYES}) {
    SCOPED_TRACE(answer);
    ext->SetSlot(-1);
    ext->Sender().SetHostName(QStringLiteral("LABPC"));
    LogWatch log;
    rig->boxes.Clear();
    rig->boxes.Answer(answer);
    ASSERT_TRUE(frame->LoadBinarySettings(path));
    ASSERT_GE(rig->boxes.Count(), 1);
    EXPECT_TRUE(rig->boxes.Texts().value(0).contains(QStringLiteral("\"localhost\"")));
    // The slot comes from the file under either answer; only the host name, and with it the
    // connection, waits for Yes.
    EXPECT_EQ(ext->GetSlot(), 0);
    if (answer == platform::IDYES) {
      EXPECT_EQ(ext->Sender().GetHostName(), QStringLiteral("localhost"));
      EXPECT_EQ(log.Count(QStringLiteral("C245")), 0);
      EXPECT_EQ(connects(log), 1);
    } else {
      EXPECT_EQ(ext->Sender().GetHostName(), QStringLiteral("LABPC"));
      EXPECT_EQ(log.Count(QStringLiteral("C245")), 1);
      EXPECT_EQ(connects(log), 0);
    }
  }
  // The Yes round started a connection, which is ended here while the frame is still up.
  ext->Sender().Disconnect();
}

// Factory settings leave the receiver at the unset address; a file saved
// then and loaded later neither asks about it nor takes it, in either form.
TEST_F(SettingsApp, AnUnsetReceiverInAFileRaisesNoQuestion) {
  CExtSender* ext = GetProgramExtSender();
  ASSERT_NE(ext, nullptr);
  ext->Sender().SetPeerPort(9);
  for (bool binary : {true, false}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    for (const char* current : {"", "LABPC"}) {
      SCOPED_TRACE(current);
      ext->SetSlot(-1);
      ext->Sender().SetHostName(QStringLiteral("0.0.0.0"));
      ASSERT_TRUE(binary ? frame->WriteBinarySettingsFile(path) : frame->WriteTextSettingsFile(path));
      ext->Sender().SetHostName(QString::fromLatin1(current));
      LogWatch log;
      rig->boxes.Clear();
      ASSERT_TRUE(binary ? frame->LoadBinarySettings(path) : frame->LoadTextSettings(path));
      EXPECT_EQ(rig->boxes.Count(), 0) << rig->boxes.Texts().join(QLatin1Char('|')).toStdString();
      EXPECT_EQ(ext->Sender().GetHostName(), QString::fromLatin1(current));
      EXPECT_EQ(log.Count(QStringLiteral("C245")), 0);
    }
  }
  ext->Sender().Disconnect();
}

TEST_F(SettingsApp, ATextLoadSetsTheParametersOfTheProgramsAnalysisElements) {
  // Rebuild leaves exactly one element, the one that the single parameter set appended below is
  // meant for.
  AnalysisElements().Rebuild(false, 0, 0);
  ASSERT_EQ(AnalysisElements().Count(), 1);
  ASSERT_TRUE(frame->WriteTextSettingsFile(path));
  // The values map to the checks below in order: one set, average off, LED 2, marker 5, then index
  // 0 and the global row. The last three rows are slots 0 to 2, so 1, 0, 1 reads back as selected,
  // not selected, selected.
  Append("ZQM_5001\t//parameters to compute\n1\t//Number of parameters\n0\t//Use average cent grav\n"
         "2\t//Active LED number\n5\t//Active marker number\n0\t//param index\n0\t//Global parameters\n"
         "1\t//Total time\n0\t//Total length\n1\t//Average speed\n");
  ASSERT_TRUE(frame->LoadTextSettings(path));
  // Looked up after the load, so that the checks do not depend on an element pointer surviving it.
  const ZQM_AnalElemBasic* e = AnalysisElements().At(0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->useAveragedCG, 0);
  EXPECT_EQ(e->ledIndex, 2);
  EXPECT_EQ(e->markerIndex, 5);
  EXPECT_TRUE(e->IsSlotSelected(0));
  EXPECT_FALSE(e->IsSlotSelected(1));
  EXPECT_TRUE(e->IsSlotSelected(2));
}

TEST_F(SettingsApp, ThreeDConnectionsAndReconstructionSettingsSurviveSaveAndLoad) {
  CMetr3D* metr = GetMetr3D();
  ASSERT_NE(metr, nullptr);
  // This reference is read again after each load, so a load has to refill the same list object and
  // not put another in its place.
  CMrkConnect& list = metr->Connections();
  list.Clear();
  for (int i = 0; i < 2; ++i) {
    list.AddConnection();
    list.SetId(i, 40 + i);
    // The name has a slash and a blank in it, and the text form uses tabs and slashes to set off
    // its own remarks, so the name must come through whole.
    list.SetName(i, QStringLiteral("Head/Tail %1").arg(i));
    list.SetFirstMarker(i, i);
    list.SetSecondMarker(i, i + 2);
    list.SetColor(i, 10, 20, uint8_t(30 + i));
  }
  metr->SetTolerance(8.25);
  // The text round writes what the binary round restored, so the second pass starts from loaded
  // values and not from the ones set above.
  for (bool binary : {true, false}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    ASSERT_TRUE(binary ? frame->WriteBinarySettingsFile(path) : frame->WriteTextSettingsFile(path));
    metr->Connections().Clear();
    // Differs from the 8.25 in the file, so the final check can pass only if the load sets it.
    // 8.25 has an exact binary form, which lets the test compare without a margin.
    metr->SetTolerance(5.0);
    ASSERT_TRUE(binary ? frame->LoadBinarySettings(path) : frame->LoadTextSettings(path));
    ASSERT_EQ(GetMetr3D()->Connections().GetCount(), 2);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(list.GetId(i), 40 + i);
      EXPECT_EQ(list.GetName(i), QStringLiteral("Head/Tail %1").arg(i));
      EXPECT_EQ(list.GetSecondMarker(i), i + 2);
    }
    EXPECT_EQ(GetMetr3D()->GetTolerance(), 8.25);
  }
}

TEST_F(SettingsApp, ARecordingStreamCarriesTheProgramsCalibration) {
  CZyrema* z = GetZyrema();
  ASSERT_NE(z, nullptr);
  z->SetSnapshotCount(13);
  z->SetCalibrationType(1);
  const std::vector<uint8_t> stream = frame->GetSettings().blockSaver.WriteRecordingStream(0);
  // The stream already holds 13 and 1; the live object is moved to other values so that only the
  // blocks can bring those back.
  z->SetSnapshotCount(10);
  z->SetCalibrationType(0);
  SettingsBlockSet set;
  ASSERT_EQ(set.ReadAll(stream).error, SettingsError::Ok);
  ASSERT_EQ(set.GetBlockCount(1070), 1);
  BlockSettingsLoader& loader = frame->GetSettings().blockLoader;
  loader.Reset();
  // Just these two block types are applied, each through the codec found for it, rather than the
  // whole stream. The loader was reset first, so no state from an earlier load mixes in.
  frame->GetSettings().codecs.Find(1070)->ApplyBlocks(1070, loader.State(), set, 0);
  frame->GetSettings().codecs.Find(1067)->ApplyBlocks(1067, loader.State(), set, 0);
  EXPECT_EQ(z->GetSnapshotCount(), 13);
  EXPECT_EQ(z->GetCalibrationType(), 1);
}

TEST_F(SettingsApp, TheRecordingFolderTravelsWithTheFileAndTheRecordingsIntoANewFrame) {
  const QString saved = rig->folder + QStringLiteral("/lab data/");
  ASSERT_TRUE(QDir().mkpath(saved));
  frame->SetRecordingFolder(saved);
  // Every recording carries the folder it was made in.
  const std::vector<uint8_t> stream = frame->GetSettings().blockSaver.WriteRecordingStream(0);
  SettingsBlockSet set;
  ASSERT_EQ(set.ReadAll(stream).error, SettingsError::Ok);
  ASSERT_EQ(set.GetBlockCount(1080), 1);
  const SettingsBlock& block = *set.GetBlock(1080, 0);
  // The block is the folder's characters and a terminating zero: a folder of 20 characters makes a
  // count of 21. One byte per character holds because the text is stored as Latin-1.
  ASSERT_EQ(block.Count(), saved.size() + 1);
  // The length is passed explicitly so that the terminating zero takes part in the comparison;
  // built from the pointer alone, the byte array would stop before it.
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(block.Part(0).data()), int(block.Part(0).size())),
            saved.toLatin1() + '\0');
  ASSERT_TRUE(frame->WriteTextSettingsFile(path));

  rig->CloseFrame();
  frame = &rig->StartInstalled();
  frame->OnActivate();
  mftest::WaitForCameraInitialisation(*frame);
  ASSERT_FALSE(frame->IsInitializingCameras());
  const QString other = rig->folder + QStringLiteral("/elsewhere/");
  ASSERT_TRUE(QDir().mkpath(other));
  // The new frame is pointed at another existing folder first, so finding the saved one afterwards
  // proves that the load moved it.
  frame->SetRecordingFolder(other);
  ASSERT_TRUE(frame->LoadTextSettings(path));
  EXPECT_EQ(frame->GetRecordingFolder(), saved);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(dvrtest::Engine(i), nullptr);
    // The engines hold a recording folder of their own, so the load must reach both of them as
    // well as the frame.
    EXPECT_EQ(dvrtest::Engine(i)->GetRecordingFolder(), saved);
  }
}

// The load command empties the input events before it reads: a text file
// brings them back with the recording conditions that name them.
TEST_F(SettingsApp, TheStartAndStopInputsComeBackWithTheirInputEventsFromAText) {
  ZQM_EventRegistry& registry = GetEventRegistry();
  registry.DeleteAllInputEvents();
  for (int i = 0; i < 3; ++i) registry.AddInputEvent();
  registry.GetInputEvent(2)->name = QStringLiteral("Lever press");
  // The conditions are program-wide, so they are kept here and put back at the end for the tests
  // that follow.
  const RecordingStartStopConditions before = GetRecordingStartStopConditions();
  RecordingStartStopConditions c = before;
  c.startMode = 2;
  // Inputs are indexes into the three events, so 2 is the last valid one. Start and stop use
  // different indexes, which would show up a swap of the two.
  c.startInput = 2;
  c.stopMode = 2;
  c.stopInput = 1;
  SetRecordingStartStopConditions(c);
  ASSERT_TRUE(frame->WriteTextSettingsFile(path));
  c.startInput = c.stopInput = -1;
  SetRecordingStartStopConditions(c);
  ASSERT_TRUE(frame->LoadTextSettings(path));
  // Three and not six: the events from the file replace those still in the registry and are not
  // added to them.
  ASSERT_EQ(registry.GetInputEventCount(), 3);
  EXPECT_EQ(registry.GetInputEvent(2)->name, QStringLiteral("Lever press"));
  c = GetRecordingStartStopConditions();
  EXPECT_EQ(c.startMode, 2);
  EXPECT_EQ(c.startInput, 2);
  EXPECT_EQ(c.stopMode, 2);
  EXPECT_EQ(c.stopInput, 1);
  SetRecordingStartStopConditions(before);
  registry.DeleteAllInputEvents();
}

// A live camera's stored rate is capped at what the detected cameras allow.
TEST_F(SettingsApp, ALoadedCameraRateIsCappedAtTheDetectedCeiling) {
  const int ceiling = g_CameraList.GetCommonFrameRate();
  ASSERT_GT(ceiling, 0);
  ASSERT_NE(ceiling, SettingsApplication().maxCameraFrameRate);  // the ceiling, not the default, caps
  ASSERT_TRUE(frame->WriteTextSettingsFile(path));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QByteArray text = f.readAll();
  f.close();
  // The row is found by the remark that ends it. The value runs from just after the previous line
  // break up to the tab, so "30" and its remark become "500" and the same remark.
  const qsizetype at = text.indexOf("\t//Camera framerate\n");
  ASSERT_GT(at, 0);
  const qsizetype start = text.lastIndexOf('\n', at) + 1;
  text.replace(start, at - start, "500");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(text);
  // Closed before the load, so that the new text has left the file object's buffer and the frame
  // reads all of it.
  f.close();
  ASSERT_TRUE(frame->LoadTextSettings(path));
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(dvrtest::Engine(i), nullptr);
    EXPECT_EQ(dvrtest::Engine(i)->GetCameraFrameRate(), ceiling);
  }
}

// An event's line read from a file is set up as the device's lines were at
// start-up: all active high beside the acquisition system, mixed standalone.
TEST(SettingsAppLines, ALoadedEventLineTakesThePolarityTheDeviceWasSetUpWith) {
  struct Case {
    const char* control;
    int32_t polarity;  // of output line 3
  } const cases[] = {{"Linked", kLineOutputActiveHigh}, {"Standalone", kLineOutputActiveLow}};
  DaqmxDigitalDevice& device = GetDaqmxDigitalDevice();
  ZQM_EventRegistry& registry = GetEventRegistry();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    Rig rig(QStringLiteral("SettingsAppLines"));
    Devices devices;
    devices.recordingControl = c.control;
    devices.digitalLines = true;
    CMainFrame& frame = rig.Start(devices);
    frame.OnActivate();
    mftest::WaitForCameraInitialisation(frame);
    ASSERT_FALSE(frame.IsInitializingCameras());
    ASSERT_GT(device.GetLineCount(), 0);
    // Confirms the start-up polarity for this control mode first, since the check after the load
    // compares against the same value.
    ASSERT_EQ(device.GetLinePolarity(3), c.polarity);
    registry.AddGlobalCombinationEvent()->bitNumber = 3;
    const QString path = rig.folder + QStringLiteral("/lines.tvst");
    ASSERT_TRUE(frame.WriteBinarySettingsFile(path));
    // Turns the line the other way so that the load has to set it back. The subtraction gives the
    // opposite polarity only while the two constants are 0 and 1.
    device.SetLinePolarity(3, 1 - c.polarity);
    ASSERT_TRUE(frame.LoadBinarySettings(path));
    ASSERT_EQ(registry.GetGlobalCombinationEventCount(), 1);
    EXPECT_EQ(registry.GetGlobalCombinationEvent(0)->bitNumber, 3);
    EXPECT_EQ(device.GetLinePolarity(3), c.polarity);
    // The registry outlives the rig; without this the next case would write two events to its file
    // and miss the count of one.
    registry.DeleteAllGlobalCombinationEvents();
  }
  device.Close();
}

// As a user tries it on the demo cameras: a slower rate, the overlays of
// recorded video and their colours, saved with Save As, the program
// restarted, the file loaded with Load.
TEST_F(SettingsApp, ANewUsersRateOverlaysAndColoursSurviveSaveRestartAndLoad) {
  // Sets both cameras alike, holding each engine's lock while its values change. The varied colour
  // part is red in the timecode but green in the file name: 200 gives 200, 20, 30 and 40, 200, 60,
  // so mixed-up colours or channels show.
  auto set = [](int rate, bool on, uint8_t red) {
    for (int i = 0; i < 2; ++i) {
      SourceEngine* e = dvrtest::Engine(i);
      ASSERT_NE(e, nullptr);
      std::lock_guard<platform::CriticalSection> g(e->Lock());
      e->SetCameraFrameRate(rate);
      e->SetTimecodeVisible(on);
      e->SetFrameNumberVisible(on);
      e->SetFilenameVisible(on);
      e->SetTimecodeColor(red, 20, 30);
      e->SetFilenameColor(40, red, 60);
    }
  };
  set(15, true, 200);
  const QString file = rig->folder + QStringLiteral("/mine");
  QString answer = file;
  // Stands in for the file dialog. The name is given without an extension, and the check below
  // expects the command to have added .tvst.
  frame->settingsFileDialog = [&](const QString&, bool) { return answer; };
  ASSERT_TRUE(frame->OnCommand(32774));
  ASSERT_TRUE(QFileInfo::exists(file + QStringLiteral(".tvst")));

  rig->CloseFrame();
  frame = &rig->StartInstalled();
  frame->OnActivate();
  mftest::WaitForCameraInitialisation(*frame);
  ASSERT_FALSE(frame->IsInitializingCameras());
  set(30, false, 1);
  answer = file + QStringLiteral(".tvst");
  // The hook was set on the closed frame, so the new frame needs its own.
  frame->settingsFileDialog = [&](const QString&, bool) { return answer; };
  ASSERT_TRUE(frame->OnCommand(32775));
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const SourceEngine* e = dvrtest::Engine(i);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetCameraFrameRate(), 15);
    EXPECT_TRUE(e->GetTimecodeVisible());
    EXPECT_TRUE(e->GetFrameNumberVisible());
    EXPECT_TRUE(e->GetFilenameVisible());
    uint8_t r, g, b;
    e->GetTimecodeColor(r, g, b);
    // Compared as int vectors because a uint8_t would be printed as a character in a failure
    // message.
    EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({200, 20, 30}));
    e->GetFilenameColor(r, g, b);
    EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({40, 200, 60}));
  }
}

}  // namespace
