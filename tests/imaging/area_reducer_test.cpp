// SPDX-License-Identifier: MIT
#include "imaging/area_reducer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/band.h"
#include "imaging/resampler.h"
#include "tests/support/reference_pattern.h"
#include "tests/support/reference_reduction.h"

using namespace imaging;

namespace {

// Seeded noise, so every run sees the same bytes.
platform::BitmapHandle noise(int width, int height, std::uint32_t seed) {
  platform::BitmapHandle bitmap = platform::Bitmap::create(width, height);
  std::uint32_t state = seed;
  for (int y = 0; y < height; ++y)
    for (int i = 0; i < 3 * width; ++i) {
      // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every platform.
      state = state * 1664525u + 1013904223u;
      // The top byte is taken because the low bits of such a generator repeat quickly: with an odd
      // factor and an odd increment the lowest bit merely alternates.
      bitmap->row(y)[i] = static_cast<std::uint8_t>(state >> 24);
    }
  return bitmap;
}

// Feeds `source` in bands whose heights cycle through `heights`; the reduced rows top-down.
std::vector<std::uint8_t> reduceInBands(const platform::Bitmap& source, int w, int h, const std::vector<int>& heights,
                                        int threads, std::string& fault) {
  AreaReducer reducer;
  if (!reducer.begin(static_cast<std::uint32_t>(source.width()), static_cast<std::uint32_t>(source.height()),
                     static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), threads)) {
    fault = "begin refused";
    return {};
  }
  std::size_t next = 0;
  for (int top = 0; top < source.height();) {
    // The last band is cut to the rows left: 29 rows with heights 2, 3, 5 reach row 25 after eight
    // bands, and the ninth has 4 rows instead of 5. Heights must be positive, or the loop would
    // not advance.
    const int rows = std::min(heights[next++ % heights.size()], source.height() - top);
    // Written while the band is reduced, as the file writer does.
    int meanwhileRuns = 0;
    auto meanwhile = [&] { ++meanwhileRuns; };
    if (!reducer.take(bandOf(source, top, rows), meanwhile)) fault = "band at " + std::to_string(top) + " refused";
    // The callback has to run exactly once per band, with one thread as with several. A fault does
    // not stop the loop, so a later one replaces the text of an earlier one.
    if (meanwhileRuns != 1) fault = "meanwhile ran " + std::to_string(meanwhileRuns) + " times";
    top += rows;
  }
  RgbRaster out;
  if (!reducer.finish(out)) {
    fault = "finish refused";
    return {};
  }
  std::vector<std::uint8_t> pixels;
  // Rows are copied without whatever the stride adds after 3 * width bytes, so the result is
  // packed like the reference and can be compared index by index.
  for (std::uint32_t y = 0; y < out.height; ++y)
    pixels.insert(pixels.end(), out.pixels + y * out.stride, out.pixels + y * out.stride + 3 * out.width);
  std::free(out.pixels);
  return pixels;
}

// An empty string means equal. Sizes are compared first, so the loop cannot read past the shorter
// vector. With w = 5, index 37 is pixel 12, reported as (2, 2) byte 1.
std::string firstDifference(const std::vector<std::uint8_t>& actual, const std::vector<std::uint8_t>& expected, int w) {
  if (actual.size() != expected.size()) return "size " + std::to_string(actual.size());
  for (std::size_t i = 0; i < actual.size(); ++i)
    if (actual[i] != expected[i])
      return "pixel (" + std::to_string(i / 3 % w) + ", " + std::to_string(i / 3 / w) + ") byte " +
             std::to_string(i % 3) + ": " + std::to_string(actual[i]) + ", expected " + std::to_string(expected[i]);
  return {};
}

