// SPDX-License-Identifier: MIT
#include "platform/muldiv.h"

#include <gtest/gtest.h>

#include <limits>

namespace platform {
namespace {

TEST(MulDiv, RoundsHalfAwayFromZeroWithoutIntermediateOverflow) {
  constexpr int kMax = std::numeric_limits<int>::max();
  constexpr int kMin = std::numeric_limits<int>::min();
  struct Case {
    int a, b, c, expected;
  };
  const Case cases[] = {
      {12, 96, 72, 16},           // the glyph height at 96 dpi
      {3, 1, 2, 2},               // 1.5 rounds up
      {-3, 1, 2, -2},             // -1.5 rounds down, away from zero
      {3, -1, 2, -2},
      {3, 1, -2, -2},
      {-3, -1, -2, -2},           // two negatives make the product positive, the divisor flips it
      {-3, -1, 2, 2},
      {5, 1, 4, 1},               // 1.25
      {7, 1, 4, 2},               // 1.75
      {-5, 1, 4, -1},
      {0, 123, 7, 0},
      {kMax, kMax, kMax, kMax},   // the product needs 62 bits
      {kMin, 2, 2, kMin},
      {kMax, 2, 1, -1},           // the result does not fit
      {kMin, -1, 1, -1},
      {1, 1, 0, -1},              // no divisor
      {0, 0, 0, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mulDiv(c.a, c.b, c.c), c.expected) << c.a << " * " << c.b << " / " << c.c;
}

}  // namespace
}  // namespace platform
