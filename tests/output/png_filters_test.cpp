#include "output/png_filters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace output;

namespace {

using Row = std::vector<std::uint8_t>;

// Undoes a filter as a decoder does, to check that applyPngFilter wrote what the filter means.
Row unfilter(PngFilter filter, const Row& filtered, const Row* up) {
  Row row(filtered.size());
  for (std::size_t i = 0; i < row.size(); ++i) {
    const int a = i >= 3 ? row[i - 3] : 0;
    const int b = up ? (*up)[i] : 0;
    const int c = up && i >= 3 ? (*up)[i - 3] : 0;
    int predictor = 0;
    switch (filter) {
      case kPngNone: predictor = 0; break;
      case kPngSub: predictor = a; break;
      case kPngUp: predictor = b; break;
      case kPngAverage: predictor = (a + b) / 2; break;
      case kPngPaeth: {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        break;
      }
    }
    row[i] = static_cast<std::uint8_t>(filtered[i] + predictor);
  }
  return row;
}

TEST(PngFilters, TheChoiceFollowsTheRowAndNeverLeansOnAMissingRowAbove) {
  const Row above = {200, 10, 7, 3, 90, 250, 11, 12, 13, 60, 61, 62};
  const Row ramp = {10, 20, 30, 11, 21, 31, 12, 22, 32, 13, 23, 33};  // one step a pixel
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

}  // namespace
