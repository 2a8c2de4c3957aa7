/*
 * Recomputes the derived sizes from width and height in 32-bit arithmetic; pixelCount comes first
 * because the frame sizes use it.
 */
#include "imaging/ZQM_Frame.h"

void ZQM_Frame::UpdateLayout()
{
    bytesPerPixel3 = 3;
    bytesPerPixel4 = 4;
    bytesPerPixel2 = 2;
    pixelCount = width * height;
    frameSize3 = pixelCount * 3;
    frameSize4 = pixelCount * 4;
    frameSize2 = pixelCount * 2;
    rowSize3 = width * 3;
    rowSize4 = width * 4;
    rowSize2 = width * 2;
    blocks16Of2 = frameSize2 / 16;
}
