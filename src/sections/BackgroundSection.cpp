// A source's background image in the block form (1036): width, height,
// 4 bytes per pixel and the pixels row after row, so that a recording can
// be tracked later against the background it was made with. Only an image
// of the source's own size is taken; any other switches background
// subtraction off rather than subtract a wrong or cut-off image.
#include <cstring>
#include <memory>

#include "engine/SourceEngine.h"
#include "sections/SectionCodecs.h"
#include "sections/SettingsApplication.h"
#include "sections/SourceSettingsTarget.h"
#include "settings/SettingsBlockSet.h"

namespace {

constexpr int32_t kBytesPerPixel = 4;

class BackgroundSection : public SectionCodecBase {
 public:
  using SectionCodecBase::SectionCodecBase;

  bool WriteBlockPayload(SettingsSectionId id, const SettingsKeys& keys, platform::ByteWriter& out) override {
    SourceEngine* e = id == 1036 ? target_.Engine(keys.a) : nullptr;
    if (!e) return false;
    platform::CSLock lock(e->Lock());
    if (!e->GetBackgroundLoaded()) return false;
    const cv::Mat& bg = e->GetWorkspace().full.background.mat;
    const int32_t w = e->GetFrameWidth(), h = e->GetFrameHeight();
    if (bg.empty() || !bg.isContinuous() || bg.elemSize() != size_t(kBytesPerPixel) || bg.cols != w || bg.rows != h)
      return false;
    const int64_t n = int64_t(w) * h * kBytesPerPixel;
    if (n > INT32_MAX) return false;
    out.PutI32(int32_t(n));
    out.PutI32(w);
    out.PutI32(h);
    out.PutI32(kBytesPerPixel);
    out.PutI32(1);
    out.PutBytes(bg.data, size_t(n));
    return true;
  }

  int ApplyBlocks(SettingsSectionId id, SettingsLoaderState& state, const SettingsBlockSet& set, int source) override {
    if (id != 1036 || state.probeOnly) return 0;
    const SettingsBlock* b = OnlyBlock(set, 1036);
    SourceEngine* e = EngineOf(state, source);
    if (!b || !e) return 0;
    const RecordView head(b->Part(0).data(), b->Part(0).size());
    const int32_t w = head.I32(0), h = head.I32(4), bpp = head.I32(8);
    const std::vector<uint8_t>& pixels = b->Part(1);
    // The stored count must be the image's own size, whole.
    const bool whole = w > 0 && h > 0 && bpp == kBytesPerPixel &&
                       int64_t(b->Count()) == int64_t(w) * h * kBytesPerPixel && pixels.size() == size_t(b->Count());
    bool loaded = false;
    {
      platform::CSLock lock(e->Lock());
      const cv::Mat& bg = e->GetWorkspace().full.background.mat;
      if (whole && bg.elemSize() == size_t(kBytesPerPixel) && bg.cols == w && bg.rows == h)
        e->SetBackgroundFromImage(w, h, pixels.data(), pixels.size(), loaded);
    }
    {
      platform::CSLock lock(e->Lock());
      if (loaded && app_.IsVideoViewCreated(source)) e->ClearTracks(true);
      e->SetBackgroundLoaded(loaded);
      if (!loaded) e->SetUseBackground(false);
    }
    return 0;
  }
};

}  // namespace

std::unique_ptr<SettingsSectionCodec> MakeBackgroundSection(SourceSettingsTarget& target) {
  return std::make_unique<BackgroundSection>(target);
}
