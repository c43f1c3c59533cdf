// SPDX-License-Identifier: MIT
#pragma once
#include <cmath>
#include <cstdint>

namespace platform {

// A colour as the design stores it everywhere: 0x00BBGGRR.
using COLORREF = std::uint32_t;

constexpr COLORREF rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return COLORREF{red} | (COLORREF{green} << 8) | (COLORREF{blue} << 16);
}
constexpr std::uint8_t redOf(COLORREF c) { return static_cast<std::uint8_t>(c & 0xFF); }
constexpr std::uint8_t greenOf(COLORREF c) { return static_cast<std::uint8_t>((c >> 8) & 0xFF); }
constexpr std::uint8_t blueOf(COLORREF c) { return static_cast<std::uint8_t>((c >> 16) & 0xFF); }

// An sRGB-encoded value c (0 to 1) as linear light: c / 12.92 up to 0.04045, else
// ((c + 0.055) / 1.055)^2.4.
inline double srgbToLinear(double c) noexcept { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

}  // namespace platform
