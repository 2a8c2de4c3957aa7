// SourceEngine: the time code with the frame number, the recording's file
// name and the countdown of a delayed start, drawn into the displayed frame
// and into the recorded 4:2:2 frame; the fonts and strips they use.
#include "engine/SourceEngineTextStrips.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <opencv2/imgproc.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/SourceEngine.h"
#include "imaging/ParallelImageOps.h"

namespace {
// Frame bytes under a text pixel are lowered all the way before the text is
// added, so text shows in its own colour on any video (colours keep every
// channel above 0 for this, see the colour rules of the settings).
constexpr uint8_t kDim[16] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};

// Combines n overlay bytes with n frame bytes in place. With a dim of 100, a frame byte of 200
// under an overlay byte of 90 drops to 100 and ends at 190; with 255 it drops to 0 and ends at
// exactly 90. The test is made byte by byte, not pixel by pixel, so a text colour with a 0 channel
// lets the video through in that channel.
void BlendBytes(uint8_t* d, const uint8_t* o, int32_t n, const uint8_t dim[16])
{
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dim));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i ov = _mm_loadu_si128(reinterpret_cast<const __m128i*>(o + i));
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        // SSE2 has no branch per byte, so both results are computed and this mask picks one: 0xFF
        // where the overlay byte is 0 keeps the old frame byte, 0 takes the blended one.
        const __m128i keep = _mm_cmpeq_epi8(ov, zero);
        const __m128i laid = _mm_adds_epu8(_mm_subs_epu8(dv, v), ov);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                         _mm_or_si128(_mm_and_si128(keep, dv), _mm_andnot_si128(keep, laid)));
    }
#endif
    // Takes the last 0 to 15 bytes after the SSE2 loop, or all n bytes in a build without it. i is
    // a multiple of 16 on entry, so i % 16 picks the same dim byte as the vector loop would.
    for (; i < n; ++i) {
        if (o[i] == 0)
            continue;
        const int lowered = std::max(0, int(d[i]) - int(dim[i % 16]));
        d[i] = uint8_t(std::min(255, lowered + int(o[i])));
    }
}

void ClearMat(cv::Mat& m)
{
    // Strips that were not created stay empty and are passed over.
    if (!m.empty())
        m.setTo(cv::Scalar::all(0));
}

void ColourBytes(const TrackColor& c, uint8_t bgr[3])
{
    bgr[0] = c.blue;
    bgr[1] = c.green;
    bgr[2] = c.red;
}
}  // namespace

// ---- Fonts and strips ---------------------------------------------------

cv::Size EngineFont::Measure(const std::string& text) const
{
    // getTextSize insists on a baseline argument, but the part below the baseline is left out of
    // the returned height.
    int baseline = 0;
    cv::Size s = cv::getTextSize(text, face, vscale, thickness, &baseline);
    // The text is measured at the vertical scale and only its width is corrected: at scales 0.6
    // and 0.5, a measured width of 100 becomes 120. vscale must not be 0.
    s.width = int(std::lround(double(s.width) * hscale / vscale));
    return s;
}

