// SPDX-License-Identifier: MIT
#include "platform/muldiv.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

namespace platform {

int mulDiv(int a, int b, int c) noexcept {
  if (c == 0) return -1;
  const std::int64_t product = static_cast<std::int64_t>(a) * b;
  // Half the divisor is added before the truncating division: 7 * 1 / 2 gives (7 + 1) / 2 = 4, and
  // -7 gives -4 once the sign is put back.
  const std::int64_t magnitude = (std::llabs(product) + std::llabs(c) / 2) / std::llabs(c);
  const std::int64_t result = ((product < 0) != (c < 0)) ? -magnitude : magnitude;
  if (result > std::numeric_limits<int>::max() || result < std::numeric_limits<int>::min()) return -1;
  return static_cast<int>(result);
}

}  // namespace platform
