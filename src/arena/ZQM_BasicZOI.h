// Zones of interest: a region of one source's image combined from shapes by
// boolean operations into an area of contours, some of them holes. Static
// zones (and the arena) are tested against their area; a dynamic zone is one
// circle that the LED and marker trackers move onto the object it follows.
#pragma once
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "arena/ArenaGeometry.h"
#include "arena/ArenaRaster.h"
#include "arena/ZQM_Shape.h"
#include "tracking/ZQM_VisualizStruct.h"

namespace cv {
class Mat;
}

class ZQM_BasicZOI {
public:
    explicit ZQM_BasicZOI(int32_t sourceIndex);
    virtual ~ZQM_BasicZOI();
    ZQM_BasicZOI(const ZQM_BasicZOI&) = delete;
    ZQM_BasicZOI& operator=(const ZQM_BasicZOI&) = delete;

    virtual void SetLineWidth(int32_t width);
    // Point in the area (static zone, arena) or in the first shape (dynamic zone).
    virtual bool IsInside(int32_t x, int32_t y) const;
    virtual void SetHandleSize(int32_t size);
    // Scales every shape, rebuilds the area and hides the handles.
    virtual void Scale(float sx, float sy);

    // Takes ownership of a shape and appends it (the caller rebuilds the area).
    // Returns its index, or -1 for a null shape.
    int32_t AddShape(std::unique_ptr<ZQM_Shape> shape);
    int32_t ShapeCount() const { return static_cast<int32_t>(shapes.size()); }
    // Shape i, or null for an index out of range.
    ZQM_Shape* Shape(int32_t i) const;

    void RebuildArea();
    bool IsInsideShape(float x, float y, int32_t i) const;
    bool FindShapesAt(float x, float y, int32_t& firstIndex, int32_t& count) const;
    bool IsOnOutline(int32_t x, int32_t y, int32_t& shapeIndex) const;
    int32_t FindShapeVertex(float x, float y, int32_t shapeIndex) const;
    int32_t FindShapeHandle(int32_t x, int32_t y, int32_t shapeIndex) const;
    void HideShapeHandles();
    // Deletes shape i (ignored for an index out of range), clears the
    // selection and rebuilds the area.
    void DeleteShape(int32_t i);
    void DeleteAllShapes();
    QString GetName() const { return name; }
    QString GetCode() const { return code; }
    bool SegmentCrossesOutline(float x1, float y1, float x2, float y2) const;
    bool RowCrossesOutline(uint32_t a, uint32_t b) const;
    bool ColumnCrossesOutline(uint32_t a, uint32_t b) const;
    bool RectangleCrossesOutline(uint32_t topLeft, uint32_t topRight, uint32_t bottomRight,
                                 uint32_t bottomLeft) const;
    // The dynamic zone's circle drawn into a colour frame at the packed centre.
    void DrawDynamicOutline(cv::Mat& image, uint32_t packedCentre) const;

    // Colours given as red, green, blue; pure black is stored as red 1.
    void SetOutlineColor(uint8_t r, uint8_t g, uint8_t b);
    void SetFillColor(uint8_t r, uint8_t g, uint8_t b);

    // Drawing into the arena layer of the video view.
    void Draw(const PixelBuffer& image, int32_t width, int32_t height, bool half) const;
    void DrawWhileDrawingPolygon(const PixelBuffer& image, int32_t width, int32_t height,
                                 bool showLastPoint, bool half) const;
    void DrawSelectedVertex(const PixelBuffer& image, int32_t width, int32_t height,
                            int32_t shapeIndex, int32_t vertexIndex, bool half) const;
    void DrawAreaOutline(const PixelBuffer& image, int32_t width, int32_t height, bool half) const;
    void DrawAreaHandles(const PixelBuffer& image, int32_t width, int32_t height, bool half) const;
    void FillArea(const PixelBuffer& image, int32_t width, int32_t height, bool half) const;

    int32_t kind = kArenaObjectStaticZone;
    QString name;
    QString code;
    QString caption;
    bool grouped = false;
    bool hidden = false;
    int32_t lineWidth = 2;
    int32_t sourceIndex = 0;
    int32_t selectedShape = -1;
    int32_t timeThreshold = 10;
    bool outlineOn = true;
    bool fillOn = false;
    int32_t zoneNumber = 0;
    int32_t ledNumber = -1;
    int32_t markerNumber = -1;
    std::vector<std::unique_ptr<ZQM_Shape>> shapes;
    AreaPolygon area;
    float areaCentreX = 0;
    float areaCentreY = 0;
    std::array<Point3f, 8> areaHandles{};
    bool areaHandlesShown = false;
    int32_t handleSize = 4;
    ZQM_ColorBytes outlineColor{0, 255, 0, 255};
    ZQM_ColorBytes fillColor{128, 255, 128, 255};
    float transparency = 0.5f;

protected:
    // Hides the shape handles and the area handles.
    void HideHandles();
    const ZQM_VisualizStruct& Visualiz() const;
};

class ZQM_DynamicZOI : public ZQM_BasicZOI {
public:
    explicit ZQM_DynamicZOI(int32_t sourceIndex);
    // False when grouped or without shapes; otherwise the first shape's test.
    bool IsInside(int32_t x, int32_t y) const override;
};

// The colour as (r, g, b) bytes, pure black replaced by red 1.
ZQM_ColorBytes ZoneColorFromRgb(uint8_t r, uint8_t g, uint8_t b);
