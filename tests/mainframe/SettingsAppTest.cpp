// The settings sections in the running frame reach the program's own
// objects: the external-data sender, the analysis elements and the 3-D
// reconstruction's connections, through the application object the frame
// gives its settings persistence.
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

#include "MainFrameRig.h"
#include "analysis/ZQM_AnalElem.h"
#include "calib3d/CMetr3D.h"
#include "calib3d/CZyrema.h"
#include "experiments/ZQM_ExperimentList.h"
#include "sections/SettingsPersistence.h"
#include "sync/CTDTSender.h"

using namespace mftest;

namespace {

class SettingsApp : public ::testing::Test {
 protected:
  void SetUp() override {
    rig = std::make_unique<Rig>(QStringLiteral("SettingsApp"));
    Devices d;
    d.cameras = 2;
    frame = &rig->Start(d);
    frame->OnActivate();
    mftest::WaitForCameraInitialisation(*frame);
    ASSERT_FALSE(frame->IsInitializingCameras());
    path = rig->folder + QStringLiteral("/app.tvst");
  }
  void TearDown() override {
    AnalysisElements().Clear();
    rig.reset();
  }
  void Append(const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(text);
  }
  std::unique_ptr<Rig> rig;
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
  const QStringList connectCodes = {QStringLiteral("C214"), QStringLiteral("C985"), QStringLiteral("C986"),
                                    QStringLiteral("C987")};
  auto connects = [&](const LogWatch& log) {
    int n = 0;
    for (const QString& c : connectCodes) n += log.Count(c);
    return n;
  };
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
  ext->Sender().Disconnect();
}

TEST_F(SettingsApp, ATextLoadSetsTheParametersOfTheProgramsAnalysisElements) {
  AnalysisElements().Rebuild(false, 0, 0);
  ASSERT_EQ(AnalysisElements().Count(), 1);
  ASSERT_TRUE(frame->WriteTextSettingsFile(path));
  Append("ZQM_5001\t//parameters to compute\n1\t//Number of parameters\n0\t//Use average cent grav\n"
         "2\t//Active LED number\n5\t//Active marker number\n0\t//param index\n0\t//Global parameters\n"
         "1\t//Total time\n0\t//Total length\n1\t//Average speed\n");
  ASSERT_TRUE(frame->LoadTextSettings(path));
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
  CMrkConnect& list = metr->Connections();
  list.Clear();
  for (int i = 0; i < 2; ++i) {
    list.AddConnection();
    list.SetId(i, 40 + i);
    list.SetName(i, QStringLiteral("Head/Tail %1").arg(i));
    list.SetFirstMarker(i, i);
    list.SetSecondMarker(i, i + 2);
    list.SetColor(i, 10, 20, uint8_t(30 + i));
  }
  metr->SetTolerance(8.25);
  for (bool binary : {true, false}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    ASSERT_TRUE(binary ? frame->WriteBinarySettingsFile(path) : frame->WriteTextSettingsFile(path));
    metr->Connections().Clear();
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
  z->SetSnapshotCount(10);
  z->SetCalibrationType(0);
  SettingsBlockSet set;
  ASSERT_EQ(set.ReadAll(stream).error, SettingsError::Ok);
  ASSERT_EQ(set.GetBlockCount(1070), 1);
  BlockSettingsLoader& loader = frame->GetSettings().blockLoader;
  loader.Reset();
  frame->GetSettings().codecs.Find(1070)->ApplyBlocks(1070, loader.State(), set, 0);
  frame->GetSettings().codecs.Find(1067)->ApplyBlocks(1067, loader.State(), set, 0);
  EXPECT_EQ(z->GetSnapshotCount(), 13);
  EXPECT_EQ(z->GetCalibrationType(), 1);
}

}  // namespace
