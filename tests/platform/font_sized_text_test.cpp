// SPDX-License-Identifier: MIT
// Text at any em size: the measured ink box is the drawn ink, and it scales with the em.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <iterator>
#include <memory>

#include "platform/bitmap.h"
#include "platform/font.h"

namespace {

using platform::Bitmap;
using platform::InkBox;

std::unique_ptr<platform::Font> boldSerif() {
  platform::FontDescription d;
  d.height = -256;
  d.weight = 700;
  d.pitchAndFamily = platform::kFamilyRoman;
  std::strcpy(d.faceName, "Times New Roman");
  return platform::Font::create(d);
}

struct PixelBox {
  int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;  // exclusive right, bottom
};

PixelBox inkOf(const Bitmap& b) {
  PixelBox box;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) {
      const std::uint8_t* p = b.row(y) + 3 * x;
      if (p[0] == 0 && p[1] == 0 && p[2] == 0) continue;
      box.left = std::min(box.left, x);
      box.top = std::min(box.top, y);
      box.right = std::max(box.right, x + 1);
      box.bottom = std::max(box.bottom, y + 1);
    }
  return box;
}

long long floor64(long long v) { return v >= 0 ? v / 64 : -((-v + 63) / 64); }
long long ceil64(long long v) { return -floor64(-v); }

TEST(SizedText, DrawnInkLiesInTheMeasuredBoxAndReachesItsSides) {
  auto font = boldSerif();
  ASSERT_TRUE(font);
  struct Case {
    const char* text;
    std::size_t length;
    long long em;  // 1/64 pixel
    long long x64, baseline64;  // pen start, 1/64 pixel
  };
  const Case cases[] = {
      {"A1", 2, 100 * 64, 10 * 64, 120 * 64},
      {"A1", 2, 100 * 64 + 1, 10 * 64 + 17, 120 * 64 + 40},  // an em just past a whole pixel
      {"XFD1048576", 10, 37 * 64 + 40, 3 * 64 + 63, 60 * 64 + 1},
      {"g", 1, 150 * 64, 20 * 64 + 32, 110 * 64},  // a descender
      {"W\0W", 3, 80 * 64, 5 * 64, 90 * 64},       // a NUL is skipped
  };
  for (const Case& c : cases) {
    const std::size_t n = c.length;
    InkBox ink;
    ASSERT_TRUE(platform::measureTextInk(*font, c.em, c.text, n, ink)) << c.text;
    ASSERT_GT(ink.right, ink.left) << c.text;
    auto target = Bitmap::create(400, 200);
    ASSERT_TRUE(target);
    ASSERT_TRUE(platform::drawTextAtSize(*target, *font, c.em, c.x64, c.baseline64, c.text, n, 0xFFFFFF));
    const PixelBox got = inkOf(*target);
    // Pixels touched by the exact box, and no others; each side has ink within one pixel.
    const long long l = floor64(c.x64 + ink.left), r = ceil64(c.x64 + ink.right);
    const long long t = floor64(c.baseline64 + ink.top), b = ceil64(c.baseline64 + ink.bottom);
    EXPECT_GE(got.left, l) << c.text << " em " << c.em;
    EXPECT_LE(got.right, r) << c.text << " em " << c.em;
    EXPECT_GE(got.top, t) << c.text << " em " << c.em;
    EXPECT_LE(got.bottom, b) << c.text << " em " << c.em;
    EXPECT_LE(got.left - l, 1) << c.text;
    EXPECT_LE(r - got.right, 1) << c.text;
    EXPECT_LE(got.top - t, 1) << c.text;
    EXPECT_LE(b - got.bottom, 1) << c.text;
  }
}

