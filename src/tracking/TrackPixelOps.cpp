#include "tracking/TrackPixelOps.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

// Rows are split over threads only when the window is large enough to pay
// for it.
constexpr int kParallelPixels = 1 << 17;

inline uint8_t QuarterSum(uint32_t s)
{
    // s / 4 rounded to nearest, ties to even.
    return uint8_t((s + 1u + ((s >> 2) & 1u)) >> 2);
}

}  // namespace

void RunGreyPass(const cv::Mat& colour, cv::Mat& gray, cv::Mat* object, const cv::Mat* mask,
                 cv::Mat* copy, const GreyPass& pass)
{
    const int rows = colour.rows, cols = colour.cols;
    if (rows <= 0 || cols <= 0)
        return;
    const int cn = colour.channels();
    const bool quarter = pass.weights[0] == 0.25f && pass.weights[1] == 0.25f &&
                         pass.weights[2] == 0.25f;
    const int low = pass.low, high = pass.high;
    const bool keep = pass.keepGrey;
    const bool parallel = rows * cols >= kParallelPixels;

#pragma omp parallel for schedule(static) if (parallel)
    for (int y = 0; y < rows; ++y) {
        const uint8_t* c = colour.ptr<uint8_t>(y);
        uint8_t* g = gray.ptr<uint8_t>(y);
        uint8_t* o = object ? object->ptr<uint8_t>(y) : nullptr;
        const uint8_t* m = mask ? mask->ptr<uint8_t>(y) : nullptr;
        uint8_t* k = copy ? copy->ptr<uint8_t>(y) : nullptr;
        if (quarter && cn == 4) {
            const uint32_t* px = reinterpret_cast<const uint32_t*>(c);
#pragma omp simd
            for (int x = 0; x < cols; ++x) {
                const uint32_t p = px[x];
                const uint32_t s = (p & 0xFFu) + ((p >> 8) & 0xFFu) + ((p >> 16) & 0xFFu);
                const uint8_t v = QuarterSum(s);
                g[x] = v;
            }
        } else {
            const float w0 = pass.weights[0], w1 = pass.weights[1], w2 = pass.weights[2];
            for (int x = 0; x < cols; ++x) {
                const uint8_t* p = c + x * cn;
                const float f = w0 * p[0] + w1 * p[1] + w2 * p[2];
                const long r = std::lrint(f);
                const uint8_t v = uint8_t(r < 0 ? 0 : (r > 255 ? 255 : r));
                g[x] = v;
            }
        }
        if (!o)
            continue;
#pragma omp simd
        for (int x = 0; x < cols; ++x) {
            const uint8_t v = g[x];
            const bool in = v >= low && v <= high;
            o[x] = in ? (keep ? v : uint8_t(255)) : uint8_t(0);
        }
        if (m) {
#pragma omp simd
            for (int x = 0; x < cols; ++x)
                o[x] &= m[x];
        }
        if (k) {
#pragma omp simd
            for (int x = 0; x < cols; ++x)
                k[x] = o[x];
        }
    }
}

void RunCutMaskCopy(cv::Mat& object, int32_t level, const cv::Mat* mask, cv::Mat& copy)
{
    const int rows = object.rows, cols = object.cols;
    for (int y = 0; y < rows; ++y) {
        uint8_t* o = object.ptr<uint8_t>(y);
        const uint8_t* m = mask ? mask->ptr<uint8_t>(y) : nullptr;
        uint8_t* k = copy.ptr<uint8_t>(y);
        for (int x = 0; x < cols; ++x) {
            uint8_t v = int32_t(o[x]) > level ? uint8_t(0) : o[x];
            if (m)
                v &= m[x];
            o[x] = v;
            k[x] = v;
        }
    }
}

void ErodeWindow(const cv::Mat& src, cv::Mat& dst, int32_t iterations)
{
    if (iterations <= 0 || src.empty())
        return;
    cv::erode(src, dst, cv::Mat(), cv::Point(-1, -1), iterations,
              cv::BORDER_CONSTANT | cv::BORDER_ISOLATED, cv::morphologyDefaultBorderValue());
}

void DilateWindow(const cv::Mat& src, cv::Mat& dst, int32_t iterations)
{
    if (iterations <= 0 || src.empty())
        return;
    cv::dilate(src, dst, cv::Mat(), cv::Point(-1, -1), iterations,
               cv::BORDER_CONSTANT | cv::BORDER_ISOLATED, cv::morphologyDefaultBorderValue());
}
