/*
 * Turns colours into the two forms used for comparing them: a similarity table over all 24-bit
 * colours, and 8-bit HSV. The table compares directions only, so brightness drops out: (10, 0, 0)
 * and (200, 0, 0) get the same entry. Single colours and whole windows share one HSV conversion,
 * which keeps their results comparable.
 */
#include "tracking/MarkerColorModel.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <new>

void ColorDirection(float r, float g, float b, float out[3])
{
    const float m = std::sqrt(r * r + g * g + b * b);
    if (m > 0) {
        out[0] = r / m;
        out[1] = g / m;
        out[2] = b / m;
    } else {
        const float grey = 1.0f / std::sqrt(3.0f);
        out[0] = out[1] = out[2] = grey;
    }
}

std::shared_ptr<const MarkerColorTable> BuildMarkerColorTable(const float direction[3])
{
    std::shared_ptr<MarkerColorTable> table;
    try {
        table = std::make_shared<MarkerColorTable>();
        table->entries.resize(MarkerColorTable::kEntries);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    const float u0 = direction[0], u1 = direction[1], u2 = direction[2];
    table->direction[0] = u0;
    table->direction[1] = u1;
    table->direction[2] = u2;
    auto dist = [&](float a, float b, float c) {
        return std::sqrt((a - u0) * (a - u0) + (b - u1) * (b - u1) + (c - u2) * (c - u2));
    };
    // The farthest pure primary gets similarity 0 and the target itself 255. For target (1, 0, 0)
    // dmax is 1.414 and k about 180.3, so grey at distance 0.919 gets 89.
    const float dmax = std::max({dist(1, 0, 0), dist(0, 1, 0), dist(0, 0, 1)});
    const float k = dmax > 0 ? 255.0f / dmax : 0.0f;
    float grey[3];
    ColorDirection(0, 0, 0, grey);
    uint8_t* out = table->entries.data();

#pragma omp parallel for schedule(static)
    for (int r = 0; r < 256; ++r) {
        const float fr = float(r);
        for (int g = 0; g < 256; ++g) {
            const float fg = float(g);
            // Red 2, green 3 starts at 131072 + 768 = 131840. Each red value owns its own 65536
            // entries, so the threads never write to the same place.
            uint8_t* row = out + (size_t(r) << 16) + (size_t(g) << 8);
#pragma omp simd
            for (int b = 0; b < 256; ++b) {
                const float fb = float(b);
                const float m = std::sqrt(fr * fr + fg * fg + fb * fb);
                // Black has no length to divide by and takes the grey direction, as in
                // ColorDirection.
                const bool black = m == 0.0f;
                const float vr = black ? grey[0] : fr / m;
                const float vg = black ? grey[1] : fg / m;
                const float vb = black ? grey[2] : fb / m;
                const float d = std::sqrt((vr - u0) * (vr - u0) + (vg - u1) * (vg - u1) +
                                          (vb - u2) * (vb - u2));
                const float s = 255.0f - k * d;
                row[b] = s > 0.0f ? uint8_t(int(s)) : uint8_t(0);
            }
        }
    }
    return table;
}

void ConvertBytesToHsv8(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t& h, uint8_t& s, uint8_t& v)
{
    uint8_t in[4] = {b0, b1, b2, 0};
    uint8_t res[3] = {0, 0, 0};
    // Both headers wrap the local arrays. Size and type must fit what cvtColor produces, or it
    // would allocate a new image and res would stay 0.
    cv::Mat src(1, 1, CV_8UC4, in);
    cv::Mat dst(1, 1, CV_8UC3, res);
    ConvertWindowToHsv8(src, dst);
    h = res[0];
    s = res[1];
    v = res[2];
}

void ConvertWindowToHsv8(const cv::Mat& colour4, cv::Mat& hsv3)
{
    // Hue on the full 0..255 scale; the first byte is taken as red, which is
    // how the frames' and the targets' bytes are both converted.
    cv::cvtColor(colour4, hsv3, cv::COLOR_RGB2HSV_FULL);
}
