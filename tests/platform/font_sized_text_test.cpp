// SPDX-License-Identifier: MIT
// Text at any em size: the measured ink box is the drawn ink, and it scales with the em.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/bitmap.h"
#include "platform/font.h"
#include "tests/support/allocation_sweep.h"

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

// A drawn run is its coverage blended pixel by pixel over what was there, in runs of no ink, of
// full ink and of edges alike, at every column's alignment.
TEST(SizedText, ADrawnRunIsItsCoverageBlendedOverThePicture) {
  auto font = boldSerif();
  ASSERT_TRUE(font);
  constexpr int kWidth = 203, kHeight = 150;
  struct Coverage final : platform::CoverageSink {
    std::vector<int> at = std::vector<int>(kWidth * kHeight, -1);
    bool twice = false;
    void span(int x, int y, const std::uint8_t* coverage, int count) noexcept override {
      for (int i = 0; i < count; ++i) {
        int& v = at[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x + i)];
        twice = twice || v >= 0;
        v = coverage[i];
      }
    }
  };
  const platform::COLORREF color = 0x3080F0;  // red 0xF0, green 0x80, blue 0x30
  const unsigned channel[3] = {0x30, 0x80, 0xF0};  // blue, green, red, as the rows hold them
  for (long long x64 : {3 * 64LL, 3 * 64LL + 27, 8 * 64LL + 5}) {
    Coverage coverage;
    ASSERT_TRUE(platform::drawTextCoverageAtSize(coverage, kWidth, kHeight, *font, 120 * 64, x64, 120 * 64, "Hl", 2));
    ASSERT_FALSE(coverage.twice);
    auto target = Bitmap::create(kWidth, kHeight);
    ASSERT_TRUE(target);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        for (int c = 0; c < 3; ++c) target->row(y)[3 * x + c] = static_cast<std::uint8_t>((x * 7 + y * 3 + c * 50) & 0xFF);
    ASSERT_TRUE(platform::drawTextAtSize(*target, *font, 120 * 64, x64, 120 * 64, "Hl", 2, color));
    int full = 0, partial = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const int a = std::max(0, coverage.at[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)]);
        full += a == 255;
        partial += a > 0 && a < 255;
        for (int c = 0; c < 3; ++c) {
          const unsigned before = (x * 7 + y * 3 + c * 50) & 0xFF;
          const unsigned want = (before * (255 - a) + channel[c] * a + 127) / 255;
          ASSERT_EQ(target->row(y)[3 * x + c], want) << "x64 " << x64 << " at " << x << ", " << y << " channel " << c;
        }
      }
    EXPECT_GT(full, 2000);
    EXPECT_GT(partial, 200);
  }
}

// A glyph at a large em drawn into a target smaller than it (a band of rows, a strip of columns)
// gives each pixel of the target the coverage that the whole glyph drawn at once gives it. The em
// makes the glyphs too large to be kept whole, so that they are drawn only where they show, and
// large enough that their outlines reach far to either side of a part (where rounding that
// depends on the coordinates' sign would show).
class LargeEmParts : public ::testing::Test {
 protected:
  static constexpr long long kEm = 6000 * 64 + 21;
  static constexpr long long kX64 = 7 * 64 + 17, kBaseline64 = 4600 * 64 + 40;

  void SetUp() override {
    font = boldSerif();
    ASSERT_TRUE(font);
  }
  // The picture that holds the whole run, with a pixel to spare each side.
  void pictureFor(const char* text, int& width, int& height) {
    InkBox ink;
    ASSERT_TRUE(platform::measureTextInk(*font, kEm, text, std::strlen(text), ink));
    width = static_cast<int>(ceil64(kX64 + ink.right)) + 1;
    height = static_cast<int>(ceil64(kBaseline64 + ink.bottom)) + 1;
    ASSERT_GT(ink.left + kX64, 0);
    ASSERT_GT(ink.top + kBaseline64, 0);
  }
  std::unique_ptr<platform::Font> font;
};

struct Rect {
  int x, y, width, height;
};

// Rectangles of `w` x `h` from (x0, y0) that cover a picture of `width` x `height`.
std::vector<Rect> tiling(int width, int height, int x0, int y0, int w, int h) {
  std::vector<Rect> rects;
  for (int y = y0; y < height; y += h)
    for (int x = x0; x < width; x += w) rects.push_back({x, y, w, h});
  return rects;
}

// Sums the coverage handed over for a part placed at (x, y) of the picture into the picture's
// grid; a pixel that two glyphs touch sums both.
struct GridSink final : platform::CoverageSink {
  GridSink(std::vector<std::uint16_t>& grid, int gridWidth, int gridHeight, Rect part)
      : grid(grid), gridWidth(gridWidth), gridHeight(gridHeight), part(part) {}
  void span(int x, int y, const std::uint8_t* coverage, int count) noexcept override {
    if (x < 0 || y < 0 || x + count > part.width || y >= part.height) outside = true;
    for (int i = 0; i < count; ++i) {
      const int gx = part.x + x + i, gy = part.y + y;
      if (gx < 0 || gy < 0 || gx >= gridWidth || gy >= gridHeight) {
        if (coverage[i] != 0) outside = true;
        continue;
      }
      grid[static_cast<std::size_t>(gy) * static_cast<std::size_t>(gridWidth) + static_cast<std::size_t>(gx)] +=
          static_cast<std::uint16_t>(coverage[i]);
    }
  }
  std::vector<std::uint16_t>& grid;
  int gridWidth, gridHeight;
  Rect part;
  bool outside = false;
};

