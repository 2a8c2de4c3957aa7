// The frame buffers a source's engine owns (16-byte aligned, reallocated
// when the frame size changes) and the brightness and contrast lookup tables
// applied to file frames.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/ZeroedMemory.h"

// A zeroed block of bytes aligned to 16 (its pages cleared only when first
// written); empty until allocated.
class AlignedBuffer {
public:
    // Frees the previous block; a size of 0 leaves the buffer empty.
    void Allocate(size_t bytes);
    void Free();
    uint8_t* Data() { return block_.Data(); }
    const uint8_t* Data() const { return block_.Data(); }
    size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }

private:
    ZeroedBlock block_;
    size_t size_ = 0;
};

struct EngineFrameBuffers {
    AlignedBuffer processed;    // one frame, 4 bytes per pixel
    AlignedBuffer work16;       // one frame, 2 bytes per pixel
    AlignedBuffer work32;       // camera sources: a second 4-byte frame
    AlignedBuffer camera32;     // camera sources: the camera's image, 4 bytes per pixel
    AlignedBuffer camera24;     // and 3 bytes per pixel
    AlignedBuffer fileRead;     // file sources: one 3-byte frame + 48 bytes
    AlignedBuffer held;         // the frozen frame, 4 bytes per pixel
    AlignedBuffer noise[2];     // floats, (4-byte frame size) / 16 entries each
    int32_t cameraWidth = 0;
    int32_t cameraHeight = 0;
    void FreeAll();
};

// The file read buffer keeps the reader's 40-byte frame header 8 bytes in,
// so that the pixels start here.
constexpr size_t kFileReadHeaderOffset = 8;
constexpr size_t kFileReadPixelOffset = 48;

// Lookup tables: table i belongs to the factor (i + 1) * 0.1.
constexpr int kByteTableCount = 51;
using ByteTable = std::array<uint8_t, 256>;
using ByteTables = std::array<ByteTable, kByteTableCount>;

// out(j) = j * factor, truncated, at most 255.
void BuildBrightnessTables(ByteTables& tables);
// out(j) = ((j / 255 - 0.5) * factor + 0.5) * 255, clamped to 0..255 and
// truncated.
void BuildContrastTables(ByteTables& tables);