TEST(SizedText, InkScalesWithTheEm) {
  auto font = boldSerif();
  ASSERT_TRUE(font);
  InkBox small, large;
  ASSERT_TRUE(platform::measureTextInk(*font, 50 * 64, "AB12", 4, small));
  ASSERT_TRUE(platform::measureTextInk(*font, 200 * 64, "AB12", 4, large));
  // Unhinted outlines at exact advances: four times the em is four times the box, to within the
  // 1/64-pixel rounding of each outline point.
  EXPECT_NEAR(static_cast<double>(large.right - large.left), 4.0 * (small.right - small.left), 8.0);
  EXPECT_NEAR(static_cast<double>(large.bottom - large.top), 4.0 * (small.bottom - small.top), 8.0);
  EXPECT_LT(large.top, 0);  // above the baseline
  // A fraction of a pixel in the em scales the ink too (not rounded to the whole pixel).
  InkBox between;
  ASSERT_TRUE(platform::measureTextInk(*font, 50 * 64 + 32, "AB12", 4, between));
  EXPECT_NEAR(static_cast<double>(between.right - between.left), 50.5 / 50 * (small.right - small.left), 4.0);
}

// A font keeps what it drew for the next runs at the same em: drawn again, at the same or
// another sub-pixel placement, after another em or after measuring, a run gives the pixels a
// font that never drew before gives.
TEST(SizedText, ARunDrawnAgainIsDrawnAsAFreshFontDrawsIt) {
  auto font = boldSerif();
  ASSERT_TRUE(font);
  struct Run {
    const char* text;
    long long em, x64, baseline64;
  };
  const Run runs[] = {
      {"A1B2", 40 * 64, 5 * 64, 50 * 64},
      {"A1B2", 40 * 64, 5 * 64 + 17, 50 * 64},       // the same glyphs moved across by a fraction
      {"A1B2", 40 * 64, 5 * 64, 50 * 64 + 40},       // and down by one
      {"B2A1", 40 * 64 + 1, 5 * 64, 50 * 64},        // another em, by 1/64 of a pixel
      {"A1B2", 40 * 64, 5 * 64, 50 * 64},            // back to the first em: as at first
      {"A1B2", 40 * 64, 9 * 64 + 17, 50 * 64 + 40},  // whole pixels elsewhere, fractions as before
      {"gA", 60 * 64, 3 * 64 + 63, 70 * 64 + 1},
  };
  for (std::size_t i = 0; i < std::size(runs); ++i) {
    const Run& r = runs[i];
    InkBox ink;
    ASSERT_TRUE(platform::measureTextInk(*font, r.em, r.text, std::strlen(r.text), ink));
    auto got = Bitmap::create(160, 100);
    auto want = Bitmap::create(160, 100);
    auto fresh = boldSerif();
    ASSERT_TRUE(got && want && fresh);
    ASSERT_TRUE(platform::drawTextAtSize(*got, *font, r.em, r.x64, r.baseline64, r.text, std::strlen(r.text), 0xFFFFFF));
    ASSERT_TRUE(
        platform::drawTextAtSize(*want, *fresh, r.em, r.x64, r.baseline64, r.text, std::strlen(r.text), 0xFFFFFF));
    ASSERT_NE(inkOf(*want).right, INT_MIN) << "run " << i;
    for (int y = 0; y < want->height(); ++y)
      ASSERT_EQ(std::memcmp(got->row(y), want->row(y), 3 * static_cast<std::size_t>(want->width())), 0)
          << "run " << i << ", row " << y;
  }
}

TEST(SizedText, NoInkAndBadSizes) {
  auto font = boldSerif();
  ASSERT_TRUE(font);
  InkBox ink{1, 2, 3, 4};
  ASSERT_TRUE(platform::measureTextInk(*font, 64 * 64, " ", 1, ink));
  EXPECT_LE(ink.right, ink.left);
  ASSERT_TRUE(platform::measureTextInk(*font, 64 * 64, "", 0, ink));
  EXPECT_LE(ink.right, ink.left);
  EXPECT_FALSE(platform::measureTextInk(*font, 0, "A", 1, ink));
  EXPECT_FALSE(platform::measureTextInk(*font, 16384 * 64 + 1, "A", 1, ink));
  auto target = Bitmap::create(8, 8);
  ASSERT_TRUE(target);
  EXPECT_FALSE(platform::drawTextAtSize(*target, *font, -3, 0, 0, "A", 1, 0xFFFFFF));
  // Drawn far outside the bitmap, a run is clipped away and changes nothing.
  EXPECT_TRUE(platform::drawTextAtSize(*target, *font, 64 * 64, -100000 * 64LL, 5 * 64, "A1", 2, 0xFFFFFF));
  EXPECT_EQ(inkOf(*target).right, INT_MIN);
}

}  // namespace
