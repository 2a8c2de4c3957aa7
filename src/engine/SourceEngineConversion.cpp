// SourceEngine: frame-size changes and buffer rebuilds, the camera image
// turned into the engine's frame forms (processed 4-byte frame, 3-byte
// frame, 4:2:2 recording copy), the repair of the stamped first pixels and
// the image-noise measurement.
#include <emmintrin.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "arena/ZQM_Arena.h"
#include "engine/SourceEngine.h"
#include "imaging/BayerStripeDemosaicer.h"
#include "imaging/ParallelImageOps.h"
#include "imaging/RgbBandConversion.h"
#include "video/VideoSource.h"

// ---- Frame size and buffer rebuilds -------------------------------------

void SourceEngine::SetFrameSize(int32_t width, int32_t height, bool rescaleArena)
{
    // A size that is not positive leaves the present layout and buffers as they are.
    if (width <= 0 || height <= 0)
        return;
    // The old size is read before the new layout is made, because the arena's scale factors below
    // are new size over old size.
    const int32_t oldWidth = GetFrameWidth(), oldHeight = GetFrameHeight();
    LayOutFrames(width, height);
    // A loaded background is resized with the workspace, not lost to it.
    KeepBackgroundForResize();
    workspace_.Release();
    workspace_.Allocate(width, height, 4);
    ResizeKeptBackground();
    if (arena_ && oldWidth > 0 && oldHeight > 0) {
        const bool fileSource = sourceType_ == 0;
        // A file source ignores rescaleArena and decides by its own state: a file must be loaded
        // and its reader must not be of kind 1. Going from 640 to 320 pixels wide then scales the
        // arena by 0.5 across.
        const bool rescale = fileSource ? (file_.fileLoaded && file_.readerKind != 1) : rescaleArena;
        if (rescale)
            arena_->Scale(float(width) / float(oldWidth), float(height) / float(oldHeight));
        // The bounds depend on the frame as well as the arena, so they are computed even when
        // nothing was rescaled, and after the scaling when it was.
        arena_->ComputeBounds(*frame_);
        SetArenaDrawSizes(width);
    }
    if (sourceType_ == 0)
        AllocateFileFrameBuffers(width, height, true);
    else
        BuildCameraFrameBuffers(true);
    if (EngineVideoWindow* window = GetEngineVideoWindow()) {
        // The window's lock is held over both calls, so whoever takes that lock sees the window
        // pointer and the frame size change together.
        std::lock_guard<platform::CriticalSection> guard(window->WindowLock());
        UpdateD3DWindow();
        window->ReloadFrameSize(sourceIndex_);
    }
    // The next recording's frames are of the new size.
    if (recorder_)
        recorder_->SetFrameSize(width, height);
    // This comes after the workspace and the frame buffers are rebuilt, since the trackers are
    // handed both again here.
    ResizeTrackers(width, height);
}

// Collects two sizes for the overload that builds the buffers: the frame's and the camera's own.
// Each falls back when it is not known yet: the source's size to the engine's present size, and
// the camera's size to the source's.
void SourceEngine::BuildCameraFrameBuffers(bool resetViews)
{
    int32_t width = GetFrameWidth(), height = GetFrameHeight();
    int32_t cameraWidth = width, cameraHeight = height;
    if (VideoSource* source = sourceIndex_ >= 0 && sourceIndex_ < kMaxSourceSlots ? g_pVideoSources[sourceIndex_].load()
                                                                                  : nullptr) {
        if (source->GetFrameWidth() > 0 && source->GetFrameHeight() > 0) {
            width = source->GetFrameWidth();
            height = source->GetFrameHeight();
        }
        if (const AvtCamera* avt = source->GetAvtCamera(); avt && avt->GetFrameWidth() > 0) {
            cameraWidth = int32_t(avt->GetFrameWidth());
            cameraHeight = int32_t(avt->GetFrameHeight());
        } else if (const PgrCamera* pgr = source->GetPgrCamera(); pgr && pgr->GetFrameWidth() > 0) {
            cameraWidth = pgr->GetFrameWidth();
            cameraHeight = pgr->GetFrameHeight();
        } else {
            cameraWidth = width;
            cameraHeight = height;
        }
    }
    BuildCameraFrameBuffers(width, height, cameraWidth, cameraHeight, resetViews);
}

