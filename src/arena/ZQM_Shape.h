// The shape family of arenas and zones: ellipse, circle, rectangle and
// freehand polygon. A shape keeps its parameters (centre, half sizes, angle,
// or normalised points) and derives its outline polygon in image pixels, its
// forward and inverse transforms and its eight edit handles from them.
#pragma once
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

#include "arena/ArenaGeometry.h"
#include "arena/ArenaRaster.h"
#include "arena/Matrix3.h"

enum ArenaObjectKind : int32_t {
    kArenaObjectCircle = 0,
    kArenaObjectEllipse = 1,
    kArenaObjectRectangle = 2,
    kArenaObjectPolygon = 3,
    kArenaObjectStaticZone = 4,
    kArenaObjectDynamicZone = 5,
    kArenaObjectArena = 6,
};

enum ShapeOperation : int32_t {
    kShapeSubtract = 0,
    kShapeIntersect = 1,
    kShapeExclusiveOr = 2,
    kShapeUnion = 3,
};

class ZQM_Shape {
public:
    virtual ~ZQM_Shape() = default;

    // Multiplies centre and half sizes (each at least 1 afterwards) and
    // recomputes the geometry; used when the source's frame size changes.
    virtual void Scale(float sx, float sy);
    // The outline as closed thick lines (vertices truncated).
    virtual void Draw(const PixelBuffer& image, int32_t width, int32_t height, int32_t lineWidth,
                      uint32_t colour, bool half) const;
    // Outline, transforms and handles from the parameters.
    virtual void RecomputeGeometry() = 0;

    // Vertex i of the outline; false (and nothing written) for an index out of range.
    bool GetVertex(int32_t i, float& x, float& y) const;
    QString GetTypeName() const;
    bool IsOnOutline(int32_t x, int32_t y) const;
    bool ContainsPoint(int32_t x, int32_t y) const;
    int32_t FindVertex(float x, float y) const;
    int32_t FindHandle(int32_t x, int32_t y) const;
    bool VertexDiffers(int32_t x, int32_t y, int32_t i) const;
    bool VertexEdgesCross(int32_t i) const;
    void ComputeHandles(float halfWidth, float halfHeight, const Matrix3& rotateTranslate);
    void DrawHandles(const PixelBuffer& image, int32_t width, int32_t height, bool half) const;

    int32_t VertexCount() const { return static_cast<int32_t>(outline.size()); }

    int32_t type = kArenaObjectCircle;
    QString name;
    float centreX = 0;
    float centreY = 0;
    float angle = 0;
    int32_t zoneNumber = 0;
    int32_t lineWidth = 1;
    int32_t handleSize = 4;
    int32_t sourceIndex = 0;
    std::vector<ContourVertex> outline;
    int32_t unitPointCount = 0;
    std::array<Point3f, 8> handles{};
    bool handlesShown = false;
    Matrix3 inverseTransform;
    Matrix3 forwardTransform;
    int32_t operation = kShapeUnion;
    float halfWidth = 0;
    float halfHeight = 0;

protected:
    ZQM_Shape(int32_t type, int32_t sourceIndex, float centreX, float centreY, float halfWidth,
              float halfHeight, float angle, int32_t operation, int32_t zoneNumber,
              int32_t lineWidth);
    // Steps shared by every kind: transforms, outline from the unit points,
    // handles.
    void ApplyUnitPoints(const std::vector<Point3f>& unitPoints);
};

class ZQM_EllipseShape : public ZQM_Shape {
public:
    ZQM_EllipseShape(int32_t sourceIndex, float centreX, float centreY, float halfWidth,
                     float halfHeight, float angle, int32_t operation, int32_t zoneNumber,
                     int32_t lineWidth);
    void RecomputeGeometry() override;

    float aspect = 1;
    std::vector<Point3f> unitPoints;  // 32 points of the unit circle

protected:
    ZQM_EllipseShape(int32_t type, int32_t sourceIndex, float centreX, float centreY,
                     float halfWidth, float halfHeight, float angle, int32_t operation,
                     int32_t zoneNumber, int32_t lineWidth);
};

class ZQM_CircleShape : public ZQM_EllipseShape {
public:
    ZQM_CircleShape(int32_t sourceIndex, float centreX, float centreY, float halfWidth,
                    float halfHeight, float angle, int32_t operation, int32_t zoneNumber,
                    int32_t lineWidth);
    // Like the ellipse, but the aspect stays as constructed.
    void RecomputeGeometry() override;
};

class ZQM_RectangleShape : public ZQM_Shape {
public:
    ZQM_RectangleShape(int32_t sourceIndex, float centreX, float centreY, float halfWidth,
                       float halfHeight, float angle, int32_t operation, int32_t zoneNumber,
                       int32_t lineWidth);
    void RecomputeGeometry() override;

    std::vector<Point3f> unitPoints;  // (1, 1), (-1, 1), (-1, -1), (1, -1)

protected:
    ZQM_RectangleShape(int32_t sourceIndex, float angle, int32_t operation, int32_t zoneNumber,
                       int32_t lineWidth);
};

class ZQM_FreehandShape : public ZQM_RectangleShape {
public:
    struct PointF {
        float x = 0;
        float y = 0;
    };

    ZQM_FreehandShape(int32_t sourceIndex, float angle, int32_t operation, int32_t zoneNumber,
                      int32_t lineWidth);
    // Geometry from the normalised points; nothing before they exist.
    void RecomputeGeometry() override;

    void AddPoint(float x, float y);
    // Replaces point i; false for an index out of range.
    bool SetPoint(int32_t i, float x, float y);
    // Removes the last (provisional) point, if any.
    void RemoveLastPoint();
    bool NewSegmentCrosses(int32_t x, int32_t y) const;
    bool ClosingSegmentCrosses() const;
    // Turns the drawn points into normalised points. Refused (false, nothing
    // changed) when there are fewer than 3 points or they have no width or
    // no height, which could not be normalised.
    bool NormalizePoints();
    // Sets outline vertex i and refits; refused (false, vertex kept) for an
    // index out of range or when the refit is refused.
    bool SetVertex(int32_t i, int32_t x, int32_t y);
    // Centre, half sizes and normalised points from the outline. Refused
    // (false, nothing changed) when the vertices span less than 2 pixels in x
    // or in y, which would divide by zero.
    bool RefitFromVertices();

    std::vector<PointF> points;
    int32_t boxMinX = 0;
    int32_t boxMaxX = 0;
    int32_t boxMinY = 0;
    int32_t boxMaxY = 0;
};
