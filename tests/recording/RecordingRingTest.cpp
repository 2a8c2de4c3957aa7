#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include "recording/RecordingRing.h"

namespace {

// How many of the pages from p on, over n bytes, are in memory.
size_t ResidentPages(const uint8_t* p, size_t n)
{
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in((n + page - 1) / page);
    if (::mincore(const_cast<uint8_t*>(p), n, in.data()) != 0)
        return size_t(-1);
    size_t resident = 0;
    for (unsigned char c : in)
        resident += c & 1;
    return resident;
}

}  // namespace

// The slots cost no memory until a file opens; opening maps every page of
// every slot, so the frame thread never takes a page fault while recording
// (a fault costs more than the copy of a whole frame). A resized ring's new
// slots are mapped again at its next open.
TEST(RecordingRing, SlotsAreMappedWhenTheFirstFileOpens)
{
    const std::string dir = ::testing::TempDir();
    RecordingRing ring;
    ring.Init(30, 320, 240);
    ring.SetWriterKind(RecordingRing::kMjpeg);
    for (int round = 0; round < 2; ++round) {
        const size_t block = (ring.GetFrameBytes16() + 15) / 16 * 16 * RecordingRing::kSlots;
        const size_t page = size_t(::sysconf(_SC_PAGESIZE));
        const uint8_t* first = ring.CurrentBuffer();
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(first) % page, 0u);
        EXPECT_EQ(ResidentPages(first, block), 0u) << "round " << round;
        const std::string path = dir + "/ring_populate_" + std::to_string(round) + ".avi";
        ASSERT_EQ(ring.Open(path), 0);
        EXPECT_EQ(ResidentPages(first, block), (block + page - 1) / page) << "round " << round;
        // The mapped slots are zero, as a new frame buffer always was.
        for (size_t i = 0; i < block; i += 4093)
            ASSERT_EQ(first[i], 0) << i;
        ring.Discard();
        ::unlink(path.c_str());
        ASSERT_TRUE(ring.Resize(640, 480));
    }
}