// Brings everything that depends on the buffers back in line with them. The order matters: the
// workspace gets its size first, then the processed buffer, then the arena mask is drawn into it,
// and the trackers are restarted on the result.
void SourceEngine::AfterBufferRebuild(bool resetViews, bool fileSource)
{
    if (!frame_)
        return;
    // The workspace follows the frame: a workspace of another size would
    // leave the trackers searching a stale image (a loaded background keeps
    // its images until the size really differs).
    const bool sizeDiffers = workspace_.full.width != frame_->width || workspace_.full.height != frame_->height;
    // With an unchanged size, resetViews rebuilds the images only for a file source or when no
    // background is loaded.
    if (sizeDiffers || (resetViews && (fileSource || !bodySettings_.backgroundLoaded))) {
        // A loaded background stays loaded: it follows a size change,
        // resized, and outlives the images' rebuild.
        KeepBackgroundForResize();
        workspace_.Release();
        workspace_.Allocate(frame_->width, frame_->height, 4);
        ResizeKeptBackground();
    }
    if (!buffers_.processed.Empty())
        workspace_.AttachFrame(buffers_.processed.Data());
    if (arena_)
        arena_->ComputeBounds(*frame_);
    RebuildArenaMask();
    ResizeTrackers(frame_->width, frame_->height);
    BuildTextStrips();
}

// Draws the full-size mask from the arena and derives the half-size one from it, so the two agree
// without drawing the arena twice.
void SourceEngine::RebuildArenaMask()
{
    if (workspace_.full.arenaMask.mat.empty())
        return;
    workspace_.BuildArenaMask(arena_.get());
    cv::Mat& full = workspace_.full.arenaMask.mat;
    cv::Mat& half = workspace_.half.arenaMask.mat;
    if (half.empty())
        return;
    // Half-size pixel (x, y) takes full-size pixel (2x, 2y). Halving the full size rounds down, so
    // 641 columns give at most 320 and the last column read is 638.
    const int rows = std::min(half.rows, full.rows / 2), cols = std::min(half.cols, full.cols / 2);
    for (int y = 0; y < rows; ++y) {
        const uint8_t* s = full.ptr<uint8_t>(2 * y);
        uint8_t* d = half.ptr<uint8_t>(y);
        for (int x = 0; x < cols; ++x)
            d[x] = s[2 * x];
    }
}

// Connects the trackers to the rebuilt workspace and makes them search afresh. The workspace and
// frames are attached before the restarts, which would otherwise begin on the old ones.
void SourceEngine::ResizeTrackers(int32_t width, int32_t height)
{
    run_.layerRedrawRequest = true;
    run_.backgroundSnapshotRequest = false;
    // These follow the frame size: 640 x 480 gives 19200 and 4800.
    pixelCount16_ = width * height / 16;
    pixelCount64_ = width * height / 64;
    ledTracker_.SetWorkspace(&workspace_, &ledConnectionView_);
    markerTracker_.SetWorkspace(&workspace_, &markerConnectionView_);
    bodyTracker_.SetWorkspace(&workspace_);
    AttachTrackerFrames();
    if (rat_) {
        // The trackers restart their search; their settings stay (a
        // rebuild follows every camera start).
        ApplyTrackingArea();
        ledTracker_.Restart(*rat_);
        markerTracker_.Restart(*rat_);
        bodyTracker_.ResetContourState();
    }
    // A file source also forgets which frame it read last, so the next read does not count as a
    // continuation.
    if (sourceType_ == 0) {
        file_.sequentialRead = false;
        file_.lastFrameRead = -1;
    }
}

// ---- Camera image conversion --------------------------------------------