void EngineFont::Draw(cv::Mat& target, const std::string& text, int x, int y, const uint8_t bgr[3],
                      cv::Mat& scratch) const
{
    if (text.empty() || target.empty() || target.depth() != CV_8U || target.channels() < 3)
        return;
    // OpenCV knows a single scale per text, so only a font with equal scales can be drawn
    // directly; putText does the clipping to the image itself.
    if (hscale == vscale) {
        cv::putText(target, text, cv::Point(x, y), face, vscale, cv::Scalar(bgr[0], bgr[1], bgr[2], 0), thickness,
                    cv::LINE_8);
        return;
    }
    // Drawn at the vertical scale into a mask, then stretched sideways to
    // the horizontal scale while the colour is laid in.
    int baseline = 0;
    const cv::Size s = cv::getTextSize(text, face, vscale, thickness, &baseline);
    // Leaves a margin around the measured box for strokes that reach beyond it through their
    // thickness.
    const int pad = thickness + 1;
    const int w = s.width + 2 * pad, h = s.height + baseline + 2 * pad;
    // The scratch image only ever grows, in either dimension, so repeated drawing settles without
    // allocations. The mask is a view of its top left corner and still holds the previous text,
    // hence the clearing below.
    if (scratch.rows < h || scratch.cols < w || scratch.type() != CV_8UC1)
        scratch.create(std::max(h, scratch.rows), std::max(w, scratch.cols), CV_8UC1);
    cv::Mat mask = scratch(cv::Rect(0, 0, w, h));
    mask.setTo(cv::Scalar::all(0));
    cv::putText(mask, text, cv::Point(pad, pad + s.height), face, vscale, cv::Scalar(255), thickness, cv::LINE_8);
    const double stretch = hscale / vscale;
    const int outWidth = int(std::lround(double(w) * stretch));
    // The mask has its baseline at row pad + s.height, so this top puts that row at y. The left
    // margin is stretched along with the text, so it is subtracted in its stretched width to keep
    // the text's start at x.
    const int left = x - int(std::lround(double(pad) * stretch)), top = y - s.height - pad;
    const int bpp = target.channels();
    for (int r = 0; r < h; ++r) {
        const int ty = top + r;
        if (ty < 0 || ty >= target.rows)
            continue;
        const uint8_t* m = mask.ptr<uint8_t>(r);
        uint8_t* d = target.ptr<uint8_t>(ty);
        // Starting at -left when the text begins outside the image keeps left + c from going
        // negative.
        for (int c = std::max(0, -left); c < outWidth && left + c < target.cols; ++c) {
            // Nearest-neighbour lookup back into the mask: at a stretch of 1.2, output columns 6
            // and 7 both read mask column 5. The limit w - 1 keeps a rounded index inside the
            // mask.
            if (!m[std::min(w - 1, int(double(c) / stretch))])
                continue;
            uint8_t* p = d + size_t(left + c) * size_t(bpp);
            p[0] = bgr[0];
            p[1] = bgr[1];
            p[2] = bgr[2];
        }
    }
}

void TextStrip::Create(int width, int height)
{
    display = cv::Mat::zeros(height, width, CV_8UC4);
    record24 = cv::Mat::zeros(height, width, CV_8UC3);
    record16 = cv::Mat::zeros(height, width, CV_8UC2);
}

void TextStrip::ConvertRecording(bool jpegRange)
{
    // Must run after the text is drawn into record24 and before the strip is laid into a
    // recording, because LayStripIntoYcc422 takes its pixel values from record16. A non-zero
    // result of the converter counts as failure.
    const auto convert = jpegRange ? ParallelRgbToJpegYCrCb422 : ParallelRgbToYCrCb422;
    if (record24.empty() || record16.empty() ||
        convert(record24.data, int32_t(record24.step), record16.data, int32_t(record16.step), record24.cols,
                record24.rows) != 0)
        ClearMat(record16);
}

// ---- Texts --------------------------------------------------------------

std::string FormatHms(int32_t seconds)
{
    // A negative count shows as 00:00:00. Hours are not wrapped at a day: 3725 gives 01:02:05 and
    // 360000 gives 100:00:00.
    seconds = std::max(0, seconds);
    const int32_t parts[3] = {seconds / 3600, seconds / 60 % 60, seconds % 60};
    std::string out;
    char text[16];
    for (int i = 0; i < 3; ++i) {
        std::snprintf(text, sizeof text, parts[i] < 10 ? "0%d%s" : "%d%s", parts[i], i < 2 ? ":" : "");
        out += text;
    }
    return out;
}

std::string FormatTimecode(double frameTime, int32_t format, const std::string& suffix)
{
    char text[96];
    if (format == 1) {
        // The time is cut, not rounded, to whole milliseconds, and each unit then subtracts what
        // the larger ones hold: 3725.5 s is 3725500 ms, giving hour 1, minute 62 - 60 = 2, second
        // 3725 - 3720 = 5 and 500 ms. Zero or negative times show as zero.
        const uint64_t ms = frameTime > 0.0 ? uint64_t(frameTime * 1000.0) : 0;
        std::snprintf(text, sizeof text, "%02u:%02u:%02u.%03u %s", unsigned(ms / 3600000),
                      unsigned(ms / 60000 - 60 * (ms / 3600000)), unsigned(ms / 1000 - 60 * (ms / 60000)),
                      unsigned(ms % 1000), suffix.c_str());
    } else {
        std::snprintf(text, sizeof text, "%.6f%s", frameTime, suffix.c_str());
    }
    return text;
}

