// SPDX-License-Identifier: MIT
#include "output/repeating_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace output;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes kept(const Bytes& row, std::size_t period) {
  Bytes out(keptRowBytes(period));
  keepRow(row.data(), period, out.data());
  return out;
}

}  // namespace

TEST(RepeatingRows, ThePeriodIsTheShortestRepeatUnlessTheGuessAlreadyRepeats) {
  struct Case {
    const char* row;
    std::size_t guess;
    std::size_t limit;
    std::size_t period;
  } cases[] = {
      {"a", 0, 1, 1},
      {"aaaaaaa", 0, 7, 1},
      {"abcabcab", 0, 8, 3},
      {"abcabcab", 6, 8, 6},         // a period that is not the smallest is kept when guessed
      {"abcabcab", 4, 8, 3},         // a wrong guess is not taken
      {"abcabcabx", 3, 9, 9},        // the tail breaks the repeat: the row is its own period
      {"aabaabaab", 0, 9, 3},
      {"abab", 4, 4, 2},             // a guess of the whole length is no shortcut
      {"rrggbbrrggbbrrg", 0, 15, 6},  // a pixel run across swatches, cut short at the end
      {"rrggbbrrggbbrrg", 0, 6, 6},   // within the limit
      {"rrggbbrrggbbrrg", 0, 5, 15},  // beyond it the row is its own period
      {"abcabcab", 6, 4, 3},          // and so is a guess beyond it
      {"abcdefghabcdefgh", 0, 3, 16}, // the search gives up early, with the same answer
  };
  for (const Case& c : cases) {
    const Bytes row = bytesOf(c.row);
    std::vector<std::uint32_t> scratch(row.size());
    EXPECT_EQ(rowPeriod(row.data(), row.size(), c.guess, c.limit, scratch.data()), c.period)
        << c.row << " guess " << c.guess << " limit " << c.limit;
  }
}

TEST(RepeatingRows, AKeptRowExpandsToItselfAndEqualsOnlyItself) {
  const Bytes row = bytesOf("BGRbgrxyzBGRbgrxyzBGRbg");  // period 9, cut short
  std::vector<std::uint32_t> scratch(row.size());
  const std::size_t period = rowPeriod(row.data(), row.size(), 0, row.size(), scratch.data());
  ASSERT_EQ(period, 9u);
  const Bytes k = kept(row, period);
  EXPECT_EQ(keptRowSize(k.data()), 4 + period);

  Bytes expanded(row.size(), 0);
  expandKeptRow(k.data(), row.size(), expanded.data());
  EXPECT_EQ(expanded, row);

  EXPECT_TRUE(equalsKeptRow(k.data(), row.data(), row.size()));
  for (std::size_t at : {std::size_t{0}, std::size_t{8}, std::size_t{9}, row.size() - 1}) {
    Bytes other = row;
    other[at] ^= 1;  // in the kept part, at its end, just past it, and in the last repeat
    EXPECT_FALSE(equalsKeptRow(k.data(), other.data(), other.size())) << "byte " << at;
  }
  // Kept whole, a row without a shorter period is compared whole.
  const Bytes plain = bytesOf("no repeat here");
  const Bytes whole = kept(plain, plain.size());
  EXPECT_TRUE(equalsKeptRow(whole.data(), plain.data(), plain.size()));
  Bytes changed = plain;
  changed.back() = '!';
  EXPECT_FALSE(equalsKeptRow(whole.data(), changed.data(), changed.size()));
}