void ExpandGrayToBgra(const uint8_t* gray, uint8_t* bgra, int32_t pixelCount)
{
    if (!gray || !bgra || pixelCount <= 0)
        return;
    const __m128i zero = _mm_setzero_si128();
    // Whole groups of 16 pixels go through the vector loop: 100 pixels make 6 groups, and the
    // remaining 4 are done one at a time below.
    const int32_t steps = pixelCount / 16;
    for (int32_t i = 0; i < steps; ++i) {
        const uint8_t* s = gray + size_t(i) * 16;
        // This is only a hint to the processor. It does not fault when the address lies past the
        // end of the image.
        _mm_prefetch(reinterpret_cast<const char*>(s + 1960), _MM_HINT_NTA);
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        // Two interleaving stages build the pixels. Bytes first become the pairs (g, g) and (g,
        // 0); interleaving those as 16-bit units gives g, g, g, 0, which is blue, green, red and a
        // zero fourth byte. Each 16 bytes read become 64 written.
        const __m128i pairsLow = _mm_unpacklo_epi8(g, g);
        const __m128i pairsHigh = _mm_unpackhi_epi8(g, g);
        const __m128i zerosLow = _mm_unpacklo_epi8(g, zero);
        const __m128i zerosHigh = _mm_unpackhi_epi8(g, zero);
        __m128i* d = reinterpret_cast<__m128i*>(bgra + size_t(i) * 64);
        _mm_storeu_si128(d + 0, _mm_unpacklo_epi16(pairsLow, zerosLow));
        _mm_storeu_si128(d + 1, _mm_unpackhi_epi16(pairsLow, zerosLow));
        _mm_storeu_si128(d + 2, _mm_unpacklo_epi16(pairsHigh, zerosHigh));
        _mm_storeu_si128(d + 3, _mm_unpackhi_epi16(pairsHigh, zerosHigh));
    }
    // The pixels past the last whole step are expanded too.
    for (int32_t p = steps * 16; p < pixelCount; ++p) {
        const uint8_t v = gray[p];
        uint8_t* d = bgra + size_t(p) * 4;
        d[0] = d[1] = d[2] = v;
        d[3] = 0;
    }
}

namespace {
// The camera's studio-range U Y0 V Y1 bytes as the full-range Y0 Cb Y1 Cr a
// JPEG holds (black 0, white 255), so MJPEG recordings show in every player
// as the live frames did.
void SwapToJpegRange(const uint8_t* raw, uint8_t* out, size_t bytes)
{
    // Built once, on the first call; the language makes that initialisation safe when several
    // threads arrive together.
    static const std::array<std::array<uint8_t, 256>, 2> kTables = [] {
        std::array<std::array<uint8_t, 256>, 2> t{};
        for (int v = 0; v < 256; ++v) {
            // Luma 16 becomes 0, 126 becomes 128 and 235 becomes 255; values outside 16 to 235 are
            // clamped.
            t[0][size_t(v)] = uint8_t(std::clamp(std::lround((v - 16) * 255.0 / 219.0), 0L, 255L));
            // Chroma is scaled about its neutral 128, which stays 128. An input of 240 gives
            // 255.5, rounds to 256 and needs the clamp to fit a byte.
            t[1][size_t(v)] = uint8_t(std::clamp(std::lround((v - 128) * 255.0 / 224.0 + 128.0), 0L, 255L));
        }
        return t;
    }();
    const std::array<uint8_t, 256>& luma = kTables[0];
    const std::array<uint8_t, 256>& chroma = kTables[1];
    // Each step swaps one chroma and luma pair. Testing i + 1 keeps the read inside the buffer, so
    // an odd last byte is left unwritten.
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        out[i] = luma[raw[i + 1]];
        out[i + 1] = chroma[raw[i]];
    }
}

// Every second pixel of every second row of a source with rows of
// `sourceRowPixels` pixels, into a destination of width x height.
void DecimateRows(const uint8_t* source, int32_t sourceRowPixels, uint8_t* destination, int32_t width, int32_t height,
                  int32_t bytesPerPixel)
{
    // The source must have at least twice the destination's width and height. No check is made
    // here; the callers test halfOfCamera first.
    const size_t sourceRow = size_t(sourceRowPixels) * size_t(bytesPerPixel);
    const size_t destinationRow = size_t(width) * size_t(bytesPerPixel);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = source + size_t(2 * y) * sourceRow;
        uint8_t* d = destination + size_t(y) * destinationRow;
        if (bytesPerPixel == 4) {
            for (int32_t x = 0; x < width; ++x)
                std::memcpy(d + 4 * size_t(x), s + 8 * size_t(x), 4);
        } else {
            for (int32_t x = 0; x < width; ++x)
                std::memcpy(d + size_t(bytesPerPixel) * size_t(x), s + 2 * size_t(bytesPerPixel) * size_t(x),
                            size_t(bytesPerPixel));
        }
    }
}
}  // namespace

