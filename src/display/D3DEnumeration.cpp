/*
 * Describes an OpenGL context and the screens' modes in the terms of a Direct3D device
 * enumeration, then picks a windowed setting from it. Enumerate filters and sorts the modes, and
 * builds one adapter with one device whose combos pair a desktop format with the context's own
 * format. FindWindowedCombo searches that result for the current desktop and fills a DeviceChoice,
 * whose getters look the entries up by index. The choice points into the catalogue, so a further
 * Enumerate makes it stale and the search has to be run again.
 */
#include "display/D3DEnumeration.h"

#include <algorithm>
#include <cctype>

namespace display {

namespace {
constexpr HRESULT kEFail = HRESULT(0x80004005u);

bool Contains(const CTArray<unsigned long>& list, unsigned long v) {
  for (uint32_t i = 0; i < list.GetCount(); ++i)
    if (list[i] == v) return true;
  return false;
}
}  // namespace

// This is the width of the narrowest colour channel, not the sum: R5G6B5 gives 5 and R3G3B2 gives
// 2. An unknown format gives 0 and so fails a minimum above 0.
uint32_t FormatColourBits(uint32_t f) {
  switch (f) {
    case kFmtR8G8B8: case kFmtA8R8G8B8: case kFmtX8R8G8B8: return 8;
    case kFmtR5G6B5: case kFmtX1R5G5B5: case kFmtA1R5G5B5: return 5;
    case kFmtA4R4G4B4: case kFmtX4R4G4B4: return 4;
    case kFmtR3G3B2: case kFmtA8R3G3B2: return 2;
    case kFmtA2B10G10R10: case kFmtA2R10G10B10: return 10;
    default: return 0;
  }
}

// Formats with an unused X channel count as having no alpha, so X8R8G8B8 gives 0 where A8R8G8B8
// gives 8.
uint32_t FormatAlphaBits(uint32_t f) {
  switch (f) {
    case kFmtA8R8G8B8: case kFmtA8R3G3B2: return 8;
    case kFmtA1R5G5B5: return 1;
    case kFmtA4R4G4B4: return 4;
    case kFmtA2B10G10R10: case kFmtA2R10G10B10: return 2;
    default: return 0;
  }
}

uint32_t FormatDepthBits(uint32_t f) {
  switch (f) {
    case kFmtD32: return 32;
    case kFmtD15S1: return 15;
    case kFmtD24S8: case kFmtD24X8: case kFmtD24X4S4: return 24;
    case kFmtD16: return 16;
    default: return 0;
  }
}

uint32_t FormatStencilBits(uint32_t f) {
  switch (f) {
    case kFmtD15S1: return 1;
    case kFmtD24S8: return 8;
    case kFmtD24X4S4: return 4;
    default: return 0;
  }
}

// The colour bits must match exactly, while alpha only chooses between the A and X forms: 8/8/8
// with 8 alpha bits is A8R8G8B8, with 0 it is X8R8G8B8. Other layouts give 0.
uint32_t FormatOfChannelBits(int red, int green, int blue, int alpha) {
  if (red == 10 && green == 10 && blue == 10) return kFmtA2R10G10B10;
  if (red == 8 && green == 8 && blue == 8) return alpha >= 8 ? kFmtA8R8G8B8 : kFmtX8R8G8B8;
  if (red == 5 && green == 6 && blue == 5) return kFmtR5G6B5;
  if (red == 5 && green == 5 && blue == 5) return alpha >= 1 ? kFmtA1R5G5B5 : kFmtX1R5G5B5;
  return 0;
}

uint32_t FormatOfScreenDepth(int depth) {
  if (depth >= 30) return kFmtA2R10G10B10;
  if (depth >= 24) return kFmtX8R8G8B8;
  if (depth == 16) return kFmtR5G6B5;
  if (depth == 15) return kFmtX1R5G5B5;
  return 0;
}

uint32_t DeviceTypeOfRenderer(const std::string& renderer) {
  std::string r = renderer;
  // tolower is undefined for negative values, so each character goes through unsigned char first.
  std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  for (const char* soft : {"llvmpipe", "softpipe", "swrast", "software rasterizer"})
    if (r.find(soft) != std::string::npos) return kDevTypeSw;
  // A renderer name without one of these words, an empty one included, counts as hardware.
  return kDevTypeHal;
}

int CompareDisplayModes(const DisplayMode& a, const DisplayMode& b) {
  // Comparing instead of subtracting avoids unsigned wrap-around: 640 - 800 would come out as a
  // huge positive number.
  auto cmp = [](uint32_t x, uint32_t y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = cmp(a.width, b.width)) return c;
  if (int c = cmp(a.height, b.height)) return c;
  // Formats are ranked by channel width alone, so X8R8G8B8 and A8R8G8B8 tie here and a result of 0
  // does not mean that the two modes are identical.
  if (int c = cmp(FormatColourBits(a.format), FormatColourBits(b.format))) return c;
  return cmp(a.refreshRate, b.refreshRate);
}

AdapterCatalog::AdapterCatalog() {
  // Enumerate walks these lists from front to back, so their order decides the order of the
  // formats in its results.
  for (unsigned long f : {kFmtR5G6B5, kFmtX1R5G5B5, kFmtA1R5G5B5, kFmtX8R8G8B8, kFmtA8R8G8B8, kFmtA2R10G10B10}) {
    adapterFormats.Add(f);
    backBufferFormats.Add(f);
  }
  for (unsigned long f : {kFmtD16, kFmtD15S1, kFmtD24X8, kFmtD24X4S4, kFmtD24S8, kFmtD32}) depthStencilFormats.Add(f);
  for (unsigned long t = 0; t <= 16; ++t) multisampleTypes.Add(t);
}

HRESULT AdapterCatalog::Enumerate(const GlContextReport& context, const std::vector<DisplayMode>& screens) {
  // The old result goes first, so an invalid context leaves an empty catalogue and not a stale
  // one.
  adapters.RemoveAll();
  if (!context.valid) return kEFail;
  AdapterInfo adapter;
  adapter.adapterOrdinal = 0;
  adapter.identifier = {context.vendor, context.renderer, context.version};
  CTArray<unsigned long> formatsInUse;
  // With formats in the outer loop, formatsInUse follows the order of adapterFormats and not that
  // of the screens. A mode reported twice is kept twice; only the format list is free of
  // duplicates.
  for (uint32_t f = 0; f < adapterFormats.GetCount(); ++f)
    for (const DisplayMode& m : screens) {
      if (m.format != adapterFormats[f]) continue;
      if (m.width < minFullscreenWidth || m.height < minFullscreenHeight) continue;
      if (FormatColourBits(m.format) < minColourBits || FormatAlphaBits(m.format) < minAlphaBits) continue;
      adapter.displayModes.Add(m);
      if (!Contains(formatsInUse, m.format)) formatsInUse.Add(m.format);
    }
  // Insertion sort keeps equal modes in the order they were listed.
  for (uint32_t i = 1; i < adapter.displayModes.GetCount(); ++i)
    for (uint32_t j = i; j > 0 && CompareDisplayModes(adapter.displayModes[j], adapter.displayModes[j - 1]) < 0; --j)
      std::swap(adapter.displayModes[j], adapter.displayModes[j - 1]);

  // One device: the context, hardware or software by its renderer. Its one
  // pixel format is the only back buffer it can present windowed.
  DeviceInfo device;
  device.adapterOrdinal = 0;
  device.deviceType = DeviceTypeOfRenderer(context.renderer);
  device.maxTextureSize = context.maxTextureSize;
  // If the context's bits match no back buffer format, no combo is made, and the device and
  // adapter are left out below as well.
  const uint32_t contextFormat =
      FormatOfChannelBits(context.redBits, context.greenBits, context.blueBits, context.alphaBits);
  for (uint32_t a = 0; a < formatsInUse.GetCount(); ++a)
    for (uint32_t b = 0; b < backBufferFormats.GetCount(); ++b) {
      const uint32_t bb = uint32_t(backBufferFormats[b]);
      if (FormatAlphaBits(bb) < minAlphaBits) continue;
      // A window presents its context's format on a desktop of any depth
      // (a 24-bit context on a 30-bit desktop included).
      const bool presentable = bb == contextFormat;
      // One back buffer format at most passes, giving one combo for each desktop format in use.
      // Modes in X8R8G8B8 and A2R10G10B10 with an 8/8/8/8 context give two combos, both with an
      // A8R8G8B8 back buffer.
      if (!presentable) continue;
      DeviceCombo combo;
      combo.adapterOrdinal = 0;
      combo.deviceType = device.deviceType;
      combo.adapterFormat = uint32_t(formatsInUse[a]);
      combo.backBufferFormat = bb;
      combo.windowed = true;
      // Hardware has to be added before software, because GetVertexProcessingType returns the
      // first entry.
      if (device.deviceType == kDevTypeHal) combo.vertexProcessingTypes.Add(kHardwareVp);
      combo.vertexProcessingTypes.Add(kSoftwareVp);
      combo.presentIntervals.Add(0);
      combo.multisampleTypes.Add(0);
      combo.multisampleQualities.Add(0);
      if (usesDepthBuffer) {
        for (uint32_t d = 0; d < depthStencilFormats.GetCount(); ++d) {
          const uint32_t df = uint32_t(depthStencilFormats[d]);
          // With minimums of 24 depth and 8 stencil bits, for example, only D24S8 passes; D32
          // fails for having no stencil.
          if (FormatDepthBits(df) >= minDepthBits && FormatStencilBits(df) >= minStencilBits)
            combo.depthStencilFormats.Add(df);
        }
        if (combo.depthStencilFormats.GetCount() == 0) continue;
      }
      device.combos.Add(combo);
    }
  // Add stores a copy, so the device must be complete before it joins the adapter, and the adapter
  // before it joins the catalogue.
  if (device.combos.GetCount() > 0) adapter.devices.Add(device);
  if (adapter.devices.GetCount() > 0) adapters.Add(adapter);
  // Success is returned even when nothing usable was found; a caller sees that from an empty
  // adapters array.
  return 0;
}

DisplayMode DeviceChoice::GetDisplayMode() const {
  DisplayMode m;
  // A negative index turns into a very large unsigned one, which GetAt rejects; m then keeps its
  // default values.
  if (adapter) adapter->displayModes.GetAt(m, uint32_t(modeIndex));
  return m;
}

const DeviceInfo* DeviceChoice::GetDevice() const {
  // The sign is tested before the cast, so an unset index such as -1 gives null instead of an
  // access out of range.
  if (!adapter || deviceIndex < 0 || uint32_t(deviceIndex) >= adapter->devices.GetCount()) return nullptr;
  return &adapter->devices[uint32_t(deviceIndex)];
}

const DeviceCombo* DeviceChoice::GetCombo() const {
  const DeviceInfo* d = GetDevice();
  if (!d || comboIndex < 0 || uint32_t(comboIndex) >= d->combos.GetCount()) return nullptr;
  return &d->combos[uint32_t(comboIndex)];
}

uint32_t DeviceChoice::GetBackBufferFormat() const {
  const DeviceCombo* c = GetCombo();
  return c ? c->backBufferFormat : 0;
}

uint32_t DeviceChoice::GetVertexProcessingType() const {
  const DeviceCombo* c = GetCombo();
  // Without a valid combo the answer falls back to software processing.
  return c && c->vertexProcessingTypes.GetCount() ? uint32_t(c->vertexProcessingTypes[0]) : kSoftwareVp;
}

bool FindWindowedCombo(const AdapterCatalog& catalog, const DisplayMode& desktop, bool requireHal, bool requireRef,
                       DeviceChoice& choice) {
  const AdapterInfo* bestAdapter = nullptr;
  int32_t bestDevice = -1, bestCombo = -1;
  uint32_t bestType = 0;
  bool perfect = false;
  for (uint32_t a = 0; a < catalog.adapters.GetCount() && !perfect; ++a) {
    const AdapterInfo& adapter = catalog.adapters[a];
    for (uint32_t d = 0; d < adapter.devices.GetCount() && !perfect; ++d) {
      const DeviceInfo& device = adapter.devices[d];
      if (requireHal && device.deviceType != kDevTypeHal) continue;
      if (requireRef && device.deviceType != kDevTypeRef) continue;
      for (uint32_t c = 0; c < device.combos.GetCount(); ++c) {
        const DeviceCombo& combo = device.combos[c];
        if (!combo.windowed || combo.adapterFormat != desktop.format) continue;
        const bool isPerfect = combo.deviceType == kDevTypeHal && combo.backBufferFormat == kFmtA8R8G8B8;
        // The first match is kept until a better one turns up: a hardware combo replaces one that
        // is not, and a hardware combo with an A8R8G8B8 back buffer replaces any and ends the
        // search. Between equals the earlier one stays.
        if (!bestAdapter || (combo.deviceType == kDevTypeHal && bestType != kDevTypeHal) || isPerfect) {
          bestAdapter = &adapter;
          bestDevice = int32_t(d);
          bestCombo = int32_t(c);
          bestType = combo.deviceType;
        }
        if (isPerfect) {
          perfect = true;
          break;
        }
      }
    }
  }
  if (!bestAdapter) return false;
  // A matching combo is not enough: the desktop mode itself must be listed. One that Enumerate
  // dropped as too small makes the search fail, and choice is written only after this test, so it
  // keeps its old contents on failure.
  int32_t mode = -1;
  for (uint32_t m = 0; m < bestAdapter->displayModes.GetCount(); ++m)
    if (bestAdapter->displayModes[m] == desktop) {
      mode = int32_t(m);
      break;
    }
  if (mode < 0) return false;
  choice.adapter = bestAdapter;
  choice.modeIndex = mode;
  choice.deviceIndex = bestDevice;
  choice.comboIndex = bestCombo;
  // Index 0 is the first depth format that passed in Enumerate, which is D16 whenever it meets the
  // minimums.
  choice.depthStencilIndex = 0;
  return true;
}

}  // namespace display
