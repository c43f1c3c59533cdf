// SPDX-License-Identifier: MIT
#pragma once
// The five PNG filters on rows of red-green-blue pixels of 3 bytes (8-bit samples) or 6 (16-bit,
// big-endian), and the usual choice among them.
#include <cstddef>
#include <cstdint>

namespace output {

enum PngFilter : std::uint8_t { kPngNone = 0, kPngSub = 1, kPngUp = 2, kPngAverage = 3, kPngPaeth = 4 };

// Writes the n filtered bytes of `row` to `out`; `up` is the row above, or null where it may not
// be used (only None and Sub may then be asked for).
// `bytesPerPixel` is 3 or 6.
void applyPngFilter(PngFilter filter, const std::uint8_t* row, const std::uint8_t* up, std::size_t n,
                    std::uint8_t* out, std::size_t bytesPerPixel = 3);

// The filter whose bytes, taken as signed values, sum smallest: the usual measure of how well a
// filtered row will compress. Only None or Sub when `up` is null.
PngFilter choosePngFilter(const std::uint8_t* row, const std::uint8_t* up, std::size_t n, std::size_t bytesPerPixel = 3);

// The sums that choosePngFilter compares, by filter (kPngNone to kPngPaeth); those of Up,
// Average and Paeth are 0 when `up` is null.
void measurePngFilters(const std::uint8_t* row, const std::uint8_t* up, std::size_t n, std::uint64_t cost[5],
                       std::size_t bytesPerPixel = 3);

}  // namespace output
