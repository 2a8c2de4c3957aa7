// Zeroed memory that costs nothing until it is written. A large block comes
// straight from the kernel as pages that read as zero and are only backed
// (and cleared) when first written, so the frame buffers and tracking images
// made for every source at start cost neither clearing time nor memory where
// a source never uses them. Small blocks come from the heap, cleared.
#pragma once

#include <cstddef>
#include <cstdint>

#include <opencv2/core.hpp>

// A zeroed block of bytes, aligned to 64; empty until allocated.
class ZeroedBlock {
public:
    ZeroedBlock() = default;
    ~ZeroedBlock() { Free(); }
    ZeroedBlock(ZeroedBlock&& other) noexcept;
    ZeroedBlock& operator=(ZeroedBlock&& other) noexcept;
    ZeroedBlock(const ZeroedBlock&) = delete;
    ZeroedBlock& operator=(const ZeroedBlock&) = delete;

    // Frees the previous block; false (and empty) when the memory cannot be
    // had. A size of 0 leaves the block empty.
    bool Allocate(size_t bytes);
    void Free();
    uint8_t* Data() { return data_; }
    const uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

namespace zeroed {
// Blocks of at least this many bytes are taken from the kernel.
constexpr size_t kPageBlockBytes = 128 * 1024;
// The first byte of a zeroed block of `bytes` (aligned to 64), or null.
void* Allocate(size_t bytes);
// Gives back a block Allocate returned for the same size.
void Free(void* p, size_t bytes);
// A matrix of zeros like cv::Mat::zeros whose memory is a zeroed block:
// rows and reallocations of the same matrix keep taking zeroed blocks.
cv::Mat Zeros(int rows, int cols, int type);
}  // namespace zeroed
