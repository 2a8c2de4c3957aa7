/*
 * Allocates, resets and frees one resolution's working images, and derives the strides, byte
 * counts and size limits that go with them. Allocate has to come first, because AttachColour does
 * nothing while the width is 0. A later Allocate drops an attached frame, which must then be
 * attached again. Background pixels are copied in and out as one block of colourBytes.
 */
#include "tracking/ZQM_TrackImages.h"

#include <cstring>

#include "imaging/ZeroedMemory.h"

void ZQM_TrackImages::Allocate(int32_t w, int32_t h, int32_t c)
{
    Release();
    width = w;
    height = h;
    channels = c;
    const int ctype = CV_8UC(c);
    auto make = [&](RoiImage& img, int type) {
        img.mat = zeroed::Zeros(h, w, type);
        img.ResetRoi();
    };
    make(colour, ctype);
    make(gray, CV_8UC1);
    make(smoothed, CV_8UC1);
    make(objectA, CV_8UC1);
    make(contourInput, CV_8UC1);
    make(auxiliary, CV_8UC1);
    make(arenaMask, CV_8UC1);
    make(colourMask, ctype);
    make(spare, CV_8UC1);
    make(background, ctype);
    make(difference, ctype);
    make(mask2, CV_8UC1);
    make(objectB, CV_8UC1);
    make(orImage, CV_8UC1);
    make(xorImage, CV_8UC1);
    make(temporary, CV_8UC1);
    make(rgb, CV_8UC3);
    colourSpare = zeroed::Zeros(h, w, ctype);
    object = &objectA;
    colourStep = w * c;
    grayStep = w;
    rgbStep = w * 3;
    colourBytes = w * h * c;
    pixelCount = w * h;
    rgbBytes = w * h * 3;
    halfW = w / 2;
    halfH = h / 2;
    upperW = w / 2;
    upperH = h / 2;
    // Quarter of the frame, rounded down: a width of 642 gives upperW 321 and lowerW 160. The gap
    // between the two limits lets ChooseResolution keep its current choice.
    lowerW = static_cast<int32_t>(double(w / 2) * 0.5);
    lowerH = static_cast<int32_t>(double(h / 2) * 0.5);
}

void ZQM_TrackImages::Release()
{
    for (RoiImage* img : {&colour, &gray, &smoothed, &objectA, &contourInput, &auxiliary, &arenaMask,
                          &colourMask, &spare, &background, &difference, &mask2, &objectB, &orImage,
                          &xorImage, &temporary, &rgb}) {
        img->mat.release();
        img->roi = cv::Rect();
    }
    colourSpare.release();
    object = &objectA;
    width = height = channels = 0;
}

void ZQM_TrackImages::AttachColour(uint8_t* pixels)
{
    if (pixels == nullptr || width <= 0)
        return;
    // No pixels are copied, so the caller's memory must outlive this header and have rows packed
    // without padding, colourStep bytes apart.
    colour.mat = cv::Mat(height, width, CV_8UC(channels), pixels, size_t(colourStep));
    colour.ResetRoi();
}

void ZQM_TrackImages::ResetRois()
{
    // Only these nine single-channel images are widened; the colour, mask, background and
    // difference regions keep what they had.
    for (RoiImage* img : {&gray, &smoothed, &objectA, &contourInput, &auxiliary, &mask2, &objectB,
                          &temporary, &spare})
        img->ResetRoi();
}

void ZQM_TrackImages::Reset()
{
    for (RoiImage* img : {&colour, &gray, &smoothed, &objectA, &contourInput, &auxiliary, &arenaMask,
                          &colourMask, &spare, &background, &difference, &mask2, &objectB, &orImage,
                          &xorImage, &temporary, &rgb})
        img->ResetRoi();
    // ClearWindow works through the region of interest, so the regions must be widened first or
    // only the last search window would be cleared.
    objectA.ClearWindow();
    temporary.ClearWindow();
    objectB.ClearWindow();
    difference.mat.setTo(0);
}

void ZQM_TrackImages::StoreBackground(const uint8_t* pixels)
{
    // A single memcpy is valid only when the rows lie back to back, hence the continuity test.
    if (pixels != nullptr && background.mat.isContinuous())
        std::memcpy(background.mat.data, pixels, size_t(colourBytes));
}

void ZQM_TrackImages::LoadBackground(uint8_t* pixels) const
{
    if (pixels != nullptr && background.mat.isContinuous())
        std::memcpy(pixels, background.mat.data, size_t(colourBytes));
}
