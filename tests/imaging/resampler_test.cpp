// SPDX-License-Identifier: MIT
#include "imaging/resampler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/allocation_sweep.h"
#include "tests/support/bitmap_difference.h"
#include "tests/support/pixels.h"
#include "tests/support/reference_reduction.h"

using namespace platform;
using namespace imaging;

namespace {

using testsupport::bitmapOf;
using testsupport::paddingIsZero;
using testsupport::pixelsOf;

// Top-down rows of 3 * width bytes, blue-green-red, no padding.
struct Picture {
  // Both sides are in pixels; bytes must hold exactly 3 * width * height values, which the helpers
  // below rely on without checking.
  int width = 0;
  int height = 0;
  // Pixel (x, y) starts at 3 * (y * width + x), with blue at that index, green next and red after
  // it.
  std::vector<std::uint8_t> bytes;
};

// Copies 3 * width bytes from each row and leaves the padding behind, so comparing two pictures
// says nothing about padding; tests that care check it separately.
Picture pictureOf(const Bitmap& bitmap) {
  Picture picture{bitmap.width(), bitmap.height(), {}};
  for (int y = 0; y < bitmap.height(); ++y)
    picture.bytes.insert(picture.bytes.end(), bitmap.row(y), bitmap.row(y) + 3 * bitmap.width());
  return picture;
}

// The reverse of pictureOf. It hands back an empty handle when the bitmap cannot be made, so
// callers check it before use.
BitmapHandle bitmapFrom(const Picture& picture) {
  BitmapHandle bitmap = platform::Bitmap::create(picture.width, picture.height);
  if (!bitmap) return bitmap;
  // Widened before multiplying, so the row offsets below are computed in std::size_t too.
  const std::size_t span = 3 * static_cast<std::size_t>(picture.width);
  for (int y = 0; y < picture.height; ++y)
    std::copy_n(picture.bytes.begin() + static_cast<std::ptrdiff_t>(y * span), span, bitmap->row(y));
  return bitmap;
}

// Seeded, so every run sees the same bytes.
Picture noisePicture(int width, int height, std::uint32_t seed) {
  Picture picture{width, height, std::vector<std::uint8_t>(3 * static_cast<std::size_t>(width) * height)};
  std::uint32_t state = seed;
  for (std::uint8_t& b : picture.bytes) {
    // A linear congruential step; the unsigned arithmetic wraps modulo 2 to the 32nd by
    // definition, so the sequence is the same on every platform.
    state = state * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a generator repeat after short periods.
    b = static_cast<std::uint8_t>(state >> 24);
  }
  return picture;
}

// Gives the expected picture from the separate reference code, reading the source through byteAt.
// The sides go in as given, with no cut to 16 bits, so callers keep them below 65536.
Picture referenceResample(const Picture& source, int width, int height) {
  // With long long coordinates the index is worked out in 64 bits before it is narrowed to
  // std::size_t.
  const auto byteAt = [&](long long x, long long y, int k) {
    return source.bytes[static_cast<std::size_t>((y * source.width + x) * 3 + k)];
  };
  return Picture{width, height, testsupport::referenceReduction(source.width, source.height, width, height, byteAt)};
}

// Empty when equal; else where the first difference lies.
std::string firstDifference(const Picture& actual, const Picture& expected) {
  const BitmapHandle a = bitmapFrom(actual);
  const BitmapHandle e = bitmapFrom(expected);
  // A text and not an empty string, since the callers take an empty string to mean equal; a lack
  // of memory must not pass as a match.
  if (!a || !e) return "no bitmap to compare in";
  return testsupport::firstDifference(*a, *e);
}

// Labels a failing case, source size first.
std::string sizes(int sw, int sh, int w, int h) {
  return std::to_string(sw) + "x" + std::to_string(sh) + " -> " + std::to_string(w) + "x" + std::to_string(h);
}

constexpr COLORREF K = rgb(0, 0, 0);
constexpr COLORREF Wh = rgb(255, 255, 255);
// With blue alone varying, an expected mean can be worked out from a single channel.
constexpr COLORREF blue(std::uint8_t b) { return rgb(0, 0, b); }
constexpr COLORREF grey(std::uint8_t v) { return rgb(v, v, v); }

TEST(ResampleBitmap, SmallPicturesGiveExactMeans) {
  // Each result pixel is the mean of the source area it covers, with source pixels on an edge
  // counted by the share inside, and is rounded to the nearest value.
  struct Case {
    const char* name;
    int sw, sh;
    std::vector<COLORREF> source;
    int w, h;
    std::vector<COLORREF> expected;
  };
  // From 3 to 2 pixels each result covers 1.5: black plus half of white is 127.5, over 1.5 gives
  // 85. From 4 to 3 the middle one covers two thirds of a 0 and two thirds of a 255, so 170 over
  // 4/3 is 127.5, rounded to 128. In the 3 x 3 case a quarter of white, 63.75, is spread over 2.25
  // pixels, giving 28.33 and so 28.
  const Case cases[] = {
      {"mean 10.5 rounds up", 2, 2, {blue(10), blue(11),
                                     blue(10), blue(11)}, 1, 1, {blue(11)}},
      {"mean 10.25 rounds down", 2, 2, {blue(10), blue(10),
                                        blue(10), blue(11)}, 1, 1, {blue(10)}},
      {"white pixel split in halves", 3, 1, {K, Wh, K}, 2, 1, {grey(85), grey(85)}},
      {"two straddling pixels", 4, 1, {blue(0), blue(0), blue(255), blue(255)}, 3, 1,
       {blue(0), blue(128), blue(255)}},
      {"same split down a column", 1, 4, {blue(0), blue(0), blue(255), blue(255)}, 1, 3,
       {blue(0), blue(128), blue(255)}},
      {"centre shared by four corners", 3, 3, {K, K,  K,
                                               K, Wh, K,
                                               K, K,  K}, 2, 2, {grey(28), grey(28),
                                                                 grey(28), grey(28)}},
      {"channels stay apart", 2, 1, {rgb(200, 0, 0), rgb(0, 100, 0)}, 1, 1, {rgb(100, 50, 0)}},
      {"width taken to 16 bits", 4, 1, {blue(0), blue(0), blue(255), blue(255)}, 65536 + 3, 1,
       {blue(0), blue(128), blue(255)}},
  };
  for (const Case& c : cases) {
    BitmapHandle source = bitmapOf(c.sw, c.sh, c.source);
    ASSERT_TRUE(source) << c.name;
    // The width of 65539 goes in uncut; resampleBitmap itself takes it down to 3, unlike
    // createBitmap, whose parameters are already 16 bits.
    BitmapHandle result = resampleBitmap(source.get(), c.w, c.h);
    ASSERT_TRUE(result) << c.name;
    EXPECT_EQ(pixelsOf(*result), c.expected) << c.name;
    EXPECT_TRUE(paddingIsZero(*result)) << c.name;
    EXPECT_EQ(pixelsOf(*source), c.source) << c.name << ": the source changed";
  }
}

TEST(ResampleBitmap, SameSizeIsAnExactCopy) {
  // Odd widths such as 7 and 13 give padded rows, so the copy has to step by stride and not by 3 *
  // width.
  for (const Picture& source : {noisePicture(7, 5, 1), noisePicture(1, 1, 2), noisePicture(13, 2, 3)}) {
    BitmapHandle bitmap = bitmapFrom(source);
    ASSERT_TRUE(bitmap);
    BitmapHandle copy = resampleBitmap(bitmap.get(), source.width, source.height);
    ASSERT_TRUE(copy);
    EXPECT_EQ(firstDifference(pictureOf(*copy), source), "") << sizes(source.width, source.height, source.width, source.height);
  }
}

// A mean of equal values is that value, so weights that do not add up to the covered area would
// shift the colour. At 37 a side each result pixel covers about 6.92 source pixels each way, so
// most of the weights at the edges are fractions.
TEST(ResampleBitmap, OneColourStaysThatColourAtEverySize) {
  const COLORREF color = rgb(0x12, 0x34, 0x56);
  BitmapHandle tile = createColorChip(color, 256, 256);
  ASSERT_TRUE(tile);
  struct Size { int w, h; };
  for (const Size s : {Size{1, 1}, Size{3, 3}, Size{37, 37}, Size{100, 7}, Size{255, 255}, Size{256, 256}}) {
    BitmapHandle result = resampleBitmap(tile.get(), s.w, s.h);
    ASSERT_TRUE(result) << sizes(256, 256, s.w, s.h);
    // One side is widened first, so the number of expected pixels is multiplied in std::size_t.
    EXPECT_EQ(pixelsOf(*result), std::vector<COLORREF>(static_cast<std::size_t>(s.w) * s.h, color))
        << sizes(256, 256, s.w, s.h);
  }
}

TEST(ResampleBitmap, NoResultForZeroSizeOrNullSource) {
  BitmapHandle source = createColorChip(Wh, 4, 4);
  ASSERT_TRUE(source);
  EXPECT_FALSE(resampleBitmap(source.get(), 0, 2));
  EXPECT_FALSE(resampleBitmap(source.get(), 2, 0));
  // Only the low 16 bits count, and those of 65536 are zero, so this is refused like a width of 0.
  EXPECT_FALSE(resampleBitmap(source.get(), 65536, 2));
  EXPECT_FALSE(resampleBitmap(nullptr, 2, 2));
}

// Enlarging is no reduction: a bitmap would hold no picture of the source, so none comes back.
TEST(ResampleBitmap, EnlargingGivesNoBitmap) {
  BitmapHandle source = createColorChip(Wh, 3, 3);
  ASSERT_TRUE(source);
  // One side larger than the source is enough to refuse: 4 x 2 only widens and 2 x 4 only
  // heightens.
  struct Size { int w, h; };
  for (const Size s : {Size{4, 2}, Size{2, 4}, Size{6, 6}})
    EXPECT_FALSE(resampleBitmap(source.get(), s.w, s.h)) << sizes(3, 3, s.w, s.h);
}

TEST(ResampleBitmap, MatchesPlainReferenceOverManySizes) {
  // Each width is paired with each height, so the first grid alone checks 7 * 5 = 35 sizes.
  struct Grid { int sw, sh; std::vector<int> widths, heights; };
  // Counts from 1 up to and including n. With n the source side, the pairs also cover a reduction
  // along one axis while the other keeps its size.
  auto upTo = [](int n) {
    std::vector<int> all;
    for (int i = 1; i <= n; ++i) all.push_back(i);
    return all;
  };
  const Grid grids[] = {
      {7, 5, upTo(7), upTo(5)},
      {5, 7, upTo(5), upTo(7)},
      {13, 11, upTo(13), upTo(11)},
      {9, 1, upTo(9), {1}},
      {1, 9, {1}, upTo(9)},
      {16, 16, upTo(16), {1, 3, 5, 15, 16}},
      {256, 256, {1, 3, 37, 100, 128, 200, 255}, {1, 7, 37, 100, 173, 255}},
      {255, 255, {37, 128, 254}, {37, 254}},
      {100, 60, {33, 37, 99}, {20, 23, 59}},
      // Rows of many cells: whole groups of cells added side by side, and the rest one by one.
      {1000, 9, {8, 9, 17, 144, 178, 500, 999, 1000}, {1, 4, 9}},
  };
  // Raised for each grid, so the grids get different noise while a repeated run gets the same.
  std::uint32_t seed = 11;
  for (const Grid& grid : grids) {
    const Picture source = noisePicture(grid.sw, grid.sh, seed++);
    BitmapHandle bitmap = bitmapFrom(source);
    ASSERT_TRUE(bitmap);
    for (int w : grid.widths)
      for (int h : grid.heights) {
        BitmapHandle result = resampleBitmap(bitmap.get(), w, h);
        ASSERT_TRUE(result) << sizes(grid.sw, grid.sh, w, h);
        // The match has to be exact, byte for byte. Noise makes neighbouring pixels differ, so a
        // wrong weight or a cell shifted by one is likely to show, which a flat colour would hide.
        EXPECT_EQ(firstDifference(pictureOf(*result), referenceResample(source, w, h)), "")
            << sizes(grid.sw, grid.sh, w, h);
      }
  }
}

TEST(ResampleBitmap, SourcesBeyond16BitRasterLimits) {
  // The sources pass common 16-bit bounds: a row of 22000 pixels takes 66000 bytes, above 65535;
  // 33000 rows exceed the signed 32767; and 70000 exceeds the unsigned range as a plain pixel
  // count.
  struct Case { int sw, sh, w, h; };
  const COLORREF color = rgb(0x21, 0x43, 0x65);
  // A flat colour needs no reference: a sum that overflowed or a row read from the wrong place
  // would tend to change it.
  for (const Case c : {Case{22000, 3, 37, 2}, Case{22000, 3, 1, 1}, Case{3, 33000, 2, 41}}) {
    BitmapHandle source = createColorChip(color, c.sw, c.sh);
    ASSERT_TRUE(source);
    BitmapHandle result = resampleBitmap(source.get(), c.w, c.h);
    ASSERT_TRUE(result) << sizes(c.sw, c.sh, c.w, c.h);
    EXPECT_EQ(pixelsOf(*result), std::vector<COLORREF>(static_cast<std::size_t>(c.w) * c.h, color))
        << sizes(c.sw, c.sh, c.w, c.h);
  }
  // 65535 is the largest width that survives the cut to 16 bits. 22000 to 21999 is nearly one to
  // one, so each result pixel covers barely more than one source pixel and the shares at the edges
  // are at their finest.
  for (const Case c : {Case{22000, 2, 123, 1}, Case{22000, 2, 21999, 2}, Case{2, 33000, 1, 77},
                       Case{70000, 5, 178, 3}, Case{70000, 3, 65535, 2}, Case{40, 70000, 17, 144}}) {
    const Picture source = noisePicture(c.sw, c.sh, 99);
    BitmapHandle bitmap = bitmapFrom(source);
    ASSERT_TRUE(bitmap);
    BitmapHandle result = resampleBitmap(bitmap.get(), c.w, c.h);
    ASSERT_TRUE(result) << sizes(c.sw, c.sh, c.w, c.h);
    EXPECT_EQ(firstDifference(pictureOf(*result), referenceResample(source, c.w, c.h)), "")
        << sizes(c.sw, c.sh, c.w, c.h);
  }
}

// Every allocation of a reduction (the result, the destination raster, the accumulator, the
// column plan, the converted row) is needed: when any one of them fails there is no bitmap,
// never one with black or uncleared pixels.
TEST(ResampleBitmap, AnyAllocationThatFailsGivesNoBitmap) {
  // The second size equals its source: a plain copy has to meet the same demand as a real
  // reduction.
  struct Case { int sw, sh, w, h; };
  for (const Case c : {Case{256, 256, 37, 37}, Case{256, 256, 256, 256}, Case{1000, 9, 178, 3}}) {
    const Picture source = noisePicture(c.sw, c.sh, 3);
    BitmapHandle bitmap = bitmapFrom(source);
    ASSERT_TRUE(bitmap);
    // A first run with nothing armed gives the number of allocations and proves that the size
    // works, so a refusal below comes from the injected failure.
    const std::uint64_t count = testsupport::countAllocations(
        [&] { ASSERT_TRUE(resampleBitmap(bitmap.get(), c.w, c.h)) << sizes(c.sw, c.sh, c.w, c.h); });
    // A lower bound, not an exact count: the injections below cover whatever number was measured,
    // and fewer than the five blocks named above would mean that the count missed some.
    EXPECT_GE(count, 5u) << sizes(c.sw, c.sh, c.w, c.h);
    for (const testsupport::Injection& injection : testsupport::injectionsFor(count)) {
      // Lives for one pass of the loop, so the next injection starts from a clean count.
      testsupport::ArmedFailure armed(injection);
      EXPECT_FALSE(resampleBitmap(bitmap.get(), c.w, c.h)) << sizes(c.sw, c.sh, c.w, c.h) << ", " << injection.name();
    }
  }
}

// The raster operations report what they could not do.
TEST(Raster, ReadWriteAndReduceReportFailure) {
  const Picture picture = noisePicture(6, 5, 7);
  BitmapHandle bitmap = bitmapFrom(picture);
  ASSERT_TRUE(bitmap);
  // A raster does not release its pixels by itself; the test hands them to std::free at the end.
  RgbRaster source;
  {
    testsupport::ArmedFailure armed({1, platform::FailureSpan::kOne});
    EXPECT_EQ(readRaster(*bitmap, source), 0);
    // A failed read leaves the pointer null, so there is nothing to free and the same raster can
    // be filled by the next call.
    EXPECT_EQ(source.pixels, nullptr);
  }
  ASSERT_EQ(readRaster(*bitmap, source), 1);
  ASSERT_NE(source.pixels, nullptr);

  // The measured run frees its result itself, because areaResample passes ownership of
  // destination.pixels to the caller.
  const std::uint64_t count = testsupport::countAllocations([&] {
    RgbRaster destination;
    EXPECT_EQ(areaResample(source, destination, 4, 3), 1);
    EXPECT_NE(destination.pixels, nullptr);
    std::free(destination.pixels);
  });
  for (const testsupport::Injection& injection : testsupport::injectionsFor(count)) {
    testsupport::ArmedFailure armed(injection);
    RgbRaster destination;
    EXPECT_EQ(areaResample(source, destination, 4, 3), 0) << injection.name();
    // On failure the pointer must stay null: a caller that sees 0 frees nothing, so a block left
    // here would be lost.
    EXPECT_EQ(destination.pixels, nullptr) << injection.name();
  }

  // White throughout, so a write from the empty raster would show among the 6 * 5 = 30 pixels, and
  // so would a row missed by the real write after it.
  BitmapHandle copy = createColorChip(Wh, 6, 5);
  ASSERT_TRUE(copy);
  const RgbRaster empty;
  EXPECT_EQ(writeRaster(empty, *copy), 0);
  EXPECT_EQ(pixelsOf(*copy), std::vector<COLORREF>(30, Wh)) << "an empty raster writes nothing";
  EXPECT_EQ(writeRaster(source, *copy), 1);
  EXPECT_EQ(firstDifference(pictureOf(*copy), picture), "");
  // Freed last, since the reductions and the write above all read from it.
  std::free(source.pixels);
}

TEST(Raster, ReadAndWriteKeepPictureRowsTopDown) {
  const Picture picture = noisePicture(6, 5, 7);
  BitmapHandle bitmap = bitmapFrom(picture);
  ASSERT_TRUE(bitmap);
  RgbRaster raster;
  ASSERT_EQ(readRaster(*bitmap, raster), 1);
  ASSERT_NE(raster.pixels, nullptr);
  EXPECT_EQ(raster.width, 6u);
  EXPECT_EQ(raster.height, 5u);
  // Six pixels take 18 bytes, padded to 20. The raster keeps that padding while Picture has none,
  // hence the steps of 20 and 18 in the loop below.
  EXPECT_EQ(raster.stride, 20u);
  for (int y = 0; y < 5; ++y)
    EXPECT_EQ(std::vector<std::uint8_t>(raster.pixels + 20 * y, raster.pixels + 20 * y + 18),
              std::vector<std::uint8_t>(picture.bytes.begin() + 18 * y, picture.bytes.begin() + 18 * (y + 1)))
        << "raster row " << y;

  BitmapHandle copy = createBlankBitmap(6, 5);
  ASSERT_TRUE(copy);
  // Bytes 18 and 19 are the filler of the first row. writeRaster has to copy 18 bytes per row and
  // not the whole stride, or 0xAA would end up in the bitmap's own padding.
  std::fill_n(raster.pixels + 18, 2, 0xAA);  // padding that must not reach the bitmap
  EXPECT_EQ(writeRaster(raster, *copy), 1);
  // The bitmap holds its own copy by now, so the raster can go before the comparison.
  std::free(raster.pixels);
  EXPECT_EQ(firstDifference(pictureOf(*copy), picture), "");
  EXPECT_TRUE(paddingIsZero(*copy));
}

TEST(AreaResample, OutsideTheReducingRangeWritesNothing) {
  const Picture picture = noisePicture(3, 3, 5);
  BitmapHandle bitmap = bitmapFrom(picture);
  ASSERT_TRUE(bitmap);
  RgbRaster source;
  ASSERT_EQ(readRaster(*bitmap, source), 1);
  ASSERT_NE(source.pixels, nullptr);
  // The source is 3 x 3, so 4 x 2 and 2 x 4 each go past it on one side only; either is enough to
  // be refused.
  struct Case { const char* name; std::uint32_t w, h; };
  for (const Case c : {Case{"wider", 4, 2}, Case{"taller", 2, 4}, Case{"zero width", 0, 2},
                       Case{"zero height", 2, 0}, Case{"width 65536 acts as 0", 65536, 2}}) {
    // A fresh raster for each case, so a null pointer afterwards shows that this call allocated
    // nothing that was left behind.
    RgbRaster destination;
    EXPECT_EQ(areaResample(source, destination, c.w, c.h), 0) << c.name;
    EXPECT_EQ(destination.pixels, nullptr) << c.name;
  }
  // A default raster has no pixels, and even a target of 1 x 1 gives no result from it.
  RgbRaster empty;
  RgbRaster destination;
  EXPECT_EQ(areaResample(empty, destination, 1, 1), 0) << "source without pixels";
  EXPECT_EQ(destination.pixels, nullptr) << "source without pixels";
  // The first source row, 3 pixels * 3 bytes, still equals the picture, so the refused calls did
  // not write there.
  EXPECT_EQ(std::vector<std::uint8_t>(source.pixels, source.pixels + 9),
            std::vector<std::uint8_t>(picture.bytes.begin(), picture.bytes.begin() + 9));
  std::free(source.pixels);
}

}  // namespace
