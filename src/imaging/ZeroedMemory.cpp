/*
 * Hands out zero-filled memory, from mmap for large blocks and from calloc for small ones, and
 * wraps it both as an owning byte block and as an OpenCV matrix allocator. The size alone decides
 * which source a block came from, so it must be kept and passed back unchanged when freeing.
 * ZeroedBlock stores it beside the pointer, and the matrix allocator keeps it in UMatData.
 */
#include "imaging/ZeroedMemory.h"

#include <sys/mman.h>

#include <cstdlib>
#include <utility>

namespace zeroed {

namespace {
constexpr size_t kAlign = 64;
// Heap blocks keep the pointer malloc gave just before the aligned start.
constexpr size_t kHeader = kAlign;
// A step the caller leaves to the allocator (OpenCV's C interface value).
constexpr size_t kAutoStep = 0x7fffffff;
}  // namespace

void* Allocate(size_t bytes) {
    if (bytes == 0) return nullptr;
    if (bytes >= kPageBlockBytes) {
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return p == MAP_FAILED ? nullptr : p;
    }
    // The extra 64 bytes leave room for both the alignment and the saved pointer; bytes is below
    // kPageBlockBytes here, so the sum cannot overflow.
    void* raw = std::calloc(1, bytes + kHeader);
    if (!raw) return nullptr;
    // Adding the header before rounding down always lands after raw. For raw = 0x1010 the start is
    // 0x1040, and raw itself is saved at 0x1038 on a 64-bit build.
    auto start = (reinterpret_cast<uintptr_t>(raw) + kHeader) & ~uintptr_t(kAlign - 1);
    reinterpret_cast<void**>(start)[-1] = raw;
    return reinterpret_cast<void*>(start);
}

void Free(void* p, size_t bytes) {
    if (!p) return;
    // A size on the other side of the threshold would pass a mapped block to the heap or a heap
    // block to munmap.
    if (bytes >= kPageBlockBytes)
        munmap(p, bytes);
    else
        std::free(static_cast<void**>(p)[-1]);
}

namespace {

// OpenCV's allocator interface over zeroed blocks, for matrices of one
// dimension or more of any type (the layout of OpenCV's own allocator).
class ZeroedMatAllocator final : public cv::MatAllocator {
public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data0, size_t* step, cv::AccessFlag,
                           cv::UMatUsageFlags) const override {
        size_t total = CV_ELEM_SIZE(type);
        // Works from the innermost dimension outwards, so step[i] is the byte distance between
        // neighbours in dimension i. A 2 x 3 matrix of 3-byte elements gets step[1] = 3, step[0] =
        // 9 and a total of 18.
        for (int i = dims - 1; i >= 0; --i) {
            if (step) {
                if (data0 && step[i] != kAutoStep)
                    total = step[i];
                else
                    step[i] = total;
            }
            total *= size_t(sizes[i]);
        }
        uchar* data = data0 ? static_cast<uchar*>(data0) : static_cast<uchar*>(Allocate(total));
        // An empty matrix has a total of 0 and legitimately gets a null pointer.
        if (!data && total > 0) CV_Error(cv::Error::StsNoMem, "Failed to allocate a zeroed block");
        auto* u = new cv::UMatData(this);
        u->data = u->origdata = data;
        u->size = total;
        // Marks memory supplied by the caller, which deallocate must leave alone.
        if (data0) u->flags |= cv::UMatData::USER_ALLOCATED;
        return u;
    }
    bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override { return u != nullptr; }
    void deallocate(cv::UMatData* u) const override {
        if (!u) return;
        if (!(u->flags & cv::UMatData::USER_ALLOCATED)) Free(u->origdata, u->size);
        u->origdata = nullptr;
        delete u;
    }
};

// Outlives every matrix: it is never destroyed.
const cv::MatAllocator* MatAllocator() {
    static const auto* allocator = new ZeroedMatAllocator;
    return allocator;
}

}  // namespace

cv::Mat Zeros(int rows, int cols, int type) {
    cv::Mat m;
    // Must be set before create, which takes its memory from this allocator. A later create with
    // the same size and type keeps the block and its contents.
    m.allocator = const_cast<cv::MatAllocator*>(MatAllocator());
    m.create(rows, cols, type);
    return m;
}

}  // namespace zeroed

ZeroedBlock::ZeroedBlock(ZeroedBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

ZeroedBlock& ZeroedBlock::operator=(ZeroedBlock&& other) noexcept {
    if (this != &other) {
        // The block held so far is released before the pointer is overwritten; the exchange then
        // leaves the source empty, so its destructor frees nothing.
        Free();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

bool ZeroedBlock::Allocate(size_t bytes) {
    Free();
    if (bytes == 0) return true;
    data_ = static_cast<uint8_t*>(zeroed::Allocate(bytes));
    if (!data_) return false;
    // Set only on success, so a failed request leaves the object empty.
    size_ = bytes;
    return true;
}

void ZeroedBlock::Free() {
    zeroed::Free(data_, size_);
    data_ = nullptr;
    size_ = 0;
}