// ---- Laying strips into frames ------------------------------------------

void BlendOverlayIntoFrame(uint8_t* destination, const uint8_t* overlay, int32_t blocks16, int32_t destinationStep,
                           int32_t rows, const uint8_t dim[16])
{
    if (!destination || !overlay || blocks16 <= 0)
        return;
    // Overlay rows are read as tightly packed, blocks16 * 16 bytes apart, while frame rows may
    // have padding up to destinationStep. A caller with a padded or partly visible overlay cannot
    // use this function.
    for (int32_t r = 0; r < rows; ++r)
        BlendBytes(destination + size_t(r) * size_t(destinationStep), overlay + size_t(r) * size_t(blocks16) * 16,
                   blocks16 * 16, dim);
}

void BlendStripIntoFrame(const cv::Mat& strip, uint8_t* frame, int32_t width, int32_t height, int32_t step, int32_t x,
                         int32_t y, const uint8_t dim[16])
{
    if (!frame || strip.empty() || strip.type() != CV_8UC4)
        return;
    // The visible part as half-open ranges in frame coordinates. A 384-pixel strip at x = -24 in a
    // wide frame covers columns 0 to 359, and its own reading then starts at column 24.
    const int32_t x0 = std::max(0, x), x1 = std::min(width, x + strip.cols);
    const int32_t y0 = std::max(0, y), y1 = std::min(height, y + strip.rows);
    // This exit also keeps negative sizes from reaching the size_t arithmetic below.
    if (x0 >= x1 || y0 >= y1)
        return;
    const int32_t rowBytes = (x1 - x0) * 4;
    if (x0 == x && x1 == x + strip.cols && rowBytes % 16 == 0 && strip.isContinuous()) {
        // The strip's whole rows lie in the frame: they go in 16-byte blocks.
        BlendOverlayIntoFrame(frame + size_t(y0) * size_t(step) + size_t(x0) * 4, strip.ptr<uint8_t>(y0 - y),
                              rowBytes / 16, step, y1 - y0, dim);
        return;
    }
    // Clipped at the frame's left or right edge: row by row.
    for (int32_t ty = y0; ty < y1; ++ty)
        BlendBytes(frame + size_t(ty) * size_t(step) + size_t(x0) * 4, strip.ptr<uint8_t>(ty - y) + size_t(x0 - x) * 4,
                   rowBytes, dim);
}

void LayStripIntoYcc422(const TextStrip& strip, uint8_t* frame, int32_t width, int32_t height, int32_t step,
                        int32_t x, int32_t y, bool swapped)
{
    if (!frame || strip.record24.empty() || strip.record16.empty())
        return;
    // A strip wholly outside the frame needs no exit of its own: the ranges come out empty and the
    // loops do not run.
    const int32_t x0 = std::max(0, x), x1 = std::min(width, x + strip.record24.cols);
    const int32_t y0 = std::max(0, y), y1 = std::min(height, y + strip.record24.rows);
    const int32_t yByte = swapped ? 1 : 0, chromaByte = swapped ? 0 : 1;
    for (int32_t ty = y0; ty < y1; ++ty) {
        const uint8_t* rgb = strip.record24.ptr<uint8_t>(ty - y);
        const uint8_t* ycc = strip.record16.ptr<uint8_t>(ty - y);
        uint8_t* row = frame + size_t(ty) * size_t(step);
        for (int32_t tx = x0; tx < x1; ++tx) {
            // s counts columns in the strip and tx in the frame. At an odd x the two differ in
            // parity, so the place within the pair is worked out separately for reading and
            // writing.
            const int32_t s = tx - x;
            const uint8_t* p = rgb + size_t(s) * 3;
            // The 3-byte form serves as the mask, since black there means background; the 4:2:2
            // form only supplies the values.
            if ((p[0] | p[1] | p[2]) == 0)
                continue;
            const uint8_t* pair = ycc + size_t(s / 2) * 4;  // Y0 Cb Y1 Cr
            // Two pixels share four bytes. For tx = 5 the pair starts at byte 8: Y goes to byte 10
            // and chroma to 9 and 11, or when swapped Y to 11 and chroma to 8 and 10. The
            // neighbour in the pair takes on the text's chroma even if it keeps its own Y.
            uint8_t* out = row + size_t(tx / 2) * 4;
            out[(tx % 2) * 2 + yByte] = pair[(s % 2) * 2];
            out[chromaByte] = pair[1];
            out[chromaByte + 2] = pair[3];
        }
    }
}

