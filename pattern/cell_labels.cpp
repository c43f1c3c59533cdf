#include "pattern/cell_labels.h"

#include <algorithm>
#include <cassert>

#include "pattern/renderer.h"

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

constexpr long long kRoom64 = 64LL * (kTileSize - 2 * kLabelMargin);  // ink box side, 1/64 px
constexpr long long kMaxEm64 = 64LL * 16384;

bool fits(const platform::InkBox& ink) noexcept {
  return ink.right - ink.left <= kRoom64 && ink.bottom - ink.top <= kRoom64;
}

long long floorHalf(long long v) noexcept { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

}  // namespace

bool drawTileLabel(Bitmap& tile, platform::Font& font, std::string_view label, COLORREF color) noexcept {
  if (label.empty()) return true;
  // The ink scales with the em, so one measurement at the font's own em gives the size to
  // within the rounding of the outline points; exact measurements near it settle the largest
  // em, in 1/64 pixel, whose ink fits.
  const long long reference = 64LL * font.emHeight();
  platform::InkBox ink;
  if (!platform::measureTextInk(font, reference, label.data(), label.size(), ink)) return false;
  const long long width = ink.right - ink.left;
  const long long height = ink.bottom - ink.top;
  if (width <= 0 || height <= 0) return true;  // no ink: nothing to place
  const double scale = std::min(static_cast<double>(kRoom64) / width, static_cast<double>(kRoom64) / height);
  long long em = std::clamp(static_cast<long long>(reference * scale), 1LL, kMaxEm64);
  if (!platform::measureTextInk(font, em, label.data(), label.size(), ink)) return false;
  if (fits(ink)) {
    platform::InkBox larger;
    while (em < kMaxEm64 && platform::measureTextInk(font, em + 1, label.data(), label.size(), larger) && fits(larger)) {
      ++em;
      ink = larger;
    }
  } else {
    do {
      if (--em < 1 || !platform::measureTextInk(font, em, label.data(), label.size(), ink)) return false;
    } while (!fits(ink));
  }
  // The ink box's centre on the tile's centre, in 1/64 pixel. The middle is rounded down, so the
  // box reaches at most half its side to either side and stays inside the margin.
  const long long centre64 = 64LL * kTileSize / 2;
  const long long x64 = centre64 - floorHalf(ink.left + ink.right);
  const long long baseline64 = centre64 - floorHalf(ink.top + ink.bottom);
  return platform::drawTextAtSize(tile, font, em, x64, baseline64, label.data(), label.size(), color);
}
