#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/ZeroedMemory.h"

namespace {

bool AllZero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

// Sizes on both sides of the kernel-page threshold; each block is written
// all over and given back, and a block of the same size taken again (often
// the same memory) reads as zeros, aligned to 64.
TEST(ZeroedMemory, EveryBlockReadsZeroAlsoWhereAWrittenOneWasGivenBack) {
    const size_t sizes[] = {1, 15, 64, 4095, 76800, zeroed::kPageBlockBytes - 1, zeroed::kPageBlockBytes,
                            614400, 3 * 1024 * 1024 + 7};
    for (const size_t n : sizes) {
        SCOPED_TRACE(n);
        for (int round = 0; round < 3; ++round) {
            ZeroedBlock b;
            ASSERT_TRUE(b.Allocate(n));
            ASSERT_NE(b.Data(), nullptr);
            EXPECT_EQ(b.Size(), n);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(b.Data()) % 64, 0u);
            EXPECT_TRUE(AllZero(b.Data(), n));
            std::memset(b.Data(), 0xA5, n);
        }
    }
    ZeroedBlock empty;
    EXPECT_TRUE(empty.Allocate(0));
    EXPECT_TRUE(empty.Empty());
    EXPECT_EQ(empty.Data(), nullptr);
}

TEST(ZeroedMemory, ABlockMovesWithItsMemoryAndAReallocationFreesTheOld) {
    ZeroedBlock a;
    ASSERT_TRUE(a.Allocate(1 << 20));
    a.Data()[5] = 7;
    ZeroedBlock b(std::move(a));
    EXPECT_TRUE(a.Empty());
    EXPECT_EQ(b.Data()[5], 7);
    ZeroedBlock c;
    c = std::move(b);
    EXPECT_EQ(c.Data()[5], 7);
    ASSERT_TRUE(c.Allocate(100));
    EXPECT_TRUE(AllZero(c.Data(), 100));
}

// The matrices: zeros of every element type and size, whose reallocation
// through create keeps taking zeroed memory, whose copies share it and whose
// clones are independent.
TEST(ZeroedMemory, MatricesAreZerosAndStayTheirAllocatorsThroughCreate) {
    const int types[] = {CV_8UC1, CV_8UC2, CV_8UC3, CV_8UC4, CV_16SC1, CV_32FC2};
    for (const int type : types)
        for (const cv::Size size : {cv::Size(1, 1), cv::Size(320, 240), cv::Size(640, 480), cv::Size(1280, 960)}) {
            SCOPED_TRACE(type);
            cv::Mat m = zeroed::Zeros(size.height, size.width, type);
            ASSERT_EQ(m.size(), size);
            ASSERT_EQ(m.type(), type);
            ASSERT_TRUE(m.isContinuous());
            EXPECT_EQ(cv::countNonZero(m.reshape(1)), 0);
            m.setTo(cv::Scalar::all(9));
            cv::Mat shared = m;
            cv::Mat copy = m.clone();
            m.release();
            EXPECT_EQ(cv::norm(shared, cv::NORM_INF), 9.0);
            shared.create(size.height + 1, size.width, type);
            EXPECT_EQ(cv::countNonZero(shared.reshape(1)), 0) << "a reallocation is zeros too";
            EXPECT_EQ(cv::norm(copy, cv::NORM_INF), 9.0);
            EXPECT_EQ(cv::norm(copy, cv::NORM_L1), 9.0 * double(copy.total()) * copy.channels());
        }
}

}  // namespace