TEST_F(LargeEmParts, CoverageDrawnInPartsIsTheWholeGlyphsCoverage) {
  const char* text = "g1";
  int width = 0, height = 0;
  ASSERT_NO_FATAL_FAILURE(pictureFor(text, width, height));
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::vector<std::uint16_t> whole(pixels);
  GridSink all(whole, width, height, {0, 0, width, height});
  ASSERT_TRUE(platform::drawTextCoverageAtSize(all, width, height, *font, kEm, kX64, kBaseline64, text, 2));
  ASSERT_FALSE(all.outside);
  std::size_t inked = 0;
  for (std::uint16_t v : whole) inked += v != 0;
  ASSERT_GT(inked, pixels / 8);

  struct Partition {
    const char* name;
    std::vector<Rect> parts;
  };
  const Partition partitions[] = {
      {"rows of 1", tiling(width, height, 0, 0, width, 1)},
      {"bands of 64 rows", tiling(width, height, 0, 0, width, 64)},
      {"bands of 97 rows from row -13", tiling(width, height, 0, -13, width, 97)},
      {"strips of 100 columns", tiling(width, height, 0, 0, 100, height)},
      {"tiles of 333 x 211 from (-50, -7)", tiling(width, height, -50, -7, 333, 211)},
  };
  for (const Partition& partition : partitions) {
    std::vector<std::uint16_t> grid(pixels);
    for (const Rect& r : partition.parts) {
      GridSink sink(grid, width, height, r);
      ASSERT_TRUE(platform::drawTextCoverageAtSize(sink, r.width, r.height, *font, kEm, kX64 - 64LL * r.x,
                                                   kBaseline64 - 64LL * r.y, text, 2))
          << partition.name;
      ASSERT_FALSE(sink.outside) << partition.name << " at " << r.x << ", " << r.y;
    }
    for (std::size_t i = 0; i < pixels; ++i)
      ASSERT_EQ(grid[i], whole[i]) << partition.name << ": pixel " << i % static_cast<std::size_t>(width) << ", "
                                   << i / static_cast<std::size_t>(width);
  }
}

TEST_F(LargeEmParts, ABitmapDrawnInPartsIsTheWholeDrawing) {
  int width = 0, height = 0;
  ASSERT_NO_FATAL_FAILURE(pictureFor("g", width, height));
  auto whole = Bitmap::create(width, height);
  ASSERT_TRUE(whole);
  ASSERT_TRUE(platform::drawTextAtSize(*whole, *font, kEm, kX64, kBaseline64, "g", 1, 0xFFFFFF));
  ASSERT_NE(inkOf(*whole).right, INT_MIN);
  for (const Rect& r : {Rect{0, 3000, width, 64}, Rect{0, height - 5, width, 5}, Rect{-3, 1790, width + 6, 40},
                        Rect{width / 2, 0, 256, height}, Rect{1200, 3300, 1, 1}}) {
    auto part = Bitmap::create(r.width, r.height);
    ASSERT_TRUE(part);
    ASSERT_TRUE(platform::drawTextAtSize(*part, *font, kEm, kX64 - 64LL * r.x, kBaseline64 - 64LL * r.y, "g", 1,
                                         0xFFFFFF));
    for (int y = 0; y < r.height; ++y)
      for (int x = 0; x < r.width; ++x) {
        const int wx = r.x + x, wy = r.y + y;
        const std::uint8_t blank[3] = {0, 0, 0};
        const std::uint8_t* want =
            wx >= 0 && wy >= 0 && wx < width && wy < height ? whole->row(wy) + 3 * wx : blank;
        ASSERT_EQ(std::memcmp(part->row(y) + 3 * x, want, 3), 0) << "part at " << r.x << ", " << r.y << ": pixel "
                                                                  << x << ", " << y;
      }
  }
}

// A part that cannot be had fails the drawing and leaves the target as it was; the font draws
// correctly afterwards.
TEST_F(LargeEmParts, APartThatCannotBeHadFailsTheDrawing) {
  int width = 0, height = 0;
  ASSERT_NO_FATAL_FAILURE(pictureFor("g", width, height));
  const Rect band{0, 3500, width, 64};
  auto want = Bitmap::create(band.width, band.height);
  ASSERT_TRUE(want);
  const auto draw = [&](Bitmap& target) {
    return platform::drawTextAtSize(target, *font, kEm, kX64, kBaseline64 - 64LL * band.y, "g", 1, 0xFFFFFF);
  };
  ASSERT_TRUE(draw(*want));
  ASSERT_NE(inkOf(*want).right, INT_MIN);
  auto scratch = Bitmap::create(band.width, band.height);
  ASSERT_TRUE(scratch);
  const std::uint64_t count = testsupport::countAllocations([&] { ASSERT_TRUE(draw(*scratch)); });
  ASSERT_GE(count, 1u);  // at least the part
  for (const testsupport::Injection& injection : testsupport::injectionsFor(count)) {
    auto target = Bitmap::create(band.width, band.height);
    ASSERT_TRUE(target);
    bool drawn = false;
    {
      testsupport::ArmedFailure armed(injection);
      drawn = draw(*target);
    }
    if (drawn) {
      for (int y = 0; y < band.height; ++y)
        ASSERT_EQ(std::memcmp(target->row(y), want->row(y), 3 * static_cast<std::size_t>(band.width)), 0)
            << injection.name();
    } else {
      EXPECT_EQ(inkOf(*target).right, INT_MIN) << injection.name();
    }
  }
  auto after = Bitmap::create(band.width, band.height);
  ASSERT_TRUE(after && draw(*after));
  for (int y = 0; y < band.height; ++y)
    ASSERT_EQ(std::memcmp(after->row(y), want->row(y), 3 * static_cast<std::size_t>(band.width)), 0);
}

}  // namespace
