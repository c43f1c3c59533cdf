// SPDX-License-Identifier: MIT
#pragma once
// Cells drawn at 16 bits. Every step of the drawing (a fill, a checker, a label's coverage, a
// mark) is the 8-bit step done at 16 bits, and each sample is kept where it rounds to the byte
// that the 8-bit drawing has there: the step works out that byte from the sample before it
// (byteOfSample), does the 8-bit step on it as the 8-bit drawing does, and keeps its own 16-bit
// result when that rounds to the new byte, else the nearest value that does (sampleNear). So
// a cell at 16 bits, rounded sample by sample, is the cell at 8 bits, byte for byte, however
// many steps blend over one pixel; where steps stack, the 16-bit value is the finer one only
// within that byte.
#include <cstddef>
#include <cstdint>

#include "platform/color.h"

namespace pattern {

// The byte that a 16-bit sample rounds to: v / 257, halves up (257 is odd: no value lies
// halfway).
inline constexpr unsigned byteOfSample(unsigned v) noexcept { return (v + 128) / 257; }

// `wide` (0..65535) if it rounds to `byte`, else the nearest sample that does.
inline constexpr std::uint16_t sampleNear(unsigned wide, unsigned byte) noexcept {
  const unsigned low = byte == 0 ? 0 : 257 * byte - 128;
  const unsigned high = byte == 255 ? 65535 : 257 * byte + 128;
  return static_cast<std::uint16_t>(wide < low ? low : wide > high ? high : wide);
}

// A sample with `ink` (a byte) blended over it by `alpha` (0 none to 255 full), as a byte is
// blended at 8 bits: (p * (255 - alpha) + ink * alpha + 127) / 255.
inline void blendSample(std::uint16_t& sample, unsigned alpha, unsigned ink) noexcept {
  const unsigned byte = (byteOfSample(sample) * (255 - alpha) + ink * alpha + 127) / 255;
  sample = sampleNear((sample * (255 - alpha) + 257 * ink * alpha + 127) / 255, byte);
}

// A colour at 16 bits: blue, green, red, each rounding to the byte of the colour it stands for.
struct WideColor {
  std::uint16_t sample[3] = {};
};

// The 16-bit colour of a byte colour: 257 times each byte.
inline WideColor wideColorOf(platform::COLORREF color) noexcept {
  return {{static_cast<std::uint16_t>(257 * platform::blueOf(color)), static_cast<std::uint16_t>(257 * platform::greenOf(color)),
           static_cast<std::uint16_t>(257 * platform::redOf(color))}};
}

// Picture rows of 16-bit pixels (3 native samples each, blue, green, red), row 0 at `bits`,
// rows `stride` bytes apart (even; negative for rows that lie bottom-up). A view: it owns
// nothing.
struct WideCanvas {
  std::uint8_t* bits = nullptr;
  std::ptrdiff_t stride = 0;
  int width = 0;
  int height = 0;

  std::uint16_t* row(int y) const noexcept {
    return reinterpret_cast<std::uint16_t*>(bits + static_cast<std::ptrdiff_t>(y) * stride);
  }
};

}  // namespace pattern