// Fills the 4-byte frame, usually the 3-byte frame and the recording copy from one raw image.
// Frame widths 960, 640 and 752 are mostly converted straight into the frame; other widths go
// through the camera-size images and are reduced. A camera model or size that does not match
// returns with no conversion.
void SourceEngine::ConvertCameraImage(const uint8_t* raw, uint8_t* processed)
{
    if (!raw || !processed || !frame_)
        return;
    const ZQM_Frame& f = *frame_;
    const int32_t w = f.width, h = f.height, model = source_.cameraModel;
    uint8_t* frame24 = GetFrame24();
    // The frame, workspace and processed buffer must agree in size, because the conversions below
    // write whole frames without further checks.
    if (!frame24 || workspace_.full.width != w || workspace_.full.height != h ||
        buffers_.processed.Size() < size_t(f.frameSize4))
        return;
    const int32_t threads = ParallelImageThreadCount();
    const bool trackersNeed24 = trackingMode_ >= 2 && trackingMode_ <= 4;
    const int32_t cw = buffers_.cameraWidth, ch = buffers_.cameraHeight;
    uint8_t* camera32 = buffers_.camera32.Data();
    uint8_t* camera24 = buffers_.camera24.Data();
    // The camera images hold a whole camera frame once they are allocated.
    const bool cameraImages = camera32 && camera24 && cw > 0 && ch > 0 &&
                              buffers_.camera32.Size() >= size_t(cw) * size_t(ch) * 4 &&
                              buffers_.camera24.Size() >= size_t(cw) * size_t(ch) * 3;
    // At least twice the size is enough for taking every second pixel. Were the camera larger
    // still, only its top left 2w x 2h pixels would be used.
    const bool halfOfCamera = cameraImages && cw >= 2 * w && ch >= 2 * h;

    // The demosaiced camera frame straight into both frame forms.
    auto demosaicWhole = [&] {
        // The demosaicer works at one fixed size, so one built for another size is refused rather
        // than run over the wrong number of bytes.
        if (!demosaicer_ || demosaicer_->GetWidth() != w || demosaicer_->GetHeight() != h)
            return false;
        return demosaicer_->Run(raw, processed, frame24) == 0;
    };
    // The demosaiced camera frame into the camera images.
    auto demosaicCamera = [&] {
        if (!cameraImages || !demosaicer_ || demosaicer_->GetWidth() != cw || demosaicer_->GetHeight() != ch)
            return false;
        return demosaicer_->Run(raw, camera32, camera24) == 0;
    };
    auto decimateCamera = [&] {
        DecimateRows(camera32, cw, processed, w, h, 4);
        DecimateRows(camera24, cw, frame24, w, h, 3);
    };

    if (w == 960 || w == 640 || w == 752) {
        // Model 5 at width 752, for example, stops here; it does not fall through to the reduced
        // conversions.
        const bool served = (w == 960 && model == 5) || (w == 640 && model >= 2 && model <= 5) ||
                            (w == 752 && (model == 6 || model == 7));
        if (!served)
            return;
        switch (model) {
        case 2: {
            ConvertUyvyToBgraParallel(raw, processed, w, h);
            // The 3-byte frame is skipped when tracking does not use it, and then keeps its
            // earlier contents. That is possible because this recording copy comes from the raw
            // bytes and not from frame24.
            if (trackersNeed24)
                PackRgb32ToRgb24Parallel(processed, frame24, w, h, threads);
            // The camera's own 4:2:2 bytes are the recording copy.
            if (uint8_t* writer = recorder_ ? recorder_->ReserveFrameBuffer16() : nullptr;
                writer && recorder_->GetFrameBuffer16Bytes() >= size_t(f.frameSize2)) {
                if (recording_.compression == 0)
                    SwapToJpegRange(raw, writer, size_t(f.frameSize2));
                else
                    std::memcpy(writer, raw, size_t(f.frameSize2));
            }
            return;
        }
        case 3: {
            // OpenCV's header takes a non-const pointer, but the raw image is only read.
            const cv::Mat bayer(h, w, CV_8UC1, const_cast<uint8_t*>(raw), size_t(w));
            // The header already has the size and type cvtColor produces, so the result is written
            // straight into frame24 and not into a new allocation.
            cv::Mat rgb(h, w, CV_8UC3, frame24);
            cv::cvtColor(bayer, rgb, BayerGridToColorCode(kBayerBGGR, 0, 0));
            ExpandRgb24ToRgb32Parallel(frame24, processed, w, h, threads);
            // Recorded like every colour camera: without the copy its
            // recordings would hold no image of it.
            MakeRecordingCopy(frame24);
            return;
        }
        case 4:
        case 6:
            if (demosaicWhole())
                MakeRecordingCopy(frame24);
            return;
        case 5:
            if (w == 960) {
                if (demosaicWhole())
                    MakeRecordingCopy(frame24);
                return;
            }
            // A 640-wide frame of this model is not the camera's own size, so it leaves the switch
            // and is handled by the second one.
            break;  // the resized conversion below
        case 7:
            ExpandGrayToBgra(raw, processed, f.pixelCount);
            PackRgb32ToRgb24Parallel(processed, frame24, w, h, threads);
            MakeRecordingCopy(frame24);
            return;
        default:
            return;
        }
    }

    // Reduced frame sizes: the camera image at camera size, then reduced to
    // the frame.
    switch (model) {
    case 2:
        if (!halfOfCamera)
            return;
        ConvertUyvyToBgraParallel(raw, camera32, cw, ch);
        // Only the 4-byte image is made at camera size; the 3-byte frame is packed from the
        // reduced frame, so fewer pixels are converted.
        DecimateRows(camera32, cw, processed, w, h, 4);
        PackRgb32ToRgb24Parallel(processed, frame24, w, h, threads);
        MakeRecordingCopy(frame24);
        return;
    case 3: {
        if (!halfOfCamera)
            return;
        const cv::Mat bayer(ch, cw, CV_8UC1, const_cast<uint8_t*>(raw), size_t(cw));
        cv::Mat rgb(ch, cw, CV_8UC3, camera24);
        cv::cvtColor(bayer, rgb, BayerGridToColorCode(kBayerBGGR, 0, 0));
        ExpandRgb24ToRgb32Parallel(camera24, camera32, cw, ch, threads);
        decimateCamera();
        MakeRecordingCopy(frame24);
        return;
    }
    case 4:
    case 6:
        if (!halfOfCamera || !demosaicCamera())
            return;
        decimateCamera();
        MakeRecordingCopy(frame24);
        return;
    case 5: {
        // Needs no factor of two, unlike its neighbours: linear resizing takes any ratio, such as
        // 960 to 640. Both forms are resized separately, into headers that already have the target
        // size and so write into the frame buffers.
        if (!demosaicCamera())
            return;
        const cv::Mat c32(ch, cw, CV_8UC4, camera32), c24(ch, cw, CV_8UC3, camera24);
        cv::Mat p32(h, w, CV_8UC4, processed), p24(h, w, CV_8UC3, frame24);
        cv::resize(c32, p32, p32.size(), 0, 0, cv::INTER_LINEAR);
        cv::resize(c24, p24, p24.size(), 0, 0, cv::INTER_LINEAR);
        MakeRecordingCopy(frame24);
        return;
    }
    case 7:
        if (!halfOfCamera)
            return;
        ExpandGrayToBgra(raw, camera32, cw * ch);
        DecimateRows(camera32, cw, processed, w, h, 4);
        PackRgb32ToRgb24Parallel(processed, frame24, w, h, threads);
        MakeRecordingCopy(frame24);
        return;
    default:
        return;
    }
}

