// The texts the engine writes into frames (time code with frame number, the
// recording's file name, the countdown of a delayed start): their fonts, the
// strips they are drawn into and the pixel operations that lay a strip into
// a frame, clipped to it.
#pragma once

#include <QString>
#include <cstdint>
#include <opencv2/core/mat.hpp>
#include <string>

// A Hershey font with its own horizontal and vertical scale (line type 8).
struct EngineFont {
    int face = 0;
    double hscale = 1.0;
    double vscale = 1.0;
    int thickness = 1;

    // Width and height above the baseline of `text` in pixels.
    cv::Size Measure(const std::string& text) const;
    // Draws `text` starting at x with its baseline at y into a 4- or 3-byte
    // image in B, G, R order (the fourth byte is left 0), clipped to the
    // image. `scratch` is reused between calls.
    void Draw(cv::Mat& target, const std::string& text, int x, int y, const uint8_t bgr[3], cv::Mat& scratch) const;
};

// One text strip: the 4-byte form laid into the displayed frame, and the
// 3-byte form with its YCrCb 4:2:2 conversion (Y0 Cb Y1 Cr) laid into the
// recorded frame.
struct TextStrip {
    cv::Mat display;
    cv::Mat record24;
    cv::Mat record16;
    void Create(int width, int height);
    int Width() const { return display.cols; }
    int Height() const { return display.rows; }
    // record16 from record24 (cleared when the conversion fails), in the
    // full range of a JPEG for the MJPEG writer's frames.
    void ConvertRecording(bool jpegRange);
};

struct EngineTextStrips {
    TextStrip timecode;
    TextStrip filename;
    TextStrip countdown;
    EngineFont normal;
    EngineFont small;
    EngineFont board;
    EngineFont countdownFont;
    bool smallFrame = false;
    // The file name the strips hold (the engine's copy of the recorder's),
    // and the recorder's name it was made from: the frame steps compare
    // that one, which costs no conversion (and no allocation) per frame.
    std::string fileName;
    QString fileNameSource;
    cv::Mat scratch;
};

// Hours, minutes and seconds, each part of two digits at least ("01:02:05").
std::string FormatHms(int32_t seconds);
// The time-code text: format 1 "HH:MM:SS.mmm " + suffix, format 0 seconds
// with six decimals + suffix.
std::string FormatTimecode(double frameTime, int32_t format, const std::string& suffix);

// Lays `rows` rows of `blocks16` 16-byte blocks of an overlay into a frame:
// where an overlay byte is 0 the frame byte stays, elsewhere it is lowered
// by `dim` (saturating) and the overlay byte added (saturating).
void BlendOverlayIntoFrame(uint8_t* destination, const uint8_t* overlay, int32_t blocks16, int32_t destinationStep,
                           int32_t rows, const uint8_t dim[16]);
// The same rule for a 4-byte strip placed at (x, y) in a 4-byte frame of
// width x height pixels; only the part inside the frame is touched.
void BlendStripIntoFrame(const cv::Mat& strip, uint8_t* frame, int32_t width, int32_t height, int32_t step, int32_t x,
                         int32_t y, const uint8_t dim[16]);
// Lays the text pixels of a strip (its non-black 3-byte pixels) into a
// 2-byte YCrCb 4:2:2 frame at (x, y): their Y and their pair's chroma; the
// strip's background leaves the frame as it is. `swapped`: the frame's
// byte pairs are swapped (Cb Y0 Cr Y1). Clipped to the frame.
void LayStripIntoYcc422(const TextStrip& strip, uint8_t* frame, int32_t width, int32_t height, int32_t step,
                        int32_t x, int32_t y, bool swapped);
