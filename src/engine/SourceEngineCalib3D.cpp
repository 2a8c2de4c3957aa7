// What the calibration shows in a source's video: the detected board's
// corners, whether the board was found and why not, the low-accuracy prompt,
// drawn into the overlay layer (the caller holds the engine lock).
#include <opencv2/imgproc.hpp>

#include "engine/SourceEngine.h"

const char* BoardStatusText(bool found, int32_t count, bool tooBright, bool tooDark)
{
    if (found)
        return nullptr;
    if (tooBright)
        return "Too bright";
    if (tooDark)
        return "Too dark";
    return count > 0 ? "Cannot find all corners" : "Wrong or part board";
}

void SourceEngine::DrawBoardCorners(const float* xy, int32_t count)
{
    cv::Mat& overlay = workspace_.overlay;
    if (overlay.empty() || !xy || count <= 0)
        return;
    // Every corner a green ring, found board or not. The manager finds the
    // corners in the frame as the engine hands it (rows top to bottom), so
    // they are drawn where they were found, without mirroring y.
    try {
        for (int32_t i = 0; i < count; ++i)
            cv::circle(overlay, cv::Point(cvRound(xy[2 * i]), cvRound(xy[2 * i + 1])), 4,
                       cv::Scalar(0, 255, 0, 255), 2);
    } catch (const cv::Exception&) {
        return;
    }
    RequestOverlayRedraw();
}

void SourceEngine::DrawBoardStatus(const float* xy, int32_t count, bool found)
{
    cv::Mat& overlay = workspace_.overlay;
    if (overlay.empty())
        return;
    overlay.setTo(cv::Scalar::all(0));
    DrawBoardCorners(xy, count);
    if (!found) {
        MeasureExposure(buffers_.processed.Empty() ? nullptr : buffers_.processed.Data(), 0.5f, 0.02f);
        DrawBoardMessage(BoardStatusText(false, count, exposure_.tooBright, exposure_.tooDark));
    }
    RequestOverlayRedraw();
}

// Centred near the top in the board-status font and the calibration bar's
// colour; a text wider than the video is narrowed to fit, so that the whole
// reason stays readable.
void SourceEngine::DrawBoardMessage(const char* text)
{
    cv::Mat& overlay = workspace_.overlay;
    if (overlay.empty() || !text)
        return;
    EngineFont font = strips_.board;
    cv::Size size = font.Measure(text);
    if (size.width > overlay.cols - 4 && size.width > 0) {
        font.hscale *= double(overlay.cols - 4) / double(size.width);
        size = font.Measure(text);
    }
    const int x = (overlay.cols - size.width) / 2 - 2;
    font.Draw(overlay, text, x, size.height + 10, calib_.barColor, strips_.scratch);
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

void SourceEngine::DrawLowAccuracy() { DrawBoardMessage("Low accuracy"); }

void SourceEngine::DrawCalibrationPrompt(const char* text)
{
    cv::Mat& overlay = workspace_.overlay;
    if (overlay.empty() || !calibPromptVisible_)
        return;
    // Below the line that gives a board's reason, clearing only its own box
    // so that the reason stays.
    constexpr int kBaseline = 60;
    const cv::Rect band = cv::Rect(0, kBaseline - 20, 100, 28) & cv::Rect(0, 0, overlay.cols, overlay.rows);
    overlay(band).setTo(cv::Scalar::all(0));
    cv::putText(overlay, text, cv::Point(8, kBaseline), cv::FONT_HERSHEY_SIMPLEX, 0.6, cv::Scalar(0, 255, 0, 255), 1);
    RequestOverlayRedraw();
}