// Bands of any height, cut anywhere (through a destination row, on its boundary, through a row
// that straddles two), and any number of threads give the reduction of the whole picture.
TEST(AreaReducer, AnyBandsAndThreadsGiveTheWholePicturesReduction) {
  struct Case { int sw, sh, w, h; };
  const Case cases[] = {
      {37, 29, 5, 4}, {256, 256, 37, 100}, {100, 60, 99, 59}, {3000, 41, 178, 13},  // wide: shared in stripes
      {2100, 300, 1000, 7}, {2048, 97, 8, 96}, {4100, 20, 178, 1},
      // Whole blocks, summed as integers: a master tile to one pixel and to 8 x 8, blocks with
      // runs of sixteen and a tail, wide ones in stripes, the largest block whose sums a float
      // holds (257 x 256) and one past it.
      {256, 256, 1, 1}, {256, 256, 8, 8}, {255, 17, 5, 17}, {4096, 32, 128, 2}, {257, 256, 1, 1}, {258, 256, 1, 1},
  };
  const std::vector<std::vector<int>> cuts = {{1}, {2, 3, 5}, {7}, {64}, {100000}};
  std::uint32_t seed = 3;
  for (const Case& c : cases) {
    const platform::BitmapHandle source = noise(c.sw, c.sh, seed++);
    const std::vector<std::uint8_t> expected = testsupport::referenceReduction(*source, c.w, c.h);
    for (const std::vector<int>& heights : cuts)
      for (int threads : {1, 2, 5}) {
        const std::string name = std::to_string(c.sw) + "x" + std::to_string(c.sh) + " -> " + std::to_string(c.w) +
                                 "x" + std::to_string(c.h) + ", bands of " + std::to_string(heights[0]) + "..., " +
                                 std::to_string(threads) + " threads";
        std::string fault;
        const std::vector<std::uint8_t> actual = reduceInBands(*source, c.w, c.h, heights, threads, fault);
        EXPECT_EQ(fault, "") << name;
        EXPECT_EQ(firstDifference(actual, expected, c.w), "") << name;
      }
  }
}

// Whole blocks of the brightest bytes, in rows long enough that their 16-bit partial sums are
// gathered before they could pass 65535 (257 runs of sixteen pixels, and more), stay white.
TEST(AreaReducer, LongRowsOfWholeBlocksSumWithoutOverflow) {
  for (const int width : {4112, 4128, 8240}) {
    const platform::BitmapHandle white = platform::Bitmap::create(width, 2);
    for (int y = 0; y < 2; ++y) std::memset(white->row(y), 0xFF, 3 * static_cast<std::size_t>(width));
    std::string fault;
    const std::vector<std::uint8_t> actual = reduceInBands(*white, 1, 1, {2}, 1, fault);
    EXPECT_EQ(fault, "") << width;
    EXPECT_EQ(actual, (std::vector<std::uint8_t>{255, 255, 255})) << width;
  }
}

// 16 bits are the same means rounded to 16 bits: each sample floor(mean * 257 + 0.5) where the
// byte is floor(mean + 0.5), both checked against the reference's means; the 16-bit values keep
// what the bytes round away.
TEST(AreaReducer, SixteenBitsAreTheSameMeansRoundedTo16Bits) {
  struct Case { int sw, sh, w, h; };
  const Case cases[] = {{7, 5, 3, 2}, {37, 29, 5, 4}, {256, 256, 37, 100}, {100, 60, 99, 59}, {3000, 41, 178, 13}};
  std::uint32_t seed = 11;
  for (const Case& c : cases) {
    const platform::BitmapHandle source = noise(c.sw, c.sh, seed++);
    const auto byteAt = [&](long long x, long long y, int k) { return source->row(static_cast<int>(y))[x * 3 + k]; };
    const std::vector<std::uint16_t> expected16 = testsupport::referenceReduction16(c.sw, c.sh, c.w, c.h, byteAt);
    const std::vector<std::uint8_t> expected8 = testsupport::referenceReduction(c.sw, c.sh, c.w, c.h, byteAt);
    for (int threads : {1, 3}) {
      const std::string name = std::to_string(c.sw) + "x" + std::to_string(c.sh) + " -> " + std::to_string(c.w) +
                               "x" + std::to_string(c.h) + ", " + std::to_string(threads) + " threads";
      // Two reducers get identical bands, one finished into each raster type, so their samples can
      // be compared one to one.
      AreaReducer wide, narrow;
      ASSERT_TRUE(wide.begin(c.sw, c.sh, c.w, c.h, threads)) << name;
      ASSERT_TRUE(narrow.begin(c.sw, c.sh, c.w, c.h, threads)) << name;
      for (int top = 0; top < c.sh; top += 3) {
        ASSERT_TRUE(wide.take(bandOf(*source, top, std::min(3, c.sh - top)))) << name;
        ASSERT_TRUE(narrow.take(bandOf(*source, top, std::min(3, c.sh - top)))) << name;
      }
      WideRaster out16;
      RgbRaster out8;
      ASSERT_TRUE(wide.finish(out16)) << name;
      ASSERT_TRUE(narrow.finish(out8)) << name;
      ASSERT_EQ(out16.width, static_cast<std::uint32_t>(c.w)) << name;
      ASSERT_EQ(out16.height, static_cast<std::uint32_t>(c.h)) << name;
      int finer = 0;  // samples whose 16-bit value is not the byte's 257 * b
      std::string fault;
      for (std::size_t i = 0; i < expected16.size() && fault.empty(); ++i) {
        const std::size_t x = i / 3 % c.w, y = i / 3 / c.w, k = i % 3;
        const std::uint16_t v16 = out16.samples[i];
        // The bytes are addressed through the stride, whereas the 16-bit samples are read as one
        // packed run by i.
        const std::uint8_t v8 = out8.pixels[y * out8.stride + 3 * x + k];
        if (v16 != expected16[i] || v8 != expected8[i])
          fault = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") sample " + std::to_string(k) + ": " +
                  std::to_string(v16) + " and " + std::to_string(v8) + ", expected " + std::to_string(expected16[i]) +
                  " and " + std::to_string(expected8[i]);
        // A byte lies at most half a step from its mean, which is 128.5 on the 16-bit scale. A
        // mean of 0.5 gives 129 and byte 1, and 257 - 129 = 128 is still allowed.
        if (std::abs(static_cast<int>(v16) - 257 * static_cast<int>(v8)) > 128)
          fault = "16-bit value " + std::to_string(v16) + " is not near the byte " + std::to_string(v8);
        finer += v16 != 257 * v8;
      }
      EXPECT_EQ(fault, "") << name;
      EXPECT_GT(finer, 0) << name << ": noise averages that fall between bytes";
      std::free(out16.samples);
      std::free(out8.pixels);
    }
  }
}