// ---- The engine's strips ------------------------------------------------

void SourceEngine::BuildTextStrips()
{
    EngineTextStrips& t = strips_;
    t.normal = {cv::FONT_HERSHEY_SIMPLEX, 0.6, 0.5, 1};
    t.small = {cv::FONT_HERSHEY_SIMPLEX, 0.4, 0.4, 1};
    t.board = {cv::FONT_HERSHEY_SIMPLEX, 2.9, 0.9, 2};
    t.countdownFont = {cv::FONT_HERSHEY_DUPLEX, 2.0, 3.0, 2};
    // Without a frame everything is reset, the fonts just set included. The empty strips then make
    // the draw methods return at once.
    if (!frame_) {
        t = EngineTextStrips();
        return;
    }
    const bool firefly = source_.cameraModel == 6 || source_.cameraModel == 7;
    t.smallFrame = frame_->width <= (firefly ? 376 : 320);
    // The strip widths are all multiples of 4 pixels, so a row of the 4-byte form is a multiple of
    // 16 bytes and BlendStripIntoFrame can use its block path. Keep that when changing a size.
    if (t.smallFrame) {
        t.timecode.Create(240, 16);
        t.filename.Create(240, 16);
    } else {
        t.timecode.Create(384, 20);
        t.filename.Create(240, 20);
    }
    if (IsTimedOutputMode()) {
        if (t.smallFrame)
            t.countdown.Create(320, 160);
        else
            t.countdown.Create(640, 320);
    } else {
        // An empty strip turns DrawCountdown off.
        t.countdown = TextStrip();
    }
    // Both names are cleared together, so they still agree if the recorder's name is empty and
    // RenderFileNameOverlay sees no change. The call comes last because it draws into the strips
    // created above.
    t.fileName.clear();
    t.fileNameSource.clear();
    RenderFileNameOverlay();
}

std::string SourceEngine::TimecodeSuffix() const
{
    // The number depends on the source: type 1 shows frameCounter_ in output modes 0 and 6, and in
    // its other modes nothing until run_.triggered is set. Every remaining case shows the
    // displayed frame's number.
    if (!overlay_.frameNumberVisible)
        return std::string();
    uint32_t number = 0;
    const int32_t mode = source_.outputMode;
    if (sourceType_ == 1 && (mode == 0 || mode == 6))
        number = uint32_t(frameCounter_);
    else if (sourceType_ == 1 && !run_.triggered)
        return std::string();
    else
        number = uint32_t(pipe_.displayedNumber);
    char text[24];
    std::snprintf(text, sizeof text, " FN=%u", number);
    return text;
}

std::string SourceEngine::TimecodeText() const
{
    // Without a recorder the time shows as zero, but the frame number is still added.
    return FormatTimecode(recorder_ ? recorder_->GetFrameTime() : 0.0, overlay_.timecodeFormat, TimecodeSuffix());
}

void SourceEngine::LayIntoDisplay(const TextStrip& strip, int32_t x, int32_t y)
{
    // A buffer too small for a whole 4-byte frame is left alone, as the blend checks only against
    // the frame's dimensions.
    if (!frame_ || buffers_.processed.Size() < size_t(frame_->frameSize4))
        return;
    BlendStripIntoFrame(strip.display, buffers_.processed.Data(), frame_->width, frame_->height, frame_->rowSize4, x, y,
                        kDim);
}

