// SPDX-License-Identifier: MIT
#include "platform/bitmap.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace platform {
namespace {

struct StrideCase {
  int width;
  std::size_t stride;
};

constexpr StrideCase kStrides[] = {{1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}, {512, 1536}};

TEST(Bitmap, StrideIsThreeBytesAPixelPaddedToFour) {
  for (const StrideCase& c : kStrides) {
    EXPECT_EQ(strideForWidth(static_cast<std::size_t>(c.width)), c.stride) << "width " << c.width;
    const BitmapHandle bitmap = Bitmap::create(c.width, 3);
    ASSERT_NE(bitmap, nullptr) << "width " << c.width;
    EXPECT_EQ(bitmap->stride(), c.stride) << "width " << c.width;
    EXPECT_EQ(bitmap->byteSize(), 3 * c.stride) << "width " << c.width;
  }
}

TEST(Bitmap, NewBitmapIsZeroIncludingPadding) {
  const BitmapHandle bitmap = Bitmap::create(5, 3);  // 15 pixel bytes and 1 padding byte a row
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->width(), 5);
  EXPECT_EQ(bitmap->height(), 3);
  for (std::size_t i = 0; i < bitmap->byteSize(); ++i) ASSERT_EQ(bitmap->bits()[i], 0) << "byte " << i;
}

// The largest pixel arrays that still fit, one side 1: 715827864 * 3 = 2147483592 bytes and
// 536870898 rows of 4 bytes. One pixel more on either side passes the limit.
static_assert(strideForWidth(715827864) <= kMaxBitmapBytes);
static_assert(strideForWidth(715827865) > kMaxBitmapBytes);
static_assert(4u * 536870898u <= kMaxBitmapBytes && 4u * 536870899u > kMaxBitmapBytes);

struct SizeCase {
  int width;
  int height;
};

constexpr SizeCase kRefusedSizes[] = {
    {0, 1}, {1, 0}, {0, 0}, {-1, 5}, {5, -1}, {INT_MIN, 1}, {1, INT_MIN},
    {100000, 100000},   // 30 GB
    {2147483647, 1},    // 6 GB in one row
    {46341, 46341},     // the side whose square no longer fits 31 bits
    {715827865, 1},     // one byte row just over the limit
    {1, 536870899},     // 4-byte rows, just over the limit
    {INT_MAX, INT_MAX},
};

TEST(Bitmap, CreateRefusesBadAndOversizedSides) {
  for (const SizeCase& c : kRefusedSizes)
    EXPECT_EQ(Bitmap::create(c.width, c.height), nullptr) << c.width << " x " << c.height;
}

TEST(Bitmap, CreateMakesAModerateBitmap) {
  const BitmapHandle bitmap = Bitmap::create(4000, 3000);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->byteSize(), std::size_t{12000} * 3000);
}

TEST(Bitmap, RowsCountFromTheTopOverBottomUpMemory) {
  const BitmapHandle bitmap = Bitmap::create(6, 5);
  ASSERT_NE(bitmap, nullptr);
  const std::size_t stride = bitmap->stride();
  EXPECT_EQ(bitmap->row(4), bitmap->bits());               // bottom row first in memory
  EXPECT_EQ(bitmap->row(0), bitmap->bits() + 4 * stride);  // top row last
  for (int y = 0; y < 4; ++y) EXPECT_EQ(bitmap->row(y), bitmap->row(y + 1) + stride) << y;
  const Bitmap& constant = *bitmap;
  EXPECT_EQ(constant.row(1), bitmap->row(1));
}

}  // namespace
}  // namespace platform
