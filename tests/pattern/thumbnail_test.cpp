// SPDX-License-Identifier: MIT
#include "pattern/thumbnail.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "imaging/resampler.h"
#include "platform/draw.h"
#include "tests/support/allocation_sweep.h"

using namespace platform;
using namespace imaging;
using namespace pattern;

namespace {

// The sizes fit a box of 178 x 144, and fractions are cut off: 512 x 512 has the exact scale 144 /
// 512 = 0.28125 and reaches 144, while 1000 x 1000 ends at 143. The flat 999 x 1 comes to height
// 0, the case for which makeThumbnail below gives nothing.
TEST(ThumbnailSize, FitsTheBoxWithTheFloatRoundedVerticalScale) {
  struct Case { int w, h, tw, th; };
  const Case cases[] = {
      {512, 512, 144, 144}, {1000, 1000, 143, 143}, {600, 600, 143, 143}, {200, 200, 144, 144},
      {199, 199, 143, 143}, {1000, 900, 159, 143},  {1024, 768, 178, 133}, {640, 480, 178, 133},
      {356, 288, 178, 144}, {178, 500, 51, 143},    {178, 144, 178, 144}, {100, 100, 144, 144},
      {1, 1, 144, 144},     {999, 1, 178, 0},
  };
  for (const Case& c : cases) {
    const BitmapSize size = thumbnailSize(c.w, c.h);
    EXPECT_EQ(size.width, c.tw) << c.w << " x " << c.h;
    EXPECT_EQ(size.height, c.th) << c.w << " x " << c.h;
  }
}

// Two halves, red above blue. The lower one takes h - h / 2 rows, so an odd height leaves no row
// unpainted.
BitmapHandle quartered(int w, int h) {
  BitmapHandle image = createBlankBitmap(w, h);
  platform::fillRect(*image, {0, 0, w, h / 2}, rgb(255, 0, 0));
  platform::fillRect(*image, {0, h / 2, w, h - h / 2}, rgb(0, 0, 255));
  return image;
}

TEST(MakeThumbnail, ReducesBySamplingAverageAndEnlargesByStretching) {
  const auto large = quartered(512, 300);
  const auto reduced = makeThumbnail(*large);
  ASSERT_TRUE(reduced);
  // The width decides here: 300 * 178 / 512 = 104.3, cut to 104.
  const auto expected = resampleBitmap(large.get(), 178, 104);
  ASSERT_TRUE(expected);
  ASSERT_EQ(reduced->width(), 178);
  ASSERT_EQ(reduced->height(), 104);
  // Only the 534 pixel bytes of a row are compared, not its padding.
  for (int y = 0; y < 104; ++y)
    ASSERT_EQ(std::memcmp(reduced->row(y), expected->row(y), 178 * 3), 0) << "row " << y;

  const auto small = quartered(100, 100);
  const auto enlarged = makeThumbnail(*small);
  ASSERT_TRUE(enlarged);
  EXPECT_EQ(enlarged->width(), 144);
  EXPECT_EQ(enlarged->height(), 144);
  // A row holds blue, green, red, so index 2 is red and index 0 is blue.
  EXPECT_EQ(enlarged->row(0)[2], 255);    // red on top
  EXPECT_EQ(enlarged->row(143)[0], 255);  // blue below

  EXPECT_FALSE(makeThumbnail(*createBlankBitmap(999, 1)));
}

// Reduced or stretched, a thumbnail whose memory cannot be had is no thumbnail.
TEST(MakeThumbnail, AnAllocationThatFailsGivesNoThumbnail) {
  // The first size takes the reducing path, the second the enlarging one.
  for (const auto& [w, h] : {std::pair{512, 300}, std::pair{100, 100}}) {
    const auto image = quartered(w, h);
    const std::uint64_t count = testsupport::countAllocations([&] { ASSERT_TRUE(makeThumbnail(*image)); });
    // The resulting bitmap alone needs two allocations, its pixels and its record.
    EXPECT_GE(count, 2u) << w << " x " << h;
    for (const testsupport::Injection& injection : testsupport::injectionsFor(count)) {
      testsupport::ArmedFailure armed(injection);
      EXPECT_FALSE(makeThumbnail(*image)) << w << " x " << h << ", " << injection.name();
    }
  }
}

TEST(MakeThumbnail, ReducesImagesWiderThanSixteenBitSizes) {
  // A row takes 22000 * 3 = 66000 bytes, more than 16 bits can count. The height is 1000 * 178 /
  // 22000 = 8.09, cut to 8, so the colours meet between rows 3 and 4.
  const auto wide = quartered(22000, 1000);  // red above blue, split on a thumbnail row boundary
  const auto thumbnail = makeThumbnail(*wide);
  ASSERT_TRUE(thumbnail);
  ASSERT_EQ(thumbnail->width(), 178);
  ASSERT_EQ(thumbnail->height(), 8);
  for (int x = 0; x < 178; ++x) {
    const std::uint8_t* top = thumbnail->row(0) + 3 * x;
    const std::uint8_t* bottom = thumbnail->row(7) + 3 * x;
    // Put together this way red is the high byte, the reverse of a COLORREF.
    EXPECT_EQ(top[0] | top[1] << 8 | top[2] << 16, 0xFF0000) << "x " << x;
    EXPECT_EQ(bottom[0] | bottom[1] << 8 | bottom[2] << 16, 0xFF) << "x " << x;
  }
}

}  // namespace
