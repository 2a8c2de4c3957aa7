// The settings copied into each MPEG-4 recording: every recording's JQST
// chunk holds the block saver's stream of its own source.
#include <gtest/gtest.h>

#include "DvrRig.h"
#include "avi/FfmpegAviReader.h"
#include "sections/SettingsPersistence.h"
#include "settings/SettingsBlockSet.h"

using namespace dvrtest;

TEST(DvrSettingsCopy, EachRecordingCarriesItsSourcesSettings) {
  LiveRig live(QStringLiteral("DvrJqst"), 2);
  CMainFrame& frame = StartReady(live, 2, false);
  frame.OnDvrRecord();
  ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); }));
  std::vector<uint8_t> expected[2];
  for (int i = 0; i < 2; ++i) expected[i] = frame.GetSettings().blockSaver.WriteRecordingStream(i);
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
