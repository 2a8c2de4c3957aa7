// The check of the obtained context in the catalogue's terms: the screens as
// display modes (usable ones only, in the catalogue's order), the renderer as
// hardware or software device, and the windowed choice on the desktop.
#include <gtest/gtest.h>

#include "display/D3DEnumeration.h"

namespace {

using namespace display;

GlContextReport Context(const char* renderer, int alpha = 8) {
  GlContextReport r;
  r.valid = true;
  r.vendor = "Mesa";
  r.renderer = renderer;
  r.version = "4.5 (Compatibility Profile) Mesa";
  r.maxTextureSize = 8192;
  r.alphaBits = alpha;
  return r;
}

TEST(ContextCheck, DisplayModesAreFilteredAndSorted) {
  AdapterCatalog catalog;
  const std::vector<DisplayMode> screens = {
      {1920, 1080, 75, kFmtX8R8G8B8}, {1920, 1080, 60, kFmtX8R8G8B8}, {640, 480, 60, kFmtA2R10G10B10},
      {640, 480, 60, kFmtR3G3B2},     {320, 240, 60, kFmtX8R8G8B8},   {1280, 1024, 60, kFmtR5G6B5},
  };
  ASSERT_EQ(catalog.Enumerate(Context("llvmpipe (LLVM 15.0.6, 256 bits)"), screens), 0);
  ASSERT_EQ(catalog.adapters.GetCount(), 1u);
  const AdapterInfo& a = catalog.adapters[0];
  EXPECT_EQ(a.identifier.vendor, "Mesa");
  // 10-bit modes pass the colour check, 2-bit ones and modes below the
  // minimum size do not; equal sizes go by colour bits, then refresh rate.
  const DisplayMode expected[] = {
      {640, 480, 60, kFmtA2R10G10B10}, {1280, 1024, 60, kFmtR5G6B5}, {1920, 1080, 60, kFmtX8R8G8B8},
      {1920, 1080, 75, kFmtX8R8G8B8}};
  ASSERT_EQ(a.displayModes.GetCount(), 4u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(a.displayModes[i], expected[i]) << i;
  ASSERT_EQ(a.devices.GetCount(), 1u);
  EXPECT_EQ(a.devices[0].deviceType, uint32_t(kDevTypeSw));
  EXPECT_EQ(catalog.Enumerate(GlContextReport{}, screens), HRESULT(0x80004005u));
}

TEST(ContextCheck, TheWindowedChoiceOnTheDesktop) {
  struct Case {
    const char* what;
    const char* renderer;
    DisplayMode desktop;
    uint32_t minWidth, minHeight;
    bool found;
    uint32_t deviceType, vertexProcessing;
  } cases[] = {
      {"hardware, 32-bit desktop", "Radeon RX", {1920, 1080, 60, kFmtX8R8G8B8}, 640, 480, true, kDevTypeHal, kHardwareVp},
      {"software rasterizer", "llvmpipe", {1920, 1080, 60, kFmtX8R8G8B8}, 640, 480, true, kDevTypeSw, kSoftwareVp},
      {"desktop smaller than the composite", "Radeon RX", {1920, 1080, 60, kFmtX8R8G8B8}, 2400, 2000, false, 0, 0},
      {"16-bit desktop, 32-bit context", "Radeon RX", {1920, 1080, 60, kFmtR5G6B5}, 640, 480, true, kDevTypeHal,
       kHardwareVp},
      {"30-bit desktop, 32-bit context", "Radeon RX", {1920, 1080, 60, kFmtA2R10G10B10}, 640, 480, true, kDevTypeHal,
       kHardwareVp},
      {"30-bit desktop, software rasterizer", "llvmpipe", {2560, 1440, 60, kFmtA2R10G10B10}, 640, 480, true,
       kDevTypeSw, kSoftwareVp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AdapterCatalog catalog;
    catalog.minFullscreenWidth = c.minWidth;
    catalog.minFullscreenHeight = c.minHeight;
    catalog.usesDepthBuffer = false;
    ASSERT_EQ(catalog.Enumerate(Context(c.renderer), {c.desktop}), 0);
    DeviceChoice choice;
    EXPECT_EQ(FindWindowedCombo(catalog, c.desktop, false, false, choice), c.found);
    if (!c.found) continue;
    EXPECT_EQ(choice.GetDevice()->deviceType, c.deviceType);
    EXPECT_EQ(choice.GetDisplayMode(), c.desktop);
    EXPECT_EQ(choice.GetBackBufferFormat(), uint32_t(kFmtA8R8G8B8));
    EXPECT_EQ(choice.GetVertexProcessingType(), c.vertexProcessing);
  }
}

}  // namespace
