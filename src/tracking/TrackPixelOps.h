// Fused per-pixel passes of the trackers over a search window: colour to
// grey, threshold, brightness cut, arena mask and the copy for contour
// finding in one pass over the rows, plus morphology that stays inside the
// window.
#pragma once
#include <opencv2/core/mat.hpp>

#include <cstdint>

struct GreyPass {
    float weights[3] = {0.25f, 0.25f, 0.25f};  // of the first, second, third byte
    int32_t low = 0;     // object when low <= grey <= high
    int32_t high = 255;
    bool keepGrey = false;  // object pixels keep their grey value instead of 255
};

// gray = weighted sum of the first three bytes of colour (rounded to nearest,
// ties to even); object = 255 (or the grey value) where low <= grey <= high,
// else 0; then AND mask when given; copy (when given) = object. All images
// are windows of the same size; colour has 3 or 4 channels. Without an
// object image only the grey image is written.
void RunGreyPass(const cv::Mat& colour, cv::Mat& gray, cv::Mat* object, const cv::Mat* mask,
                 cv::Mat* copy, const GreyPass& pass);

// object = 0 where object > level; then AND mask when given; copy = object.
void RunCutMaskCopy(cv::Mat& object, int32_t level, const cv::Mat* mask, cv::Mat& copy);

// 3 x 3 square erosion / dilation, iterations times, reading nothing outside
// the window.
void ErodeWindow(const cv::Mat& src, cv::Mat& dst, int32_t iterations);
void DilateWindow(const cv::Mat& src, cv::Mat& dst, int32_t iterations);
