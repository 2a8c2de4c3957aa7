// Drawing into the engine's 32-bit frame and overlay images without a graphics
// library: blended pixels (mixed in with an alpha weight, in place or over a
// background image) and counted pixels (a 16-bit counter image beside the
// colour image lets a drawing be erased by drawing it again in black without
// destroying what other drawings left). Only pixels with 0 < x < W and
// 0 < y < H are touched. Beside the drawing, ContourCornerFinder turns a
// closed contour into polygon corners by fitting lines to runs of points.
#pragma once
#include <cstdint>
#include <vector>

#include "imaging/ZQM_Frame.h"

class RasterDraw {
public:
    static constexpr int kMaxBuckets = 500;
    static constexpr int kMaxEdgesPerBucket = 50;
    static constexpr int kMaxActiveEdges = 50;

    RasterDraw();

    // destination = (add + keep * source) >> 8 per colour byte; source is the
    // background pixel when a background is given, else the destination pixel.
    static void BlendPixel(int32_t x, int32_t y, const ZQM_Frame& frame, uint8_t* destination,
                           const uint8_t* background, uint16_t keep, uint16_t addBlue,
                           uint16_t addGreen, uint16_t addRed);
    static void PutCountedPixel(int32_t x, int32_t y, const ZQM_Frame& frame, uint8_t* colourImage,
                                int16_t* counterImage, uint8_t red, uint8_t green, uint8_t blue);
    static void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const ZQM_Frame& frame,
                         uint8_t* destination, const uint8_t* background, uint16_t keep,
                         uint16_t addBlue, uint16_t addGreen, uint16_t addRed);
    // colour 0x00RRGGBB
    static void DrawCountedLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                const ZQM_Frame& frame, uint8_t* colourImage,
                                int16_t* counterImage, uint32_t colour);
    // n parallel lines grown to the right-hand side of the direction; colour
    // 0xAARRGGBB. n < 1 draws nothing.
    static void DrawThickLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                              const ZQM_Frame& frame, uint8_t* destination,
                              const uint8_t* background, int32_t thickness, uint32_t colour);
    // colour 0x00RRGGBB
    static void DrawCountedThickLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                     const ZQM_Frame& frame, uint8_t* colourImage,
                                     int16_t* counterImage, int32_t thickness, uint32_t colour);
    static void PlotCirclePoints8(int32_t x, int32_t y, int32_t cx, int32_t cy,
                                  const ZQM_Frame& frame, uint8_t* destination,
                                  const uint8_t* background, uint16_t keep, uint16_t addBlue,
                                  uint16_t addGreen, uint16_t addRed);
    static void DrawCircle(int32_t cx, int32_t cy, int32_t radius, const ZQM_Frame& frame,
                           uint8_t* destination, const uint8_t* background, uint16_t keep,
                           uint16_t addBlue, uint16_t addGreen, uint16_t addRed);
    // The circle thickened inwards by n pixels (n at most the radius).
    static void DrawThickCircle(int32_t cx, int32_t cy, int32_t radius, const ZQM_Frame& frame,
                                uint8_t* destination, const uint8_t* background,
                                int32_t thickness, uint16_t keep, uint16_t addBlue,
                                uint16_t addGreen, uint16_t addRed);
    static void DrawRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                              const ZQM_Frame& frame, uint8_t* destination,
                              const uint8_t* background, int32_t thickness, uint32_t colour);
    // Both ends moved f pixels to the right-hand side of the segment, each
    // marked by two square outlines (half sizes 4 and 5).
    static void DrawSegmentEndMarkers(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                      uint8_t* destination, const uint8_t* background,
                                      const ZQM_Frame& frame, uint32_t colour, int32_t offset);
    // Scan-line fill of the closed polygon of n packed points; 1 done, 0
    // failed (the reason goes to the standard error stream).
    int FillPolygon(int32_t count, const uint32_t* points, uint8_t* destination,
                    const uint8_t* background, const ZQM_Frame& frame, uint16_t keep,
                    uint16_t addBlue, uint16_t addGreen, uint16_t addRed);

private:
    struct Edge {
        int32_t yMax;
        int32_t x;
        int32_t dx;
        int32_t dy;
        int32_t currentX;
    };
    struct Bucket {
        int32_t y;
        int32_t count;
        Edge edges[kMaxEdgesPerBucket];
    };
    // 0 built, 1 too few points or a bucket over capacity, 2 too many buckets.
    int BuildEdgeTable(int32_t count, const uint32_t* points);

    int32_t m_edgesNotTaken = 0;
    int32_t m_bucketCount = 0;
    std::vector<Bucket> m_buckets;
    int32_t m_activeCount = 0;
    std::vector<Edge> m_active;
};

// Intersection of a1 x + b1 y + c1 = 0 and a2 x + b2 y + c2 = 0. Returns |D|
// (D = a1 b2 - a2 b1); D = 0 returns 0 and leaves the outputs as they were.
float IntersectLines(float& x, float& y, double a1, double b1, double c1, double a2, double b2,
                     double c2);

class ContourCornerFinder {
public:
    struct Line {
        double a, b, c;  // a x + b y + c = 0 with (a, b) of unit length
    };

    // Fits lines to runs of the closed contour (packed points) whose spread
    // about the line stays within the variance threshold, and writes the
    // intersections of consecutive lines (last with first) whose determinant
    // exceeds the minimum into corners, as packed points.
    void FindCorners(const std::vector<uint32_t>& contour, std::vector<uint32_t>& corners,
                     double varianceThreshold, double minimumDeterminant);
    int32_t PointCount() const { return m_pointCount; }
    int32_t LineCount() const { return m_lineCount; }
    int32_t CornerCount() const { return m_cornerCount; }
    const std::vector<Line>& Lines() const { return m_lines; }

private:
    int32_t m_pointCount = 0;
    std::vector<Line> m_lines;
    int32_t m_lineCount = 0;
    int32_t m_cornerCount = 0;
};
