// A source's background image in the block form: written only while one is
// loaded, taken back only whole and at the source's own size; anything else
// switches background subtraction off and leaves the image as it was.
#include <gtest/gtest.h>

#include <functional>
#include <opencv2/core.hpp>

#include "SectionsFixture.h"
#include "settings/SettingsBlockSet.h"

namespace sectiontest {
namespace {

class BackgroundSection : public SectionsFixture {
 protected:
  // A loaded background of source s whose pixels count up from `seed`.
  void LoadBackground(int s, uint8_t seed) {
    SourceEngine& e = E(s);
    platform::CSLock lock(e.Lock());
    const int w = e.GetFrameWidth(), h = e.GetFrameHeight();
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(seed + i * 7);
    bool ok = false;
    e.SetBackgroundFromImage(w, h, pixels.data(), pixels.size(), ok);
    ASSERT_TRUE(ok);
    e.SetBackgroundLoaded(true);
    e.SetUseBackground(true);
  }
  std::vector<uint8_t> Block(int s) {
    platform::ByteWriter out(16);
    EXPECT_TRUE(settings->blockSaver.WriteSection(out, 1036, s));
    std::vector<uint8_t> bytes;
    CopyStreamTo(out, bytes);
    return bytes;
  }
  void Apply(int s, const std::vector<uint8_t>& stream) {
    SettingsBlockSet set;
    ASSERT_EQ(set.ReadAll(stream).error, SettingsError::Ok);
    settings->blockLoader.Reset();
    settings->codecs.Find(1036)->ApplyBlocks(1036, settings->blockLoader.State(), set, s);
  }
  cv::Mat Image(int s) { return E(s).GetWorkspace().full.background.mat.clone(); }
  static bool Same(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
  }
  static void PutI32(std::vector<uint8_t>& v, size_t at, int32_t x) {
    for (int i = 0; i < 4; ++i) v[at + size_t(i)] = uint8_t(uint32_t(x) >> (8 * i));
  }
};

TEST_F(BackgroundSection, AFrameSizedImageTravelsWholeAndOnlyWhileLoaded) {
  {
    platform::ByteWriter out(16);
    settings->blockSaver.WriteSection(out, 1036, 0);
    EXPECT_EQ(out.Size(), 0u);  // nothing loaded, nothing written
  }
  LoadBackground(0, 3);
  const cv::Mat stored = Image(0);
  const std::vector<uint8_t> block = Block(0);
  EXPECT_EQ(block.size(), 24u + 640u * 480u * 4u);

  LoadBackground(0, 90);  // another image in its place
  {
    platform::CSLock lock(E(0).Lock());
    E(0).SetBackgroundLoaded(false);
  }
  Apply(0, block);
  EXPECT_TRUE(Same(Image(0), stored));
  EXPECT_TRUE(E(0).GetBackgroundLoaded());
  EXPECT_TRUE(E(0).GetUseBackground());
}

TEST_F(BackgroundSection, AnImageOfAnotherSizeOrNotWholeSwitchesSubtractionOff) {
  LoadBackground(0, 3);
  const std::vector<uint8_t> block = Block(0);
  struct Case {
    const char* name;
    int source;
    std::function<void(std::vector<uint8_t>&)> spoil;
  };
  const Case cases[] = {
      {"640x480 on the 320x240 source", 1, [](std::vector<uint8_t>&) {}},
      {"the count not w x h x 4", 0, [](std::vector<uint8_t>& b) {
         // A shorter count with the stored width and height: the image is cut off.
         const int32_t n = 640 * 479 * 4;
         PutI32(b, 4, n);
         b.resize(24 + size_t(n));
       }},
      {"3 bytes per pixel", 0, [](std::vector<uint8_t>& b) { PutI32(b, 16, 3); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadBackground(c.source, 50);
    const cv::Mat before = Image(c.source);
    std::vector<uint8_t> b = block;
    c.spoil(b);
    Apply(c.source, b);
    EXPECT_TRUE(Same(Image(c.source), before));
    EXPECT_FALSE(E(c.source).GetBackgroundLoaded());
    EXPECT_FALSE(E(c.source).GetUseBackground());
  }
}

TEST_F(BackgroundSection, TwoImagesInOneSetLeaveTheSourceAsItWas) {
  LoadBackground(0, 3);
  std::vector<uint8_t> twice = Block(0);
  const std::vector<uint8_t> one = twice;
  twice.insert(twice.end(), one.begin(), one.end());
  LoadBackground(0, 77);
  const cv::Mat before = Image(0);
  Apply(0, twice);
  EXPECT_TRUE(Same(Image(0), before));
  EXPECT_TRUE(E(0).GetBackgroundLoaded());
  EXPECT_TRUE(E(0).GetUseBackground());
}

}  // namespace
}  // namespace sectiontest
