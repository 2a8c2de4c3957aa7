/*
 * Holds the display settings of the sources and of the 3-D view as global records. Callers reach a
 * source's row through VisualizRow and must handle null for a bad index, while the 3-D point size
 * is kept as a size and converted to and from a logarithmic slider position.
 */
#include "tracking/ZQM_VisualizStruct.h"

#include <cmath>

ZQM_VisualizStruct g_VisualizStruct[kVisualizRowCount];
ZQM_VisualizStruct3D g_VisualizStruct3D;

ZQM_VisualizStruct* VisualizRow(int sourceIndex)
{
    if (sourceIndex < 0 || sourceIndex >= kVisualizRowCount)
        return nullptr;
    return &g_VisualizStruct[sourceIndex];
}

void ZQM_VisualizStruct::SetDefaults()
{
    // The plain fields have no initialisers in the class, so a new one needs its default here.
    showTrackingWindow = true;
    connectPoints = false;
    showPoints = false;
    showWholeTrack = true;
    trackRingCapacity = 60;
    trackPointsToShow = 60;
    staticZoneColor = false;
    showCentGrav = true;
    showContour = false;
    fillContour = false;
    fillAllContours = false;
    savedFillAllContours = false;
    centGravSize = 10;
    centGravShape = 0;
    noseTailSize = 2;
    showNose = true;
    showTail = true;
    trackWidth = 1;
    windowThickness = 1;
    markThickness = 1;
    windowColor.Set(255, 255, 0);
    fillAllColor.Set(1, 255, 255);
    arenaTransparency = 0.5f;
    trackTransparency = 0.0f;
    contourTransparency = 0.0f;
    backgroundColor.Set(0, 0, 0);
    handleColor = ZQM_ColorBytes{0, 90, 0, 255};
    handleInteriorColor = ZQM_ColorBytes{255, 255, 255, 255};
    maskOutsideWord = 0;
    maskInsideWord = -1;
    maskOutsideByte = 0;
    maskInsideByte = 255;
    showConnections = false;
    connectionWidth = 2;
    hideWindows = false;
}

int32_t ZQM_VisualizStruct3D::GetPointSizeSliderPos() const
{
    // Needs pointSize above 0. The default 0.02 has ln -3.912, so 1.609 / 0.16 = 10.06 gives
    // position 10.
    const float lnSize = static_cast<float>(std::log(static_cast<double>(pointSize)));
    return static_cast<int32_t>((lnSize + 5.521) / 0.16);
}

void ZQM_VisualizStruct3D::SetPointSizeFromSliderPos(int32_t pos)
{
    const float exponent = static_cast<float>(0.16 * pos - 5.521);
    pointSize = static_cast<float>(std::exp(static_cast<double>(exponent)));
}
