// Pixel-to-distance calibration of one source: one bar (both scales from its
// length) or two bars (a horizontal and a vertical one), in centimetres or
// inches. The engine keeps a live view and a saved copy.
#pragma once
#include <cstdint>

struct CalibBarEnds {
    int32_t x1 = 0;
    int32_t y1 = 0;
    int32_t x2 = 0;
    int32_t y2 = 0;
};

class ZQM_CalibrDirectView {
public:
    enum Units : int32_t { kCentimetres = 0, kInches = 1 };
    enum Type : int32_t { kOneBar = 0, kTwoBars = 1 };

    ZQM_CalibrDirectView() = default;
    virtual ~ZQM_CalibrDirectView() = default;

    void SetFrameSize(int32_t width, int32_t height)
    {
        frameWidth = width;
        frameHeight = height;
    }
    // Defaults for a frame of w x h: one bar in centimetres, every length
    // 100, green bars across the middle of the frame (ends by integer
    // halving: w/2/2 .. w/2/2 + w/2), scales recomputed.
    void Reset(int32_t width, int32_t height);
    // The same defaults with calibration off; barSetDefined unchanged.
    void SetDefaults(int32_t width, int32_t height);
    // The frame size is known or changed: bars not yet defined move to the
    // size's defaults; the scales are recomputed.
    void Update(int32_t width, int32_t height);
    // A frame resized by (fx, fy): the bar ends move with it, the real
    // lengths stay (as Rescale).
    void Scale(float fx, float fy) { Rescale(fx, fy); }
    // Recomputes both scales from the bars. A bar of no length in pixels
    // leaves its scale at 0 instead of dividing by zero.
    void Recompute();
    // Scales every bar end by (sx, sy) and recomputes.
    void Rescale(float sx, float sy);

    // Integer part of the one bar's length (single precision), |x1 - x2| of
    // the horizontal bar, |y1 - y2| of the vertical bar.
    int32_t OneBarPixelLength() const;
    int32_t HorizBarPixelLength() const;
    int32_t VertBarPixelLength() const;
    double MeanScale() const { return (horizScale + vertScale) * 0.5; }

    bool useCalibration = false;
    double horizScale = 0.0;  // units per pixel
    double vertScale = 0.0;
    double oneBarLength = 100.0;
    double horizBarLength = 100.0;
    double vertBarLength = 100.0;
    int32_t units = kCentimetres;
    int32_t type = kOneBar;
    bool barSetDefined = false;
    CalibBarEnds oneBar;
    CalibBarEnds horizBar;
    CalibBarEnds vertBar;
    uint8_t barColor[3] = {0, 255, 0};
    bool recomputed = false;
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;
};
