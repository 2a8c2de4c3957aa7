// Colour models of the marker tracker: the 256 x 256 x 256 similarity table
// of the lookup mode and the HSV conversion shared by the frames and the
// markers' target colours.
#pragma once
#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <memory>
#include <vector>

// Similarity 0..255 of every colour to a target direction, indexed by
// blue + 256 x green + 65536 x red.
struct MarkerColorTable {
    static constexpr size_t kEntries = size_t(1) << 24;
    std::vector<uint8_t> entries;
    float direction[3] = {0, 0, 0};  // the target direction it was built for (r, g, b)
};

// Unit direction of (r, g, b); (0, 0, 0) has none and gets the grey direction.
void ColorDirection(float r, float g, float b, float out[3]);

// Builds a table for a target direction (r, g, b). Takes no lock and touches
// nothing shared, so it can run on any thread; the result is swapped into the
// marker afterwards. Null when the memory cannot be had.
std::shared_ptr<const MarkerColorTable> BuildMarkerColorTable(const float direction[3]);

// The 8-bit HSV conversion of the frames, applied to the bytes as they lie in
// memory (the first byte taken as the first colour channel): hue 0..255 for
// 0..360 degrees, saturation and value 0..255.
void ConvertBytesToHsv8(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t& h, uint8_t& s, uint8_t& v);
// The same over a window of a four-byte image into a three-byte image of the
// same window size.
void ConvertWindowToHsv8(const cv::Mat& colour4, cv::Mat& hsv3);