void SourceEngine::RestoreStampedPixels(uint8_t* raw) const
{
    if (!raw || !frame_)
        return;
    // The stamp sits in the first bytes of the camera's image: the next row
    // of that image (at the camera's width) holds the pixels to put back.
    const size_t row = size_t(buffers_.cameraWidth > 0 ? buffers_.cameraWidth : frame_->width);
    switch (source_.cameraModel) {
    case 2:
        // This model has two bytes per pixel, so the next row starts 2 * row bytes on: 1280 for a
        // width of 640. The 48 bytes cover 24 pixels.
        std::memmove(raw, raw + 2 * row, 48);
        break;
    case 4:
    case 5:
        // One byte per pixel here, so the next row is row bytes away and 48 bytes are 48 pixels.
        std::memmove(raw, raw + row, 48);
        break;
    case 6:
    case 7:
        std::memmove(raw, raw + row, 8);
        break;
    default:
        break;
    }
}

// ---- Image noise --------------------------------------------------------

namespace {
// The averaging factor 0.03125 in MeasureImageNoise is 1/32 and has to change together with this
// count.
constexpr int32_t kNoiseFrames = 32;
const std::array<float, 65026>& SquareRootTable()
{
    static const std::array<float, 65026> table = [] {
        std::array<float, 65026> t{};
        for (size_t i = 0; i < t.size(); ++i)
            t[i] = std::sqrt(float(i));
        return t;
    }();
    return table;
}
}  // namespace

