// SPDX-License-Identifier: MIT
#include "output/png_filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace output;

namespace {

using Row = std::vector<std::uint8_t>;

// Undoes a filter as a decoder does, to check that applyPngFilter wrote what the filter means.
Row unfilter(PngFilter filter, const Row& filtered, const Row* up) {
  // Bytes are restored from left to right, because the predictor for byte i reads row[i - 3],
  // which must already hold its undone value.
  Row row(filtered.size());
  for (std::size_t i = 0; i < row.size(); ++i) {
    // a, b and c are the same colour channel one pixel to the left, above, and above to the left,
    // at 3 bytes a pixel. Neighbours outside the picture count as 0.
    const int a = i >= 3 ? row[i - 3] : 0;
    const int b = up ? (*up)[i] : 0;
    const int c = up && i >= 3 ? (*up)[i - 3] : 0;
    int predictor = 0;
    switch (filter) {
      case kPngNone: predictor = 0; break;
      case kPngSub: predictor = a; break;
      case kPngUp: predictor = b; break;
      // The sum is taken in int, so it does not wrap at 256 before halving: 200 and 250 give 225.
      case kPngAverage: predictor = (a + b) / 2; break;
      case kPngPaeth: {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        // Ties go to a, then b, then c, and a decoder depends on that order. With a = 1, b = 3, c
        // = 200, p is -196 and the distances are 197, 199 and 396, so a is taken.
        predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        break;
      }
    }
    // The cast wraps modulo 256, which undoes the wrap made when filtering: 91 after 250 is stored
    // as 97, and 97 + 250 = 347 comes back as 91.
    row[i] = static_cast<std::uint8_t>(filtered[i] + predictor);
  }
  return row;
}

TEST(PngFilters, TheChoiceFollowsTheRowAndNeverLeansOnAMissingRowAbove) {
  const Row above = {200, 10, 7, 3, 90, 250, 11, 12, 13, 60, 61, 62};
  const Row ramp = {10, 20, 30, 11, 21, 31, 12, 22, 32, 13, 23, 33};  // one step a pixel
  // None and Sub both sum to 0 here, so this case also settles the tie in favour of None.
  const Row zeros(12, 0);
  struct Case {
    const char* name;
    Row row;
    const Row* up;
    PngFilter expected;
  } cases[] = {
      {"the row above again", above, &above, kPngUp},
      {"a ramp with nothing above", ramp, nullptr, kPngSub},
      {"zeros", zeros, &above, kPngNone},
      {"the row above again, but it may not be used", above, nullptr, kPngNone},
  };
  for (const Case& c : cases) {
    const PngFilter chosen = choosePngFilter(c.row.data(), c.up ? c.up->data() : nullptr, c.row.size());
    EXPECT_EQ(chosen, c.expected) << c.name;
    if (c.up == nullptr) {
      EXPECT_TRUE(chosen == kPngNone || chosen == kPngSub) << c.name;
    }
  }
}

TEST(PngFilters, EachFilterIsUndoneByTheDecodersRule) {
  const Row above = {200, 10, 7, 3, 90, 250, 11, 12, 13, 60, 61, 62, 0, 255, 128};
  const Row row = {1, 250, 128, 4, 91, 249, 200, 12, 14, 59, 0, 255, 7, 7, 7};
  for (const PngFilter f : {kPngNone, kPngSub, kPngUp, kPngAverage, kPngPaeth}) {
    Row filtered(row.size());
    applyPngFilter(f, row.data(), above.data(), row.size(), filtered.data());
    EXPECT_EQ(unfilter(f, filtered, &above), row) << "filter " << int{f};
  }
  for (const PngFilter f : {kPngNone, kPngSub}) {
    Row filtered(row.size());
    applyPngFilter(f, row.data(), nullptr, row.size(), filtered.data());
    EXPECT_EQ(unfilter(f, filtered, nullptr), row) << "filter " << int{f} << " with no row above";
  }
}

// The plain measure: each filter applied and its bytes summed as signed values.
std::vector<std::uint64_t> referenceCosts(const Row& row, const Row* up) {
  // Without a row above, the last three entries stay 0.
  std::vector<std::uint64_t> costs(5, 0);
  for (int f = kPngNone; f <= (up ? kPngPaeth : kPngSub); ++f) {
    Row filtered(row.size());
    applyPngFilter(static_cast<PngFilter>(f), row.data(), up ? up->data() : nullptr, row.size(), filtered.data());
    // Bytes from 128 up count by their distance to 256, so 250, which stands for -6, adds 6.
    for (const std::uint8_t v : filtered) costs[f] += v < 128 ? v : 256 - v;
  }
  return costs;
}

TEST(PngFilters, TheSumsAndTheChoiceAreThoseOfThePlainMeasureAtEveryLength) {
  // Lengths around the 16-byte steps that a fast sum may take, and rows of kinds that favour
  // each filter in turn: noise, smooth ramps, the row above with a little noise, a flat row.
  std::uint32_t seed = 12345;
  // The fixed seed repeats the same rows on every run. The top byte is used because the low bits
  // of such a generator have short periods.
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<std::uint8_t>(seed >> 24);
  };
  for (const std::size_t n : {1, 2, 3, 4, 5, 18, 19, 20, 21, 34, 35, 36, 48, 51, 99, 3 * 64 + 1, 3 * 1000}) {
    for (int kind = 0; kind < 4; ++kind) {
      for (int trial = 0; trial < 8; ++trial) {
        Row above(n), row(n);
        for (std::size_t i = 0; i < n; ++i) {
          above[i] = next();
          const std::uint8_t noise = next() % 5;
          switch (kind) {
            case 0: row[i] = next(); break;
            case 1: row[i] = static_cast<std::uint8_t>(i * (trial + 1) + noise); break;
            case 2: row[i] = static_cast<std::uint8_t>(above[i] + noise - 2); break;
            default: row[i] = static_cast<std::uint8_t>(trial * 37); break;
          }
        }
        const Row* const ups[] = {&above, nullptr};
        for (const Row* up : ups) {
          const std::vector<std::uint64_t> expected = referenceCosts(row, up);
          // Left unset on purpose: measurePngFilters has to fill all five entries, with 0 for the
          // filters that need a missing row above.
          std::uint64_t costs[5];
          measurePngFilters(row.data(), up ? up->data() : nullptr, n, costs);
          EXPECT_EQ(std::vector<std::uint64_t>(costs, costs + 5), expected)
              << "length " << n << " kind " << kind << " trial " << trial << (up ? "" : " with no row above");
          // The first of the smallest: ties go to the simpler filter.
          const auto first = std::min_element(expected.begin(), expected.begin() + (up ? 5 : 2));
          // Costs are indexed by filter value, so the position of the minimum is the filter
          // itself. With no row above the search covers two entries, as the zeros behind them
          // would otherwise win.
          EXPECT_EQ(choosePngFilter(row.data(), up ? up->data() : nullptr, n), first - expected.begin())
              << "length " << n << " kind " << kind << " trial " << trial << (up ? "" : " with no row above");
        }
      }
    }
  }
}

}  // namespace
