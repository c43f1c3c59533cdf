// SPDX-License-Identifier: MIT
#pragma once
// Rows kept as the bytes that repeat through them. A row of n bytes has period p when every byte
// from p on equals the byte p places before it, so that its first p bytes are the whole row
// (every row has period n). Pattern rows repeat one run of the text across, so a row of
// megabytes is kept in a few kilobytes, and it is compared with a new row byte for byte without
// being written out again.
//
// A kept row is its period as 4 bytes (native order) and then its first `period` bytes; kept
// rows lie one after the other.
#include <cstddef>
#include <cstdint>

namespace output {

// A period of the n bytes of `row` (n at most 2^32 - 1) that is at most `limit`, else n: `guess`
// when it is one, else the smallest. The search stops as soon as the row's start shows that no
// period within the limit is left, so that a row that does not repeat costs about `limit` steps.
// `scratch` holds n entries.
std::size_t rowPeriod(const std::uint8_t* row, std::size_t n, std::size_t guess, std::size_t limit,
                      std::uint32_t* scratch) noexcept;

// The bytes a row of this period takes kept.
constexpr std::size_t keptRowBytes(std::size_t period) noexcept { return 4 + period; }

// Writes `row` kept with `period` (which must be one of its periods) to `out`, which has room for
// keptRowBytes(period) bytes.
void keepRow(const std::uint8_t* row, std::size_t period, std::uint8_t* out) noexcept;

// The size of the kept row at `kept`.
std::size_t keptRowSize(const std::uint8_t* kept) noexcept;

// True when the n bytes of `row` are the row kept at `kept` (kept from a row of n bytes).
bool equalsKeptRow(const std::uint8_t* kept, const std::uint8_t* row, std::size_t n) noexcept;

// Writes out the n bytes of the row kept at `kept`.
void expandKeptRow(const std::uint8_t* kept, std::size_t n, std::uint8_t* out) noexcept;

}  // namespace output
