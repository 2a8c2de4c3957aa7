// The growable array: growth and shrink of the block, removal past the end,
// insertion, and deep copies of records with nested arrays.
#include <gtest/gtest.h>

#include "display/CTArray.h"
#include "display/D3DEnumeration.h"

namespace {

// One row of the growth test: the array is brought to `from` elements, then SetSize(to, force)
// runs, and the capacities and block address are compared.
struct SizeCase {
  const char* what;
  uint32_t from;  // count before (filled with SetSize)
  uint32_t to;
  bool force;
  uint32_t capacityBefore, capacityAfter;
  bool newBlock;
};

TEST(CTArray, CapacityFollowsTheGrowthRule) {
  // The capacities fit (n / 8 + 1) * 8 in whole numbers: 7 gives 8, 8 gives 16, 20 gives 24. On a
  // shrink the block is kept unless the new capacity fits in half the old one: 3 needs 8, within
  // 12, but 12 needs 16.
  const SizeCase cases[] = {
      {"first element of an empty array", 0, 1, false, 0, 8, true},
      {"eighth element: n = 8 needs 16", 7, 8, false, 8, 16, true},
      {"within the block", 3, 7, false, 8, 8, false},
      {"20 to 3 shrinks 24 to 8", 20, 3, false, 24, 8, true},
      {"20 to 12: half of 24 is below 16, kept", 20, 12, false, 24, 24, false},
      {"same count with force makes a new block", 5, 5, true, 8, 8, true},
      {"to zero frees the block", 5, 0, false, 8, 0, true},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.what);
    CTArray<unsigned long> a;
    if (c.from) {
      ASSERT_TRUE(a.SetSize(c.from, false));
    }
    EXPECT_EQ(a.GetCapacity(), c.capacityBefore);
    // Only the address is compared later; the block behind it may be gone after the next call, so
    // it must not be read.
    const unsigned long* before = a.GetData();
    ASSERT_TRUE(a.SetSize(c.to, c.force));
    EXPECT_EQ(a.GetCount(), c.to);
    EXPECT_EQ(a.GetCapacity(), c.capacityAfter);
    if (c.to) {
      EXPECT_EQ(a.GetData() != before, c.newBlock);
    } else {
      EXPECT_EQ(a.GetData(), nullptr);
    }
    EXPECT_EQ(a.GetGrowthStep(), 8u);
  }
}

TEST(CTArray, AppendAndBounds) {
  CTArray<unsigned long> a;
  for (unsigned long i = 0; i < 8; ++i) {
    // Add returns the count after the append, not the index of the new element.
    EXPECT_EQ(a.Add(i * 10), i + 1);
    if (i == 0) {
      EXPECT_EQ(a.GetCapacity(), 8u);
    }
  }
  EXPECT_EQ(a.GetCapacity(), 16u);
  unsigned long v = 99;
  // Index 8 equals the count, the first one out of range; the failed read must leave v at 99.
  EXPECT_FALSE(a.GetAt(v, 8));
  EXPECT_EQ(v, 99u);
  EXPECT_TRUE(a.GetAt(v, 6));
  EXPECT_EQ(v, 60u);
  // An element of the array itself, appended while the block is replaced.
  for (int i = 0; i < 9; ++i) a.Add(a[0]);
  // The count runs from 9 to 17 and needs 24 slots on reaching 16, so a[0], which is 0, must
  // survive the move.
  EXPECT_EQ(a[a.GetCount() - 1], 0u);
  EXPECT_EQ(a.GetCount(), 17u);
}

TEST(CTArray, CopiedRecordsShareNoNestedList) {
  CTArray<display::DeviceInfo> devices;
  display::DeviceInfo d;
  d.deviceType = display::kDevTypeHal;
  display::DeviceCombo combo;
  combo.presentIntervals.Add(0);
  d.combos.Add(combo);
  devices.Add(d);
  CTArray<display::DeviceInfo> copy(devices);
  ASSERT_EQ(copy.GetCount(), 1u);
  ASSERT_EQ(copy[0].combos.GetCount(), 1u);
  EXPECT_NE(copy[0].combos.GetData(), devices[0].combos.GetData());
  EXPECT_NE(copy[0].combos[0].presentIntervals.GetData(), devices[0].combos[0].presentIntervals.GetData());
  // Grows the innermost list of the copy to two entries; the original must still hold one.
  copy[0].combos[0].presentIntervals.Add(8);
  EXPECT_EQ(devices[0].combos[0].presentIntervals.GetCount(), 1u);
  CTArray<display::DeviceInfo> assigned;
  assigned = copy;
  // Self-assignment must not free the elements before they are copied.
  assigned = assigned;
  EXPECT_EQ(assigned[0].combos[0].presentIntervals.GetCount(), 2u);
}

}  // namespace
