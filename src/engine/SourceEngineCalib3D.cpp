// What the calibration shows in a source's video: the detected board's
// corners, whether the board was found and the low-accuracy prompt, drawn
// into the overlay layer (the caller holds the engine lock).
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/SourceEngine.h"

void SourceEngine::DrawBoardCorners(const float* xy, int32_t count, int32_t cornersX, int32_t cornersY, bool found)
{
    cv::Mat& overlay = workspace_.overlay;
    if (overlay.empty() || !xy || count <= 0)
        return;
    std::vector<cv::Point2f> corners;
    corners.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i)
        corners.emplace_back(xy[2 * i], xy[2 * i + 1]);
    try {
        if (count == cornersX * cornersY)
            cv::drawChessboardCorners(overlay, cv::Size(cornersX, cornersY), corners, found);
        else
            for (const cv::Point2f& p : corners)
                cv::circle(overlay, p, 4, cv::Scalar(0, 0, 255, 255), 1);
    } catch (const cv::Exception&) {
        return;
    }
    RequestOverlayRedraw();
}

void SourceEngine::SetBoardFound(bool found)
{
    calibBoardFound_ = found;
    DrawCalibrationPrompt(found ? "Yes" : "No");
}

void SourceEngine::SetCalibrationPromptVisible(bool visible)
{
    calibPromptVisible_ = visible;
    if (!visible && !workspace_.overlay.empty()) {
        workspace_.overlay.setTo(cv::Scalar::all(0));
        RequestOverlayRedraw();
    }
}

void SourceEngine::DrawLowAccuracy() { DrawCalibrationPrompt("Low accuracy"); }

void SourceEngine::DrawCalibrationPrompt(const char* text)
{
    cv::Mat& overlay = workspace_.overlay;
    if (overlay.empty() || !calibPromptVisible_)
        return;
    const cv::Rect band(0, 0, overlay.cols, std::min(overlay.rows, 28));
    overlay(band).setTo(cv::Scalar::all(0));
    cv::putText(overlay, text, cv::Point(8, 20), cv::FONT_HERSHEY_SIMPLEX, 0.6, cv::Scalar(0, 255, 0, 255), 1);
    RequestOverlayRedraw();
}
