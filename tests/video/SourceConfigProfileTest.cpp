/*
 * Checks how the list of source configurations is turned into bytes, read back, and stored in the
 * profile. Encoding and decoding are tested on fixed bytes first, then saving and loading go
 * through g_SourceConfigs and a scratch profile. A decode that fails must leave the caller's list
 * as it was.
 */
#include <gtest/gtest.h>

#include <QByteArray>

#include "platform/Profile.h"
#include "video/VideoSourceTable.h"

namespace {
std::vector<ZQM_VIDEO_SRC_CONFIG> Configs(std::initializer_list<int> v) {
  std::vector<ZQM_VIDEO_SRC_CONFIG> out;
  for (int c : v) out.push_back(ZQM_VIDEO_SRC_CONFIG(c));
  return out;
}
}  // namespace

TEST(SourceConfigProfile, EncodesCountThenRawValues) {
  const QByteArray bytes = EncodeSourceConfigs(Configs({1, 2}));
  // A two-byte count, then four bytes per value, low byte first: 2 + 2 * 4 = 10. The length is
  // passed because the data contains zero bytes.
  const QByteArray expected("\x02\x00\x01\x00\x00\x00\x02\x00\x00\x00", 10);
  EXPECT_EQ(bytes, expected);
  std::vector<ZQM_VIDEO_SRC_CONFIG> back;
  ASSERT_TRUE(DecodeSourceConfigs(bytes, back));
  EXPECT_EQ(back, Configs({1, 2}));
}

TEST(SourceConfigProfile, DamagedBytesAreRefusedAndLeaveTheArray) {
  struct Case {
    const char* what;
    QByteArray bytes;
  } cases[] = {
      {"empty", QByteArray()},
      {"count beyond the bytes", QByteArray("\x03\x00\x01\x00\x00\x00", 6)},
      {"large count beyond the bytes", QByteArray("\xFF\xFF\xFF\xFF\xFF\x7F\x01\x00\x00\x00", 10)},
      {"unknown configuration", QByteArray("\x01\x00\x07\x00\x00\x00", 6)},
      {"cut value", QByteArray("\x01\x00\x01\x00", 4)},
  };
  for (const Case& c : cases) {
    // Filled beforehand, so that a decoder which clears or partly fills the list before refusing
    // is noticed.
    std::vector<ZQM_VIDEO_SRC_CONFIG> configs = Configs({2});
    EXPECT_FALSE(DecodeSourceConfigs(c.bytes, configs)) << c.what;
    EXPECT_EQ(configs, Configs({2})) << c.what;
  }
  std::vector<ZQM_VIDEO_SRC_CONFIG> none;
  // A count of zero is a valid empty list, unlike no bytes at all.
  EXPECT_TRUE(DecodeSourceConfigs(QByteArray("\x00\x00", 2), none));
  EXPECT_TRUE(none.empty());
}

TEST(SourceConfigProfile, RoundTripsThroughTheProfile) {
  g_SourceConfigs = Configs({1, 2});
  ASSERT_TRUE(SaveSourceConfigsToProfile());
  std::vector<ZQM_VIDEO_SRC_CONFIG> back;
  ASSERT_TRUE(LoadSourceConfigsFromProfile(back));
  EXPECT_EQ(back, Configs({1, 2}));
  // The shorter list shows that saving and loading replace the earlier two entries.
  g_SourceConfigs = Configs({2});
  ASSERT_TRUE(SaveSourceConfigsToProfile());
  ASSERT_TRUE(LoadSourceConfigsFromProfile(back));
  EXPECT_EQ(back, Configs({2}));
  EXPECT_TRUE(platform::ProfileFilePath().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")))
      << "the test writes only its scratch profile";
}
