// SPDX-License-Identifier: MIT
#include "pattern/cell_labels.h"

#include <algorithm>
#include <cassert>
#include <climits>

#include "pattern/tile.h"

namespace pattern {

CoordinateLabel coordinateLabel(int column, int row) noexcept {
  assert(column >= 0 && row >= 0);
  CoordinateLabel label;
  // Bijective base 26: after Z comes AA, so each letter is a digit 1..26.
  char letters[8];
  int n = 0;
  for (long long c = static_cast<long long>(column) + 1; c > 0; c = (c - 1) / 26)
    letters[n++] = static_cast<char>('A' + (c - 1) % 26);
  while (n > 0) label.text[label.length++] = letters[--n];
  char digits[12];
  int d = 0;
  for (long long r = static_cast<long long>(row) + 1; r > 0; r /= 10) digits[d++] = static_cast<char>('0' + r % 10);
  while (d > 0) label.text[label.length++] = digits[--d];
  return label;
}

namespace {

// "1001 " before a tile's labels.
CoordinateLabel tilePrefix(int number) noexcept {
  CoordinateLabel prefix;
  char digits[12];
  int d = 0;
  for (long long r = number; r > 0; r /= 10) digits[d++] = static_cast<char>('0' + r % 10);
  while (d > 0) prefix.text[prefix.length++] = digits[--d];
  prefix.text[prefix.length++] = ' ';
  return prefix;
}

// The first label's characters followed by the second's.
CoordinateLabel joined(const CoordinateLabel& first, const CoordinateLabel& second) noexcept {
  CoordinateLabel label = first;
  for (std::size_t i = 0; i < second.length; ++i) label.text[label.length++] = second.text[i];
  return label;
}

}  // namespace

CoordinateLabel gridLabel(const CellGrid& grid, LabelOrigin origin, int column, int row) noexcept {
  const TilePlace& t = grid.tile;
  const bool up = origin == LabelOrigin::BottomLeft;
  // Rows continue in row 1's direction: up the set from v = 0, or down it from the top tile.
  const long long rowOffset = static_cast<long long>(up ? t.v : t.down - 1 - t.v) * grid.rows;
  const long long columnOffset = static_cast<long long>(t.u) * grid.columns;
  const CoordinateLabel label = coordinateLabel(static_cast<int>(column + columnOffset),
                                                static_cast<int>((up ? grid.rows - 1 - row : row) + rowOffset));
  return t.number > 0 && t.numberInLabels ? joined(tilePrefix(t.number), label) : label;
}

namespace {

constexpr long long kMaxEm64 = 64LL * 16384;
constexpr int kCandidates = 1024;

// The room for ink along a side, in 1/64 pixel.
long long room64(int side) noexcept { return 64LL * side - 2LL * 64 * side * kLabelMargin / kTileSize; }

long long floorHalf(long long v) noexcept { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

struct Extent {
  long long width = 0;
  long long height = 0;
};

bool measure(platform::Font& font, long long em64, std::string_view text, Extent& extent) noexcept {
  platform::InkBox ink;
  if (!platform::measureTextInk(font, em64, text.data(), text.size(), ink)) return false;
  extent = {ink.right - ink.left, ink.bottom - ink.top};
  return true;
}

// Digits of n + 1 in decimal, letters of column n in bijective base 26.
int digitsOf(long long n) noexcept {
  int d = 0;
  for (long long r = n + 1; r > 0; r /= 10) ++d;
  return d;
}

// Among the last kCandidates values below `count` that have as many characters as the last one,
// the text whose ink is widest and the one whose ink is tallest at `em64`.
template <typename TextOf, typename LengthOf>
bool widestAndTallest(platform::Font& font, long long em64, int count, TextOf textOf, LengthOf lengthOf,
                      CoordinateLabel& widest, CoordinateLabel& tallest) noexcept {
  const int longest = lengthOf(count - 1);
  Extent best{-1, -1};
  for (int n = count - 1; n >= 0 && n >= count - kCandidates && lengthOf(n) == longest; --n) {
    const CoordinateLabel text = textOf(n);
    Extent e;
    if (!measure(font, em64, text.view(), e)) return false;
    if (e.width > best.width) {
      best.width = e.width;
      widest = text;
    }
    if (e.height > best.height) {
      best.height = e.height;
      tallest = text;
    }
  }
  return true;
}

}  // namespace

bool labelsCanBeReadable(int cellHeight) noexcept { return room64(cellHeight) >= 64LL * kMinLabelInkPixels; }

GridLabelSize fitGridLabels(platform::Font* font, const CellGrid& grid) noexcept {
  GridLabelSize size;
  if (!labelsCanBeReadable(grid.cell.height)) {
    size.tooSmall = true;
    return size;
  }
  if (font == nullptr || grid.columns < 1 || grid.rows < 1) return size;
  // One size for every label of a tile set: those of its last columns and rows, after the
  // widest tile number.
  const int columns = static_cast<int>(std::min<long long>(static_cast<long long>(grid.columns) * grid.tile.across, INT_MAX - 1));
  const int rows = static_cast<int>(std::min<long long>(static_cast<long long>(grid.rows) * grid.tile.down, INT_MAX - 1));
  const long long reference = 64LL * font->emHeight();
  // Letters alone: the row part of coordinateLabel(n, 0) is "1", cut off again.
  auto lettersOf = [](int n) {
    CoordinateLabel label = coordinateLabel(n, 0);
    label.length -= 1;
    return label;
  };
  auto lettersLength = [&](int n) { return static_cast<int>(lettersOf(n).length); };
  auto digitsOfRow = [](int n) {
    const CoordinateLabel label = coordinateLabel(0, n);
    CoordinateLabel digits;
    for (std::size_t i = 1; i < label.length; ++i) digits.text[digits.length++] = label.text[i];
    return digits;
  };
  auto rowLength = [](int n) { return digitsOf(n); };
  CoordinateLabel wideLetters, tallLetters, wideDigits, tallDigits;
  if (!widestAndTallest(*font, reference, columns, lettersOf, lettersLength, wideLetters, tallLetters) ||
      !widestAndTallest(*font, reference, rows, digitsOfRow, rowLength, wideDigits, tallDigits))
    return size;
  CoordinateLabel candidates[2] = {joined(wideLetters, wideDigits), joined(tallLetters, tallDigits)};
  if (grid.tile.number > 0 && grid.tile.numberInLabels) {
    CoordinateLabel widestPrefix;
    long long widest = -1;
    for (int v = 0; v < grid.tile.down; ++v)
      for (int u = 0; u < grid.tile.across; ++u) {
        const CoordinateLabel prefix = tilePrefix(1001 + u + 10 * v);
        Extent e;
        if (!measure(*font, reference, prefix.view(), e)) return size;
        if (e.width > widest) {
          widest = e.width;
          widestPrefix = prefix;
        }
      }
    for (CoordinateLabel& c : candidates) c = joined(widestPrefix, c);
  }
  const long long roomW = room64(grid.cell.width);
  const long long roomH = room64(grid.cell.height);
  auto allFit = [&](long long em, bool& fit, long long& tallest) {
    fit = true;
    tallest = 0;
    for (const CoordinateLabel& c : candidates) {
      Extent e;
      if (!measure(*font, em, c.view(), e)) return false;
      fit = fit && e.width <= roomW && e.height <= roomH;
      tallest = std::max(tallest, e.height);
    }
    return true;
  };
  // The ink scales with the em: one measurement at the font's own em gives the size to within
  // the rounding of the outline points, and exact measurements near it settle it.
  double scale = 1e30;
  for (const CoordinateLabel& c : candidates) {
    Extent e;
    if (!measure(*font, reference, c.view(), e)) return size;
    if (e.width > 0) scale = std::min(scale, static_cast<double>(roomW) / e.width);
    if (e.height > 0) scale = std::min(scale, static_cast<double>(roomH) / e.height);
  }
  if (scale == 1e30) return size;  // no ink at all
  long long em = std::clamp(static_cast<long long>(reference * scale), 1LL, kMaxEm64);
  bool fit = false;
  long long tallest = 0;
  if (!allFit(em, fit, tallest)) return size;
  if (fit) {
    for (int step = 0; step < 64 && em < kMaxEm64; ++step) {
      bool larger = false;
      long long largerTallest = 0;
      if (!allFit(em + 1, larger, largerTallest) || !larger) break;
      ++em;
      tallest = largerTallest;
    }
  } else {
    do {
      if (--em < 1 || !allFit(em, fit, tallest)) return size;
    } while (!fit);
  }
  size.inkHeight = static_cast<int>(tallest / 64);
  if (tallest < 64LL * kMinLabelInkPixels) {
    size.tooSmall = true;
    return size;
  }
  size.em64 = em;
  return size;
}

namespace {

// Where `label` is drawn in the cell whose top left is (x, y): the pen's start and baseline in
// 1/64 pixel. False when the face cannot measure it; `ink` false when it has none.
bool placeCellLabel(platform::Font& font, long long em64, std::string_view label, int x, int y, CellSize cell,
                    long long& x64, long long& baseline64, bool& ink) noexcept {
  ink = false;
  if (label.empty() || em64 < 1) return true;
  platform::InkBox box;
  if (!platform::measureTextInk(font, em64, label.data(), label.size(), box)) return false;
  if (box.right <= box.left || box.bottom <= box.top) return true;
  // The ink box's centre on the cell's centre, in 1/64 pixel; the middle is rounded down, so the
  // box reaches at most half its side to either side and stays inside the margin.
  x64 = 64LL * x + 32LL * cell.width - floorHalf(box.left + box.right);
  baseline64 = 64LL * y + 32LL * cell.height - floorHalf(box.top + box.bottom);
  ink = true;
  return true;
}

// A run's coverage blended at 16 bits (blendSample), in drawing order.
struct WideLabelSink final : platform::CoverageSink {
  const WideCanvas& target;
  unsigned ink[3];
  WideLabelSink(const WideCanvas& t, platform::COLORREF color) noexcept
      : target(t), ink{platform::blueOf(color), platform::greenOf(color), platform::redOf(color)} {}
  void span(int x, int y, const std::uint8_t* coverage, int count) noexcept override {
    std::uint16_t* p = target.row(y) + 3 * static_cast<std::size_t>(x);
    for (int i = 0; i < count; ++i, p += 3)
      if (coverage[i] != 0)
        for (int c = 0; c < 3; ++c) blendSample(p[c], coverage[i], ink[c]);
  }
};

}  // namespace

bool drawCellLabel(platform::Bitmap& target, platform::Font& font, long long em64, std::string_view label,
                   int x, int y, CellSize cell, platform::COLORREF color) noexcept {
  long long x64 = 0, baseline64 = 0;
  bool ink = false;
  if (!placeCellLabel(font, em64, label, x, y, cell, x64, baseline64, ink)) return false;
  return !ink || platform::drawTextAtSize(target, font, em64, x64, baseline64, label.data(), label.size(), color);
}

bool drawCellLabelWide(const WideCanvas& target, platform::Font& font, long long em64, std::string_view label, int x,
                       int y, CellSize cell, platform::COLORREF color) noexcept {
  long long x64 = 0, baseline64 = 0;
  bool ink = false;
  if (!placeCellLabel(font, em64, label, x, y, cell, x64, baseline64, ink)) return false;
  WideLabelSink sink(target, color);
  return !ink || platform::drawTextCoverageAtSize(sink, target.width, target.height, font, em64, x64, baseline64,
                                                  label.data(), label.size());
}

}  // namespace pattern
