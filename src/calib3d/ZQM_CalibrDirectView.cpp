/*
 * Derives units-per-pixel scales from the bars' ends and their real lengths. Reset, Update and
 * Rescale change the bars or the frame size and then run Recompute, which goes by the bar type to
 * set one shared scale or two separate ones. Code that writes the public bar, length or type
 * fields directly has to call Recompute itself, or the scales stay stale.
 */
#include "calib3d/ZQM_CalibrDirectView.h"

#include <cmath>
#include <initializer_list>
#include <cstdlib>

void ZQM_CalibrDirectView::Reset(int32_t width, int32_t height)
{
    SetFrameSize(width, height);
    type = kOneBar;
    units = kCentimetres;
    oneBarLength = horizBarLength = vertBarLength = 100.0;
    barColor[0] = 0;
    barColor[1] = 255;
    barColor[2] = 0;
    // For 640 x 480 the one bar runs from x 160 to 480 at y 240, so its scale is 100 / 320 =
    // 0.3125.
    const int32_t w2 = width / 2, w4 = w2 / 2, h2 = height / 2, h4 = h2 / 2;
    oneBar = {w4, h2, w4 + w2, h2};
    horizBar = oneBar;
    vertBar = {w2, h4, w2, h4 + h2};
    Recompute();
}

void ZQM_CalibrDirectView::SetDefaults(int32_t width, int32_t height)
{
    Reset(width, height);
    useCalibration = false;
}

void ZQM_CalibrDirectView::Update(int32_t width, int32_t height)
{
    if (!barSetDefined)
        SetDefaults(width, height);
    else
        SetFrameSize(width, height);
    Recompute();
}

int32_t ZQM_CalibrDirectView::OneBarPixelLength() const
{
    const float dx = float(oneBar.x1 - oneBar.x2);
    const float dy = float(oneBar.y1 - oneBar.y2);
    return int32_t(std::sqrt(dx * dx + dy * dy));
}

int32_t ZQM_CalibrDirectView::HorizBarPixelLength() const { return std::abs(horizBar.x1 - horizBar.x2); }

int32_t ZQM_CalibrDirectView::VertBarPixelLength() const { return std::abs(vertBar.y1 - vertBar.y2); }

namespace {
double Ratio(double length, int32_t pixels) { return pixels != 0 ? length / double(pixels) : 0.0; }
}  // namespace

void ZQM_CalibrDirectView::Recompute()
{
    if (type != kOneBar) {
        horizScale = Ratio(horizBarLength, HorizBarPixelLength());
        vertScale = Ratio(vertBarLength, VertBarPixelLength());
    } else {
        horizScale = vertScale = Ratio(oneBarLength, OneBarPixelLength());
    }
    recomputed = true;
}

void ZQM_CalibrDirectView::Rescale(float sx, float sy)
{
    for (CalibBarEnds* b : {&oneBar, &horizBar, &vertBar}) {
        // The cast cuts toward zero, so 161 halved becomes 80 and repeated rescaling can drift.
        b->x1 = int32_t(float(b->x1) * sx);
        b->x2 = int32_t(float(b->x2) * sx);
        b->y1 = int32_t(float(b->y1) * sy);
        b->y2 = int32_t(float(b->y2) * sy);
    }
    Recompute();
}