// Estimates noise as the mean standard deviation of sampled pixel values over 32 calls. Each call
// adds the samples and their squares to running sums; the last one turns them into noiseLevel_ and
// clears them.
void SourceEngine::MeasureImageNoise()
{
    // While armed or recording nothing is added, and the partial sums and their counter wait for
    // the next permitted frame.
    if (run_.armed || IsRecordingActive() || !frame_ || buffers_.processed.Empty())
        return;
    float* sums = reinterpret_cast<float*>(buffers_.noise[0].Data());
    float* squares = reinterpret_cast<float*>(buffers_.noise[1].Data());
    const size_t capacity = buffers_.noise[0].Size() / sizeof(float);
    if (!sums || !squares || buffers_.noise[1].Size() / sizeof(float) < capacity)
        return;
    const ZQM_Frame& f = *frame_;
    const uint8_t* pixels = buffers_.processed.Data();
    size_t j = 0;
    // Samples every fifth row and every fourth pixel, three channels each: 640 x 480 gives 96 *
    // 160 * 3 = 46080 values. The order is the same on each frame, so slot j keeps to one pixel
    // and channel as long as the size stays.
    for (int32_t y = 0; y < f.height && size_t(y) * size_t(f.rowSize4) < size_t(f.frameSize4); y += 5) {
        const uint8_t* row = pixels + size_t(y) * size_t(f.rowSize4);
        for (int32_t x = 0; x < f.width && j + 3 <= capacity; x += 4) {
            const uint8_t* p = row + size_t(x) * 4;
            for (int c = 0; c < 3; ++c, ++j) {
                const float v = float(p[c]);
                sums[j] += v;
                // Floats hold these sums exactly: the largest is 32 * 65025 = 2080800, below the
                // 16777216 up to which a float represents every integer.
                squares[j] += v * v;
            }
        }
    }
    if (++noiseCounter_ < kNoiseFrames)
        return;
    const auto& roots = SquareRootTable();
    double total = 0.0;
    for (size_t k = 0; k < j; ++k) {
        const float mean = sums[k] * 0.03125f;
        const float meanOfSquares = squares[k] * 0.03125f;
        // Rounding can put the variance slightly below zero. The clamp keeps it a valid index into
        // the table of 65026 roots, whose last entry is for 255 squared. The index drops the
        // fraction: 2.7 uses the root of 2.
        const float variance = std::clamp(meanOfSquares - mean * mean, 0.0f, 65025.0f);
        total += roots[size_t(variance)];
    }
    noiseLevel_ = j > 0 ? float(total / double(j)) : 0.0f;
    // The sums must be cleared with the counter, or the next 32 frames would be added to these.
    std::memset(sums, 0, buffers_.noise[0].Size());
    std::memset(squares, 0, buffers_.noise[1].Size());
    noiseCounter_ = 0;
}
