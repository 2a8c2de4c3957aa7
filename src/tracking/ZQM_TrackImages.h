// One resolution's set of working images of tracking: the colour frame, grey
// and object images, masks, background and difference, all allocated once
// per frame size and limited per frame to an object's search window.
#pragma once
#include <opencv2/core/mat.hpp>

#include <cstdint>

// An image with the region of interest the tracking steps work in.
struct RoiImage {
    cv::Mat mat;
    cv::Rect roi;

    // The region of interest clipped to the image (empty when outside it).
    cv::Rect Clipped() const { return roi & cv::Rect(0, 0, mat.cols, mat.rows); }
    cv::Mat Window() { return mat(Clipped()); }
    cv::Mat Window(const cv::Rect& r) { return mat(r & cv::Rect(0, 0, mat.cols, mat.rows)); }
    // Whole image minus its last row and column, as the tracking steps use it.
    void ResetRoi() { roi = cv::Rect(0, 0, mat.cols - 1, mat.rows - 1); }
    void ClearWindow() { Window().setTo(0); }
};

class ZQM_TrackImages {
public:
    virtual ~ZQM_TrackImages() = default;

    // Allocates every image of w x h with c channels; the colour image gets
    // its own memory unless external pixels are attached later.
    void Allocate(int32_t w, int32_t h, int32_t c);
    void Release();
    // Makes the colour image a header over memory owned elsewhere (the
    // engine's frame buffer); the memory must hold colourBytes bytes.
    void AttachColour(uint8_t* pixels);
    // Regions of interest back to the whole image; clears both object images,
    // the temporary image and the difference image.
    void Reset();
    // Regions of interest back to the whole image, nothing cleared.
    void ResetRois();
    // Copy colourBytes bytes into or out of the background image.
    void StoreBackground(const uint8_t* pixels);
    void LoadBackground(uint8_t* pixels) const;
    bool IsAllocated() const { return !gray.mat.empty(); }

    RoiImage colour;
    RoiImage gray;
    RoiImage smoothed;
    RoiImage objectA;
    RoiImage contourInput;
    RoiImage auxiliary;
    RoiImage arenaMask;
    RoiImage colourMask;
    RoiImage spare;
    RoiImage background;
    RoiImage difference;
    RoiImage mask2;
    RoiImage objectB;
    RoiImage orImage;
    RoiImage xorImage;
    RoiImage* object = &objectA;
    RoiImage temporary;
    RoiImage rgb;
    cv::Mat colourSpare;
    int32_t colourStep = 0, grayStep = 0, rgbStep = 0;
    int32_t colourBytes = 0, pixelCount = 0, rgbBytes = 0;
    int32_t halfW = 0, halfH = 0;
    int32_t upperW = 0, upperH = 0;
    int32_t lowerW = 0, lowerH = 0;
    int32_t width = 0, height = 0, channels = 0;
};
