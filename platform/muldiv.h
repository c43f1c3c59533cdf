// SPDX-License-Identifier: MIT
#pragma once
// Integer scaling without intermediate overflow.

namespace platform {

// a * b / c with a 64-bit intermediate, rounded half away from zero; -1 when c is 0 or the
// result does not fit in an int.
int mulDiv(int a, int b, int c) noexcept;

}  // namespace platform
