// Fixtures of the tracking tests, made by code: synthetic 32-bit frames of a
// dark floor with a bright animal, coloured LEDs or markers, and a harness
// that does the engine's per-frame steps the trackers rely on.
#pragma once
#include <opencv2/imgproc.hpp>

#include <memory>
#include <random>

#include "arena/ZQM_Arena.h"
#include "tracking/TrackingWorkspace.h"
#include "tracking/ZQM_OneRat.h"
#include "tracking/ZQM_VisualizStruct.h"
#include "imaging/ZQM_Frame.h"

namespace tracktest {

// A dark floor, blue-green-red-unused bytes, optionally with noise.
inline cv::Mat Floor(int w, int h, int level = 20, int noise = 0, unsigned seed = 1)
{
    cv::Mat f(h, w, CV_8UC4, cv::Scalar(level, level, level, 0));
    if (noise > 0) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> d(-noise, noise);
        for (int y = 0; y < h; ++y) {
            uint8_t* p = f.ptr<uint8_t>(y);
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    p[4 * x + c] = cv::saturate_cast<uint8_t>(level + d(rng));
        }
    }
    return f;
}

// Filled rectangle of pixels x0..x1, y0..y1 in colour (r, g, b).
inline void Box(cv::Mat& f, int x0, int y0, int x1, int y1, int r, int g, int b)
{
    cv::rectangle(f, {x0, y0}, {x1, y1}, cv::Scalar(b, g, r, 0), cv::FILLED, cv::LINE_8);
}

// Filled disc in colour (r, g, b).
inline void Disc(cv::Mat& f, int cx, int cy, int radius, int r, int g, int b)
{
    cv::circle(f, {cx, cy}, radius, cv::Scalar(b, g, r, 0), cv::FILLED, cv::LINE_8);
}

// The source's engine as the trackers see it: a frame buffer behind the
// workspace, the half-size frame prepared as the engine does it, and the
// tracked animal initialised with the frame bounds.
struct Harness {
    explicit Harness(int w = 640, int h = 480, int source = 7)
        : fullFrame(w, h), halfFrame(w / 2, h / 2), frame(h, w, CV_8UC4, cv::Scalar::all(0))
    {
        ws.Allocate(w, h, 4);
        ws.AttachFrame(frame.data);
        ws.SetSourceIndex(source);
        ws.MutableRow().SetDefaults();
        rat.InitBody(0, 0, w - 1, h - 1);
        rat.InitLeds(0, 0, w - 1, h - 1);
        rat.InitMarkers(0, 0, w - 1, h - 1);
        rat.SetSpeedSamples(3);
        rat.SetFramePeriod(0.04);
    }
    ~Harness() { ws.MutableRow().SetDefaults(); }

    // Copies the picture into the engine's frame buffer and builds the
    // half-size colour frame (every second pixel of every second row): the
    // engine's step before a tracker runs.
    void Show(const cv::Mat& picture)
    {
        picture.copyTo(frame);
        cv::Mat& halfColour = ws.half.colour.mat;
        for (int y = 0; y < halfColour.rows; ++y)
            for (int x = 0; x < halfColour.cols; ++x)
                halfColour.at<cv::Vec4b>(y, x) = frame.at<cv::Vec4b>(2 * y, 2 * x);
    }

    // The arena and its masks, as the engine rebuilds them after an edit:
    // the full mask by the workspace, the half mask from every second pixel
    // of every second row.
    void SetArena(std::unique_ptr<ZQM_Arena> a)
    {
        arena = std::move(a);
        rat.arena = arena.get();
        if (arena)
            arena->ComputeBounds(fullFrame);
        ws.BuildArenaMask(arena.get());
        cv::Mat& half = ws.half.arenaMask.mat;
        for (int y = 0; y < half.rows; ++y)
            for (int x = 0; x < half.cols; ++x)
                half.at<uint8_t>(y, x) = ws.full.arenaMask.mat.at<uint8_t>(2 * y, 2 * x);
    }

    ZQM_Frame fullFrame;
    ZQM_Frame halfFrame;
    cv::Mat frame;
    TrackingWorkspace ws;
    ZQM_OneRat rat;
    std::unique_ptr<ZQM_Arena> arena;
};

inline std::unique_ptr<ZQM_Arena> RectangleArena(float x1, float y1, float x2, float y2)
{
    auto a = std::make_unique<ZQM_Arena>(0, "Arena");
    a->AddShape(std::make_unique<ZQM_RectangleShape>(0, (x1 + x2) / 2, (y1 + y2) / 2, (x2 - x1) / 2,
                                                     (y2 - y1) / 2, 0.0f, kShapeUnion, 0, 2));
    a->RebuildArea();
    return a;
}

inline std::unique_ptr<ZQM_Arena> ArenaWithHole(float x1, float y1, float x2, float y2, float hx1,
                                                float hy1, float hx2, float hy2)
{
    auto a = RectangleArena(x1, y1, x2, y2);
    a->AddShape(std::make_unique<ZQM_RectangleShape>(0, (hx1 + hx2) / 2, (hy1 + hy2) / 2,
                                                     (hx2 - hx1) / 2, (hy2 - hy1) / 2, 0.0f,
                                                     kShapeSubtract, 0, 2));
    a->RebuildArea();
    return a;
}

}  // namespace tracktest
