// SPDX-License-Identifier: MIT
#pragma once
// The ICC profile (version 4.3, display class) that says a file's RGB values are sRGB: the
// sRGB primaries adapted to the D50 connection space, the D65 white through its Bradford
// adaptation, and the sRGB transfer curve. The same bytes every time, for files that carry it.
#include <cstdint>
#include <span>

namespace output {

std::span<const std::uint8_t> srgbIccProfile();

}  // namespace output
