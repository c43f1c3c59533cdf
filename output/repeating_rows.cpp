// SPDX-License-Identifier: MIT
#include "output/repeating_rows.h"

#include <algorithm>
#include <cstring>

namespace output {

namespace {

std::uint32_t periodOf(const std::uint8_t* kept) noexcept {
  std::uint32_t period;
  std::memcpy(&period, kept, 4);
  return period;
}

bool hasPeriod(const std::uint8_t* row, std::size_t n, std::size_t period) noexcept {
  return period >= 1 && period <= n && std::memcmp(row + period, row, n - period) == 0;
}

}  // namespace

std::size_t rowPeriod(const std::uint8_t* row, std::size_t n, std::size_t guess, std::size_t limit,
                      std::uint32_t* scratch) noexcept {
  if (n == 0) return 0;
  if (guess <= limit && guess < n && hasPeriod(row, n, guess)) return guess;
  // The longest proper prefix of row[0, i] that is also its suffix (the prefix function): i + 1
  // less it is the smallest period of those bytes, which only grows with i, since a period of a
  // row is one of each of its beginnings.
  scratch[0] = 0;
  std::uint32_t k = 0;
  for (std::size_t i = 1; i < n; ++i) {
    while (k > 0 && row[i] != row[k]) k = scratch[k - 1];
    if (row[i] == row[k]) ++k;
    scratch[i] = k;
    if (i + 1 - k > limit) return n;
  }
  return n - scratch[n - 1];
}

void keepRow(const std::uint8_t* row, std::size_t period, std::uint8_t* out) noexcept {
  const auto p = static_cast<std::uint32_t>(period);
  std::memcpy(out, &p, 4);
  std::memcpy(out + 4, row, period);
}

std::size_t keptRowSize(const std::uint8_t* kept) noexcept { return keptRowBytes(periodOf(kept)); }

bool equalsKeptRow(const std::uint8_t* kept, const std::uint8_t* row, std::size_t n) noexcept {
  const std::size_t period = periodOf(kept);
  return std::memcmp(row, kept + 4, period) == 0 && hasPeriod(row, n, period);
}

void expandKeptRow(const std::uint8_t* kept, std::size_t n, std::uint8_t* out) noexcept {
  const std::size_t period = periodOf(kept);
  std::memcpy(out, kept + 4, period);
  // Each copy doubles the part written, which then holds whole periods.
  for (std::size_t done = period; done < n;) {
    const std::size_t part = std::min(done, n - done);
    std::memcpy(out + done, out, part);
    done += part;
  }
}

}  // namespace output
