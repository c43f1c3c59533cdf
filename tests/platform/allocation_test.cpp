// SPDX-License-Identifier: MIT
#include "platform/allocation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/bitmap.h"
#include "tests/support/allocation_sweep.h"

namespace platform {
namespace {

// Which of six allocations in a row succeed, as '+' and '-'.
std::string outcomes() {
  std::string seen;
  for (int i = 0; i < 6; ++i) {
    void* block = allocateBlock(16);
    seen += block != nullptr ? '+' : '-';
    // A refused block is null, which free ignores, so no outcome needs a branch.
    std::free(block);
  }
  return seen;
}

TEST(FailAllocations, FailsTheChosenAllocationAloneOrWithEveryLaterOne) {
  struct Case {
    // Counted from 1, starting when the failure is armed. 0 fails nothing, and 7 lies beyond the
    // six allocations that outcomes() makes.
    std::uint64_t nth;
    FailureSpan span;
    const char* expected;
  };
  const Case cases[] = {
      {0, FailureSpan::kOne, "++++++"},
      {1, FailureSpan::kOne, "-+++++"},
      {3, FailureSpan::kOne, "++-+++"},
      {3, FailureSpan::kAllFromIt, "++----"},
      {1, FailureSpan::kAllFromIt, "------"},
      {7, FailureSpan::kOne, "++++++"},
  };
  for (const Case& c : cases) {
    // The guard lives for one pass of the loop, so each case starts its own count and the check
    // after the loop runs with no failure armed.
    testsupport::ArmedFailure armed({c.nth, c.span});
    EXPECT_EQ(outcomes(), c.expected) << testsupport::Injection{c.nth, c.span}.name();
  }
  EXPECT_EQ(outcomes(), "++++++") << "disarmed again";
}

TEST(FailAllocations, EveryKindOfAllocationCountsAndCanFail) {
  // The count is a running total over the process, so only its difference says what this test
  // allocated.
  const std::uint64_t before = allocationCount();
  void* a = allocateBlock(8);
  void* b = allocateZeroedBlock(2, 4);
  void* c = reallocateBlock(nullptr, 8);
  auto d = makeArray<int>(3);
  EXPECT_EQ(allocationCount() - before, 4u);
  ASSERT_TRUE(a && b && c && d);
  // Byte 7 is the last of the 2 * 4 bytes, so the zeroing covers count times size.
  EXPECT_EQ(static_cast<unsigned char*>(b)[7], 0);
  EXPECT_EQ(d[2], 0);

  // From here to the end of the test each allocation fails. The four blocks above had to be made
  // before this.
  testsupport::ArmedFailure armed({1, FailureSpan::kAllFromIt});
  EXPECT_EQ(allocateBlock(8), nullptr);
  EXPECT_EQ(allocateZeroedBlock(2, 4), nullptr);
  EXPECT_EQ(reallocateBlock(a, 64), nullptr) << "a failed reallocation keeps the old block";
  EXPECT_EQ(makeArray<int>(3), nullptr);
  EXPECT_EQ(Bitmap::create(4, 4), nullptr);
  // The failed reallocation did not release this block, so it is still owned here and must be
  // freed.
  std::free(a);
  std::free(b);
  std::free(c);
}

// Making a bitmap takes two allocations, its pixels and its record; either failing gives none and
// leaves nothing behind (the leak checker of the sanitizer build sees to the second).
TEST(FailAllocations, ABitmapIsMadeWholeOrNotAtAll) {
  // The first run, with nothing armed, gives the number of allocations from which the injections
  // are then built.
  const std::uint64_t count = testsupport::countAllocations([] { ASSERT_NE(Bitmap::create(3, 2), nullptr); });
  EXPECT_EQ(count, 2u);
  for (const testsupport::Injection& injection : testsupport::injectionsFor(count)) {
    testsupport::ArmedFailure armed(injection);
    EXPECT_EQ(Bitmap::create(3, 2), nullptr) << injection.name();
  }
}

}  // namespace
}  // namespace platform
