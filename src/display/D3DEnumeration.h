// The check of the graphics context the renderer obtained, kept in the form
// of the adapter catalogue the renderer was designed around: the context is
// the one adapter (vendor, renderer and version as its identifier), the
// screens are its display modes, a hardware or software rasterizer its
// device type, and the context's pixel format its one windowed combination.
// The choice fails when the composite picture does not fit on the desktop or
// in a texture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display/CTArray.h"

namespace display {

using HRESULT = int32_t;

// Pixel formats by their Direct3D numbers, as the catalogue's lists hold them.
enum : uint32_t {
  kFmtR8G8B8 = 20,
  kFmtA8R8G8B8 = 21,
  kFmtX8R8G8B8 = 22,
  kFmtR5G6B5 = 23,
  kFmtX1R5G5B5 = 24,
  kFmtA1R5G5B5 = 25,
  kFmtA4R4G4B4 = 26,
  kFmtR3G3B2 = 27,
  kFmtA8R3G3B2 = 29,
  kFmtX4R4G4B4 = 30,
  kFmtA2B10G10R10 = 31,
  kFmtA2R10G10B10 = 35,
  kFmtD16Lockable = 70,
  kFmtD32 = 71,
  kFmtD15S1 = 73,
  kFmtD24S8 = 75,
  kFmtD24X8 = 77,
  kFmtD24X4S4 = 79,
  kFmtD16 = 80,
};
enum : uint32_t { kDevTypeHal = 1, kDevTypeRef = 2, kDevTypeSw = 3 };
enum : uint32_t { kSoftwareVp = 0, kMixedVp = 1, kHardwareVp = 2, kPureHardwareVp = 3 };

uint32_t FormatColourBits(uint32_t format);
uint32_t FormatAlphaBits(uint32_t format);
uint32_t FormatDepthBits(uint32_t format);
uint32_t FormatStencilBits(uint32_t format);
// The format of a screen or context by its bits per channel (0 when none fits).
uint32_t FormatOfChannelBits(int red, int green, int blue, int alpha);
uint32_t FormatOfScreenDepth(int depth);
// Software rasterizers (llvmpipe, softpipe, swrast) count as the software
// device, everything else as the hardware device.
uint32_t DeviceTypeOfRenderer(const std::string& renderer);

struct DisplayMode {
  uint32_t width = 0, height = 0, refreshRate = 0, format = 0;
  bool operator==(const DisplayMode&) const = default;
};
// Width, then height, then colour bits, then refresh rate, each ascending.
int CompareDisplayModes(const DisplayMode& a, const DisplayMode& b);

struct AdapterIdentifier {
  std::string vendor, renderer, version;
};

struct DSMSConflict {
  uint32_t depthStencilFormat = 0, multisampleType = 0;
};

struct DeviceCombo {
  uint32_t adapterOrdinal = 0, deviceType = 0, adapterFormat = 0, backBufferFormat = 0;
  bool windowed = false;
  CTArray<unsigned long> depthStencilFormats, multisampleTypes, multisampleQualities, vertexProcessingTypes,
      presentIntervals;
  CTArray<DSMSConflict> conflicts;
};

struct DeviceInfo {
  uint32_t adapterOrdinal = 0, deviceType = 0;
  int32_t maxTextureSize = 0;  // the capability the composite must fit
  CTArray<DeviceCombo> combos;
};

struct AdapterInfo {
  uint32_t adapterOrdinal = 0;
  AdapterIdentifier identifier;
  CTArray<DisplayMode> displayModes;
  CTArray<DeviceInfo> devices;
};

// What the obtained context reports about itself.
struct GlContextReport {
  bool valid = false;
  std::string vendor, renderer, version;
  int32_t maxTextureSize = 0;
  int redBits = 8, greenBits = 8, blueBits = 8, alphaBits = 0;
};

class AdapterCatalog {
 public:
  AdapterCatalog();
  // Fills the adapter list from the context and the screens' modes; E_FAIL
  // without a valid context.
  HRESULT Enumerate(const GlContextReport& context, const std::vector<DisplayMode>& screens);

  uint32_t minFullscreenWidth = 640, minFullscreenHeight = 480;
  uint32_t minColourBits = 5, minAlphaBits = 0;
  bool usesMixedVp = true;
  bool usesDepthBuffer = true;
  uint32_t minDepthBits = 15, minStencilBits = 0;
  CTArray<unsigned long> adapterFormats, backBufferFormats, depthStencilFormats, multisampleTypes;
  CTArray<AdapterInfo> adapters;
};

// The configuration the renderer uses: positions into the catalogue.
class DeviceChoice {
 public:
  const AdapterInfo* adapter = nullptr;
  int32_t modeIndex = 0, deviceIndex = 0, comboIndex = 0, depthStencilIndex = 0;

  DisplayMode GetDisplayMode() const;
  const DeviceInfo* GetDevice() const;
  const DeviceCombo* GetCombo() const;
  uint32_t GetBackBufferFormat() const;
  uint32_t GetVertexProcessingType() const;
};

// The best windowed combination whose adapter format is the desktop's, as
// the renderer's choice; false when there is none or the desktop mode is not
// among the usable modes.
bool FindWindowedCombo(const AdapterCatalog& catalog, const DisplayMode& desktop, bool requireHal, bool requireRef,
                       DeviceChoice& choice);

}  // namespace display
