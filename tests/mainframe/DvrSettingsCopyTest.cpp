// The settings copied into each MPEG-4 recording: every recording's JQST
// chunk holds the block saver's stream of its own source.
#include <gtest/gtest.h>

#include "../experiments/ExperimentFixtures.h"
#include "DvrRig.h"
#include "avi/FfmpegAviReader.h"
#include "events/ZQM_EventGlobal.h"
#include "events/ui/EventPaneHost.h"
#include "experiments/ZQM_ExperimentList.h"
#include "sections/SettingsPersistence.h"
#include "settings/SettingsBlockSet.h"

using namespace dvrtest;

TEST(DvrSettingsCopy, EachRecordingCarriesItsSourcesSettings) {
  LiveRig live(QStringLiteral("DvrJqst"), 2);
  CMainFrame& frame = StartReady(live, 2, false);
  frame.OnDvrRecord();
  ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); }));
  std::vector<uint8_t> expected[2];
  for (int i = 0; i < 2; ++i)
    expected[i] = frame.GetSettings().blockSaver.WriteRecordingStream(i, nullptr, RecordingStreamSetup::ForRecording(false, 2));
  PumpFor(1000);
  frame.OnDvrStop();
  ASSERT_TRUE(PumpUntil([] { return Finalised(0) && Finalised(1); }));
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const QString path = live.recordings + Today() + QStringLiteral("001_%1.AVI").arg(i + 1);
    FfmpegAviReader reader(path.toStdString());
    ASSERT_EQ(reader.GetOpenResult(), FfmpegAviReader::kOpenOk);
    ASSERT_GT(reader.GetSettingsBlobSize(), 0);
    std::vector<uint8_t> got(reader.GetSettingsBlob(), reader.GetSettingsBlob() + reader.GetSettingsBlobSize());
    if (got.size() % 2) got.push_back(0);
    EXPECT_EQ(got.size() % 2, 0u);
    EXPECT_EQ(got, expected[i]);
    SettingsBlockSet set;
    set.ReadAll(got);
    // The program-wide 3-D and marker sections go with source 1 only.
    for (int id : {1034, 1032, 1033}) EXPECT_EQ(set.GetBlockCount(id), i == 0 ? 1 : 0) << id;
    EXPECT_EQ(set.GetBlockCount(1004), 1);
  }
}

// The settings a recording carries follow the site's setup: the sync
// outputs and the UDP sender's settings only with the BNC control box, the
// common event settings only when linked to the acquisition system through
// the card (modes 0 and 2), the program-wide combination events when linked,
// and a source's own combination events with the input events when
// standalone. Each site has all of them defined; its recording holds its own.
TEST(DvrSettingsCopy, EachRecordingCarriesTheSectionsOfItsSetup) {
  struct Row {
    const char* name;
    const char* control;
    int cardMode;
    int syncOutputs, commonEvents, sender, global, sourceCombinations, inputs;
  };
  const Row rows[] = {
      {"linked, acquisition system clock", "Linked", 0, 0, 1, 0, 1, 0, 0},
      {"linked, BNC control box", "Linked", 2, 1, 1, 1, 1, 0, 0},
      {"standalone", "Standalone", 3, 0, 0, 0, 0, 1, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    LiveRig live(QStringLiteral("DvrJqstSetup%1").arg(r.cardMode), r.cardMode, QLatin1String(r.control));
    CMainFrame& frame = StartReady(live, r.cardMode, false);
    const bool standalone = QLatin1String(r.control) == QLatin1String("Standalone");
    if (standalone) {
      fx::Experiment e;
      fx::WriteExperiment(live.recordings.toStdString(), "E", e);
      MainExperimentList().ReadFolder(live.recordings.toStdString());
      ASSERT_EQ(MainExperimentList().experiments.size(), 1u);
      MainExperimentList().SetCurrentExperimentIndex(0);
      frame.GetDvrState().naming.reset();
    }
    {
      AllEngineLocks locks;
      for (int i = 0; i < 2; ++i) Engine(i)->AddCombinationEvent();
      AddGlobalCombinationEvent();
      AddInputEvent();
    }
    frame.OnDvrRecord();
    ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); }));
    PumpFor(500);
    frame.OnDvrStop();
    ASSERT_TRUE(WaitStopped());
    QStringList avis = QDir(live.recordings).entryList({QStringLiteral("*.AVI")}, QDir::Files, QDir::Name);
    if (standalone) avis = QDir(live.recordings + QStringLiteral("E")).entryList({QStringLiteral("*.AVI")}, QDir::Files, QDir::Name);
    ASSERT_EQ(avis.size(), 2) << avis.join(QLatin1Char(' ')).toStdString();
    for (const QString& name : avis) {
      SCOPED_TRACE(name.toStdString());
      const QString path = (standalone ? live.recordings + QStringLiteral("E/") : live.recordings) + name;
      FfmpegAviReader reader(path.toStdString());
      ASSERT_EQ(reader.GetOpenResult(), FfmpegAviReader::kOpenOk);
      ASSERT_GT(reader.GetSettingsBlobSize(), 0);
      std::vector<uint8_t> got(reader.GetSettingsBlob(), reader.GetSettingsBlob() + reader.GetSettingsBlobSize());
      SettingsBlockSet set;
      set.ReadAll(got);
      EXPECT_EQ(set.GetBlockCount(1041), r.syncOutputs);
      EXPECT_EQ(set.GetBlockCount(1075), r.commonEvents);
      EXPECT_EQ(set.GetBlockCount(1060), r.sender);
      EXPECT_EQ(set.GetBlockCount(1035), r.global);
      EXPECT_EQ(set.GetBlockCount(1084), r.sourceCombinations);
      EXPECT_EQ(set.GetBlockCount(1086), r.inputs);
      EXPECT_EQ(set.GetBlockCount(1004), 1);
    }
    {
      AllEngineLocks locks;
      DeleteAllGlobalCombinationEvents();
      DeleteAllInputEvents();
      for (int i = 0; i < 2; ++i) Engine(i)->DeleteAllCombinationEvents();
    }
    MainExperimentList().ClearExperiments();
    MainExperimentList().SetCurrentExperimentIndex(-1);
    MainExperimentList().SetCurrentSessionIndex(-1);
  }
}
