// The animal one source follows: three LEDs, twelve colour markers, the whole
// body and the averaged centre of gravity. Owned by the source's engine for
// the source's lifetime; the trackers write into it once per frame.
#pragma once
#include "tracking/ZQM_TrackedObjects.h"

class ZQM_Arena;

constexpr int kLedCount = 3;
constexpr int kMarkerCount = 12;

class ZQM_OneRat {
public:
    ZQM_OneRat();
    virtual ~ZQM_OneRat() = default;
    ZQM_OneRat(const ZQM_OneRat&) = delete;
    ZQM_OneRat& operator=(const ZQM_OneRat&) = delete;

    void InitLeds(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void InitMarkers(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void InitBody(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void ResetLeds(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void ResetMarkers(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void ResetBody(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void SetFramePeriod(double seconds);
    void SetSpeedSamples(int32_t n);
    void SetLedDefaultColors();
    void SetMarkerDefaultColors();

    ZQM_LED leds[kLedCount];
    ZQM_Marker markers[kMarkerCount];
    ZQM_WholeBody body;
    ZQM_AvCG avcg;
    // The source's arena, or null; set by the engine, not owned.
    ZQM_Arena* arena = nullptr;

private:
    template <typename F>
    void ForAll(F f);
};