void SourceEngine::LayIntoRecording(const TextStrip& strip, int32_t x, int32_t y)
{
    if (!frame_ || !recorder_)
        return;
    // The recorder owns this buffer; a missing or too small one means the text is skipped for this
    // frame.
    uint8_t* frame16 = recorder_->GetFrameBuffer16();
    if (!frame16 || recorder_->GetFrameBuffer16Bytes() < size_t(frame_->frameSize2))
        return;
    // The recorded copy's byte order, as the frame conversion gives it.
    LayStripIntoYcc422(strip, frame16, frame_->width, frame_->height, frame_->rowSize2, x, y,
                       recording_.compression != 0);
}

cv::Point SourceEngine::TimecodePosition() const
{
    // Corners run clockwise from the top left: 1 top right, 2 bottom right, 3 bottom left, and any
    // other value top left. Callers check frame_ first. A strip larger than the frame gives
    // negative positions, which the laying functions clip.
    const TextStrip& s = strips_.timecode;
    const int32_t w = frame_->width, h = frame_->height;
    switch (overlay_.timecodeCorner) {
    case 1:
        return {w - s.Width(), 0};
    case 2:
        return {w - s.Width(), h - s.Height()};
    case 3:
        return {0, h - s.Height()};
    default:
        return {0, 0};
    }
}

void SourceEngine::DrawTimecode(bool intoDisplay)
{
    TextStrip& s = strips_.timecode;
    if (!frame_ || s.display.empty())
        return;
    // The text can change with each frame, so it is drawn anew on every call, and only into the
    // form that this call needs.
    const std::string text = TimecodeText();
    const EngineFont& font = strips_.smallFrame ? strips_.small : strips_.normal;
    // On small frames the text starts at the left edge; otherwise it is centred and moved 2 pixels
    // left, so a text 200 wide in a 384 strip starts at 90.
    const int x = strips_.smallFrame ? 1 : (s.Width() - font.Measure(text).width) / 2 - 2;
    const int y = s.Height() - 3;
    uint8_t bgr[3];
    ColourBytes(overlay_.timecodeColor, bgr);
    const cv::Point at = TimecodePosition();
    if (intoDisplay) {
        ClearMat(s.display);
        font.Draw(s.display, text, x, y, bgr, strips_.scratch);
        LayIntoDisplay(s, at.x, at.y);
        return;
    }
    // The 3-byte strip is in the 3-byte frame's B, G, R order, which the
    // 4:2:2 conversion takes.
    ClearMat(s.record24);
    font.Draw(s.record24, text, x, y, bgr, strips_.scratch);
    // Compression 0 selects the full-range conversion here and the unswapped byte order in
    // LayIntoRecording; the two choices must stay in step.
    s.ConvertRecording(recording_.compression == 0);
    LayIntoRecording(s, at.x, at.y);
}

void SourceEngine::RenderFileNameOverlay()
{
    // The name is taken over before the check for a frame or strip, so the copy is current even
    // when nothing can be drawn yet.
    if (recording_.names.aviName != strips_.fileNameSource) {
        strips_.fileNameSource = recording_.names.aviName;
        strips_.fileName = strips_.fileNameSource.toStdString();
    }
    TextStrip& s = strips_.filename;
    if (!frame_ || s.display.empty())
        return;
    // Both forms are drawn in one go, because DrawFileName merely lays them afterwards. It calls
    // this method only for a changed name, so a new colour, corner side or compression reaches the
    // strip only when this runs again.
    ClearMat(s.display);
    ClearMat(s.record24);
    const EngineFont& font = frame_->width < 377 ? strips_.small : strips_.normal;
    const int textWidth = font.Measure(strips_.fileName).width;
    const bool right = overlay_.filenameCorner == 1 || overlay_.filenameCorner == 2;
    // In a right-hand corner the text ends 2 pixels before the strip's edge. A name too long for
    // the strip then loses its beginning: 300 pixels in a 240 strip start at -62. In a left-hand
    // corner it loses its end.
    const int x = right ? s.Width() - 2 - textWidth : 2;
    const int y = s.Height() - 1;
    uint8_t bgr[3];
    ColourBytes(overlay_.filenameColor, bgr);
    font.Draw(s.display, strips_.fileName, x, y, bgr, strips_.scratch);
    font.Draw(s.record24, strips_.fileName, x, y, bgr, strips_.scratch);
    s.ConvertRecording(recording_.compression == 0);
}

