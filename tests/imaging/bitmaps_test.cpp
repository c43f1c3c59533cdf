// SPDX-License-Identifier: MIT
#include "imaging/bitmaps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/allocation_sweep.h"
#include "tests/support/pixels.h"

using namespace platform;
using namespace imaging;

namespace {

using testsupport::bitmapOf;
using testsupport::paddingIsZero;
using testsupport::pixelsOf;

// Checks how 24-bit bitmaps are made, measured, stretched and flipped. The creation tests read raw
// rows and strides, because a picture row is 3 bytes per pixel rounded up to a multiple of 4 and
// the filler bytes must be zero as well. The stretch tests build small source and target bitmaps,
// call the copy and compare the target's pixels, including after a call that had to fail.
// allBytesZero walks the whole of byteSize(), so it sees the padding that a comparison of pixels
// alone would miss.
bool allBytesZero(const Bitmap& bitmap) {
  for (std::size_t i = 0; i < bitmap.byteSize(); ++i)
    if (bitmap.bits()[i] != 0) return false;
  return true;
}

TEST(CreateBlankBitmap, EveryByteZeroIncludingPadding) {
  // The strides follow from 3 * width rounded up to 4: width 2 gives 6, then 8; width 5 gives 15,
  // then 16; width 49 gives 147, then 148.
  struct Case { int width, height; std::size_t stride; };
  for (const Case& c : {Case{1, 1, 4}, Case{2, 3, 8}, Case{5, 7, 16}, Case{49, 13, 148}}) {
    BitmapHandle bitmap = createBlankBitmap(c.width, c.height);
    ASSERT_TRUE(bitmap) << c.width << "x" << c.height;
    EXPECT_EQ(bitmap->width(), c.width);
    EXPECT_EQ(bitmap->height(), c.height);
    EXPECT_EQ(bitmap->stride(), c.stride) << c.width << "x" << c.height;
    EXPECT_TRUE(allBytesZero(*bitmap)) << c.width << "x" << c.height;
  }
  // A side of zero or below yields an empty handle instead of a bitmap without pixels.
  EXPECT_FALSE(createBlankBitmap(0, 5));
  EXPECT_FALSE(createBlankBitmap(5, -1));
}

TEST(CreateColorChip, EveryPixelExactlyTheColourAndPaddingZero) {
  // Three different channel values, so that a swap of red and blue shows in the byte checks below.
  const COLORREF color = rgb(0x12, 0x34, 0x56);
  BitmapHandle chip = createColorChip(color, 49, 13);
  ASSERT_TRUE(chip);
  ASSERT_EQ(chip->width(), 49);
  ASSERT_EQ(chip->height(), 13);
  for (int y = 0; y < 13; ++y) {
    const std::uint8_t* row = chip->row(y);
    for (int x = 0; x < 49; ++x) {
      ASSERT_EQ(row[3 * x], 0x56) << x << "," << y;  // blue first in memory
      ASSERT_EQ(row[3 * x + 1], 0x34) << x << "," << y;
      ASSERT_EQ(row[3 * x + 2], 0x12) << x << "," << y;
    }
  }
  // At 49 pixels a row holds 147 colour bytes and one filler byte, which the colour fill must not
  // touch.
  EXPECT_TRUE(paddingIsZero(*chip));
  EXPECT_FALSE(createColorChip(color, 0, 13));
}

TEST(CreateBitmap, OnlyTheLow16BitsOfEachSideCount) {
  // The expected sides are the given ones modulo 65536: 65546 becomes 10, while 65536 becomes 0
  // and is refused like a plain zero.
  struct Case { int width, height; bool made; int expectWidth, expectHeight; };
  const Case cases[] = {
      {65536 + 10, 20, true, 10, 20},
      {10, 65536 + 20, true, 10, 20},
      {65536, 20, false, 0, 0},
      {20, 65536, false, 0, 0},
      {0, 5, false, 0, 0},
      {1, 1, true, 1, 1},
  };
  for (const Case& c : cases) {
    // The casts cut the sides down before the call, so createBitmap receives 10 for 65546.
    BitmapHandle bitmap = createBitmap(static_cast<std::uint16_t>(c.width), static_cast<std::uint16_t>(c.height));
    ASSERT_EQ(static_cast<bool>(bitmap), c.made) << c.width << "x" << c.height;
    // The assertion above has matched the outcome with the case, so an empty handle here is an
    // expected refusal with no size to check.
    if (!bitmap) continue;
    const BitmapSize size = bitmapDimensions(*bitmap);
    EXPECT_EQ(size.width, c.expectWidth) << c.width << "x" << c.height;
    EXPECT_EQ(size.height, c.expectHeight) << c.width << "x" << c.height;
  }
}

TEST(BitmapDimensions, ReportsWidthAndHeight) {
  BitmapHandle bitmap = createBlankBitmap(7, 3);
  ASSERT_TRUE(bitmap);
  const BitmapSize size = bitmapDimensions(*bitmap);
  EXPECT_EQ(size.width, 7);
  EXPECT_EQ(size.height, 3);
}

// Four distinct colours, one for each pixel of the 2 x 2 source, so a mirrored or turned copy
// cannot pass.
constexpr COLORREF R = rgb(255, 0, 0);
constexpr COLORREF G = rgb(0, 255, 0);
constexpr COLORREF B = rgb(0, 0, 255);
constexpr COLORREF W = rgb(255, 255, 255);

TEST(StretchCopyBitmap, EnlargingRepeatsEachPixelInABlock) {
  BitmapHandle source = bitmapOf(2, 2, {R, G,
                                        B, W});
  BitmapHandle target = createBlankBitmap(4, 4);
  ASSERT_TRUE(source && target);
  // Both sides double, so source pixel (1, 0), green, fills columns 2 and 3 of rows 0 and 1.
  EXPECT_EQ(stretchCopyBitmap(source.get(), target.get()), 1);
  const std::vector<COLORREF> expected = {R, R, G, G,
                                          R, R, G, G,
                                          B, B, W, W,
                                          B, B, W, W};
  EXPECT_EQ(pixelsOf(*target), expected);
  EXPECT_TRUE(paddingIsZero(*target));
}

TEST(StretchCopyBitmap, NullHandleOrNoScratchMemoryLeavesDestinationUntouched) {
  // Source and target have the same size but different colours, so a single written pixel would
  // show among the six.
  BitmapHandle target = createColorChip(G, 3, 2);
  BitmapHandle source = createColorChip(R, 3, 2);
  ASSERT_TRUE(target && source);
  EXPECT_EQ(stretchCopyBitmap(nullptr, target.get()), 0);
  EXPECT_EQ(pixelsOf(*target), std::vector<COLORREF>(6, G));
  EXPECT_EQ(stretchCopyBitmap(source.get(), nullptr), 0);
  EXPECT_EQ(pixelsOf(*source), std::vector<COLORREF>(6, R));

  // Reducing needs a scratch table.
  BitmapHandle wide = createColorChip(R, 7, 2);
  ASSERT_TRUE(wide);
  {
    // The inner block limits the injected failure to this one call; the same call is repeated
    // after it with memory available.
    testsupport::ArmedFailure armed({1, platform::FailureSpan::kOne});
    EXPECT_EQ(stretchCopyBitmap(wide.get(), target.get()), 0);
  }
  EXPECT_EQ(pixelsOf(*target), std::vector<COLORREF>(6, G));
  // The repeat succeeds with the same arguments, which pins the earlier 0 on the allocation.
  // Reducing 7 x 2 red pixels to 3 x 2 leaves them red.
  EXPECT_EQ(stretchCopyBitmap(wide.get(), target.get()), 1);
  EXPECT_EQ(pixelsOf(*target), std::vector<COLORREF>(6, R));
}

TEST(FlipRows, ReversesRowOrder) {
  // The result is 1 when there is at least one row of at least one byte, even if a single row
  // leaves nothing to swap, and 0 when either count is zero.
  struct Case {
    const char* name;
    std::vector<std::uint8_t> buffer;
    unsigned rowBytes, rowCount;
    int result;
    std::vector<std::uint8_t> after;
  };
  const std::vector<std::uint8_t> three = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const Case cases[] = {
      {"three rows", three, 3, 3, 1, {7, 8, 9, 4, 5, 6, 1, 2, 3}},
      {"two rows of a longer buffer", three, 2, 2, 1, {3, 4, 1, 2, 5, 6, 7, 8, 9}},
      {"one row", three, 9, 1, 1, three},
      {"no rows", three, 3, 0, 0, three},
      {"empty rows", three, 0, 3, 0, three},
  };
  for (const Case& c : cases) {
    // flipRows works in place, so each case flips a copy and keeps its own buffer as given.
    std::vector<std::uint8_t> buffer = c.buffer;
    // Only rowBytes * rowCount bytes may change: with 2 x 2 the first four bytes swap as pairs and
    // 5 to 9 stay where they are.
    EXPECT_EQ(flipRows(buffer.data(), c.rowBytes, c.rowCount), c.result) << c.name;
    EXPECT_EQ(buffer, c.after) << c.name;
  }
  EXPECT_EQ(flipRows(nullptr, 3, 3), 0);
}

}  // namespace