// The rounding at the end: a byte's own value is 257 times it, halves round up, and the top of
// the scale stays inside 16 bits.
TEST(RoundMean, RoundsTheMeanToEachScale) {
  struct Case { double mean; int byte, sample; };
  // For 254.5 the sample is floor(65406.5 + 0.5) = 65407. A mean slightly over the top, 255.00001,
  // comes to about 65535.503 after the half is added and still gives 65535.
  const Case cases[] = {
      {0.0, 0, 0}, {255.0, 255, 65535}, {17.0, 17, 4369}, {0.5, 1, 129}, {0.499, 0, 128}, {254.5, 255, 65407},
      {1.0 / 257.0, 0, 1}, {0.49 / 257.0, 0, 0}, {255.00001, 255, 65535},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(roundMeanTo8(c.mean), c.byte) << c.mean;
    EXPECT_EQ(roundMeanTo16(c.mean), c.sample) << c.mean;
  }
}

// Bands must follow one another without gap or overlap. A refused band leaves the reducer usable:
// after the one at row 5 is turned down, the one at row 0 is still accepted.
TEST(AreaReducer, RefusesBandsOutOfOrderAndAnUnfinishedPicture) {
  const platform::BitmapHandle source = noise(40, 30, 1);
  AreaReducer reducer;
  ASSERT_TRUE(reducer.begin(40, 30, 7, 5));
  EXPECT_FALSE(reducer.take(bandOf(*source, 5, 5))) << "a band that skips rows";
  EXPECT_TRUE(reducer.take(bandOf(*source, 0, 10)));
  EXPECT_FALSE(reducer.take(bandOf(*source, 0, 10))) << "a band taken twice";
  RgbRaster out;
  EXPECT_FALSE(reducer.finish(out)) << "rows 10 to 29 are missing";
  // A failed finish leaves the raster without a buffer, so there is nothing to free.
  EXPECT_EQ(out.pixels, nullptr);

  struct Size { std::uint32_t w, h; };
  // The source is 40 x 30: a target wider or taller than it is refused, as is one with a zero
  // side.
  for (const Size s : {Size{41, 5}, Size{7, 31}, Size{0, 5}, Size{7, 0}, Size{65536, 5}}) {
    AreaReducer r;
    EXPECT_FALSE(r.begin(40, 30, s.w, s.h)) << s.w << " x " << s.h;
    // After a refused begin the reducer takes no band either.
    EXPECT_FALSE(r.take(bandOf(*source))) << s.w << " x " << s.h;
  }
}

TEST(ResampleBitmap, SharedAmongThreadsGivesTheSameBytes) {
  const platform::BitmapHandle source = noise(5000, 70, 9);
  // The single-threaded result is the yardstick here, not the reference reduction.
  const platform::BitmapHandle one = resampleBitmap(source.get(), 178, 3, 1);
  ASSERT_TRUE(one);
  for (int threads : {2, 3, 8}) {
    const platform::BitmapHandle many = resampleBitmap(source.get(), 178, 3, threads);
    ASSERT_TRUE(many);
    // The comparison spans the full stride, so any padding after the 3 * 178 = 534 pixel bytes
    // must match as well.
    for (int y = 0; y < 3; ++y)
      EXPECT_EQ(std::memcmp(many->row(y), one->row(y), one->stride()), 0) << threads << " threads, row " << y;
  }
}

}  // namespace