void SourceEngine::DrawFileName(bool intoDisplay)
{
    TextStrip& s = strips_.filename;
    if (!frame_ || s.display.empty())
        return;
    // A running recording keeps the name it started with.
    const bool running = IsRecordingActive() && !IsPauseInEffect();
    if (!running && recording_.names.aviName != strips_.fileNameSource)
        RenderFileNameOverlay();
    const int32_t w = frame_->width, h = frame_->height;
    // When both texts share a corner, the file name moves aside by the time code's strip width. In
    // a 1280-pixel frame with strips of 384 and 240 at the top right, the name starts at 656 and
    // ends where the time code begins, at 896. A hidden time code takes no room.
    const int32_t shift = overlay_.timecodeVisible ? strips_.timecode.Width() : 0;
    const int32_t corner = overlay_.filenameCorner;
    const int32_t besideTimecode = overlay_.timecodeCorner == corner ? shift : 0;
    cv::Point at;
    switch (corner) {
    case 1:
        at = {w - s.Width() - besideTimecode, 0};
        break;
    case 2:
        at = {w - s.Width() - besideTimecode, h - s.Height()};
        break;
    case 3:
        at = {besideTimecode, h - s.Height()};
        break;
    default:
        at = {besideTimecode, 0};
        break;
    }
    if (intoDisplay)
        LayIntoDisplay(s, at.x, at.y);
    else
        LayIntoRecording(s, at.x, at.y);
}

void SourceEngine::DrawCountdown(bool intoDisplay)
{
    TextStrip& s = strips_.countdown;
    if (!frame_ || s.display.empty())
        return;
    const std::string text = FormatHms(run_.countdownSeconds);
    // The small countdown strip cannot hold the large font's text, so small frames use the normal
    // font.
    const EngineFont& font = strips_.smallFrame ? strips_.normal : strips_.countdownFont;
    const cv::Size size = font.Measure(text);
    // The strip is centred in the frame; a strip larger than the frame gets a negative position
    // and is clipped evenly on both sides.
    const cv::Point at((frame_->width - s.Width()) / 2, (frame_->height - s.Height()) / 2);
    uint8_t bgr[3];
    ColourBytes(run_.countdownColor, bgr);
    if (intoDisplay) {
        ClearMat(s.display);
        font.Draw(s.display, text, (s.Width() - size.width) / 2, (s.Height() - size.height) / 2, bgr, strips_.scratch);
        LayIntoDisplay(s, at.x, at.y);
        return;
    }
    ClearMat(s.record24);
    font.Draw(s.record24, text, (s.Width() - size.width) / 2 - 2, s.Height() - 3, bgr, strips_.scratch);
    s.ConvertRecording(recording_.compression == 0);
    LayIntoRecording(s, at.x, at.y);
}

// ---- What the frame steps call ------------------------------------------

void SourceEngine::DrawTextsBeforeTracking()
{
    // These two go into the recorder's 4:2:2 buffer, so the frame must already be there: a later
    // copy of the frame would wipe the text out.
    if (overlay_.timecodeVisible)
        DrawTimecode(false);
    if (overlay_.filenameVisible)
        DrawFileName(false);
    // The countdown goes into the displayed frame already here, so unlike the texts of
    // DrawTextsOnShownFrame it does not depend on pipe_.show.
    if (IsTimedOutputMode() && run_.countdownVisible)
        DrawCountdown(true);
}

void SourceEngine::DrawTextsOnShownFrame()
{
    // A frame that is not shown skips only the display forms; the recorded copy gets its texts
    // from DrawTextsBeforeTracking.
    if (!pipe_.show)
        return;
    if (overlay_.timecodeVisible)
        DrawTimecode(true);
    if (overlay_.filenameVisible)
        DrawFileName(true);
}
