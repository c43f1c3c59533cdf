// SPDX-License-Identifier: MIT
#include "imaging/pixel_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/support/allocation_sweep.h"
#include "tests/support/pixels.h"

using namespace platform;
using namespace imaging;

namespace {

using testsupport::paddingIsZero;
using testsupport::pixelAt;

// Checks a record that pairs a pixel buffer with a bitmap, from creation through upload to
// hand-over and clearing. The buffer is written top row first, red first and without padding; the
// upload turns it into bitmap memory with the bottom row first, blue first and rows padded to 4
// bytes. create has to succeed before an upload can, since it supplies the buffer and the sizes
// the upload reads. expectEmpty fixes what an empty record is, both owners null and every number
// zero, and serves the tests of failed creation, moving and clearing alike.
void expectEmpty(const PixelImage& image, const char* name) {
  EXPECT_FALSE(image.pixels) << name;
  EXPECT_FALSE(image.bitmap) << name;
  EXPECT_EQ(image.width, 0) << name;
  EXPECT_EQ(image.height, 0) << name;
  EXPECT_EQ(image.bitsPerPixel, 0) << name;
  EXPECT_EQ(image.byteSize, 0) << name;
  EXPECT_EQ(image.rowBytes, 0) << name;
  EXPECT_EQ(image.rowPadding, 0) << name;
  EXPECT_EQ(image.bgrOrder, 0) << name;
  EXPECT_EQ(image.noFlip, 0) << name;
}

// The buffer colour of pixel (x, y) of the 6 x 5 fixture: every channel differs per pixel and
// red, green and blue differ from each other, so flips and channel swaps both show.
COLORREF fixtureColor(int x, int y) {
  // Over x 0 to 5 and y 0 to 4, red runs from 10 to 214, green from 100 to 225 and blue from 121
  // to 200, so the casts never wrap and the values stay distinct. A larger fixture would need
  // other factors.
  return rgb(static_cast<std::uint8_t>(10 + 40 * x + y), static_cast<std::uint8_t>(100 + 30 * y + x),
             static_cast<std::uint8_t>(200 - 7 * x - 11 * y));
}

TEST(PixelImageCreate, TwoByTwoGivesZeroBufferAndBlackBitmap) {
  PixelImage image;
  ASSERT_EQ(image.create(2, 2, 24), 1);
  EXPECT_EQ(image.width, 2);
  EXPECT_EQ(image.height, 2);
  EXPECT_EQ(image.bitsPerPixel, 24);
  // Buffer rows are tight: 2 pixels * 3 bytes = 6, and two rows make the 12 bytes of byteSize.
  EXPECT_EQ(image.rowBytes, 6);
  EXPECT_EQ(image.byteSize, 12);
  EXPECT_EQ(image.rowPadding, 0);
  EXPECT_EQ(image.bgrOrder, 0);
  EXPECT_EQ(image.noFlip, 0);
  ASSERT_TRUE(image.pixels);
  EXPECT_EQ(std::vector<std::uint8_t>(image.pixels.get(), image.pixels.get() + 12), std::vector<std::uint8_t>(12, 0));
  ASSERT_TRUE(image.bitmap);
  EXPECT_EQ(image.bitmap->width(), 2);
  EXPECT_EQ(image.bitmap->height(), 2);
  // The bitmap pads the same 6 bytes to 8, so its two rows take 16 bytes where the buffer takes
  // 12.
  EXPECT_EQ(image.bitmap->stride(), 8u);
  EXPECT_EQ(std::vector<std::uint8_t>(image.bitmap->bits(), image.bitmap->bits() + 16),
            std::vector<std::uint8_t>(16, 0));
}

TEST(PixelImageCreate, ZeroSizeOrUnknownDepthLeavesRecordUntouched) {
  // These arguments are turned down before the record is touched, unlike those of the next test,
  // which empty it.
  struct Case { const char* name; int width, height, bitsPerPixel; };
  const Case cases[] = {
      {"zero width", 0, 5, 24}, {"zero height", 5, 0, 24}, {"zero depth", 5, 5, 0}, {"8 bits", 5, 5, 8},
  };
  for (const Case& c : cases) {
    PixelImage image;
    ASSERT_EQ(image.create(3, 2, 24), 1);
    // A mark in the zeroed buffer: comparing addresses alone would miss a buffer that was kept but
    // cleared.
    image.pixels[0] = 77;
    // Both addresses are kept only to be compared, to show that the record still owns the same two
    // blocks.
    const std::uint8_t* buffer = image.pixels.get();
    const Bitmap* bitmap = image.bitmap.get();
    EXPECT_EQ(image.create(c.width, c.height, c.bitsPerPixel), 0) << c.name;
    EXPECT_EQ(image.pixels.get(), buffer) << c.name;
    EXPECT_EQ(image.bitmap.get(), bitmap) << c.name;
    EXPECT_EQ(image.pixels[0], 77) << c.name;
    EXPECT_EQ(image.width, 3) << c.name;
    EXPECT_EQ(image.height, 2) << c.name;
    // The sizes still describe the 3 x 2 picture: 3 * 3 = 9 bytes a row, 18 in all.
    EXPECT_EQ(image.byteSize, 18) << c.name;
    EXPECT_EQ(image.rowBytes, 9) << c.name;
  }
}

TEST(PixelImageCreate, OtherFailuresLeaveRecordEmpty) {
  // The large sizes straddle 2147483647. 46341 squared is 2147488281, already past it before the 3
  // bytes per pixel. A row of 715827882 pixels takes 2147483646 bytes, which fits, but padding
  // makes it 2147483648. At 1 x 600000000 the tight buffer needs 1800000000 bytes, while rows
  // padded to 4 need 2400000000.
  struct Case { const char* name; int width, height, bitsPerPixel; };
  const Case cases[] = {
      {"16 bits", 5, 5, 16},
      {"32 bits", 5, 5, 32},
      {"negative width", -5, 5, 24},
      {"100000 x 100000", 100000, 100000, 24},
      {"2147483647 x 1", 2147483647, 1, 24},
      {"1 x 2147483647", 1, 2147483647, 24},
      {"46341 x 46341", 46341, 46341, 24},
      {"one row past the bitmap limit", 715827882, 1, 24},
      {"buffer within the limit, padded bitmap past it", 1, 600000000, 24},
  };
  for (const Case& c : cases) {
    PixelImage image;
    // The record starts out filled, so a failing create has to let go of the old buffer and bitmap
    // and reset the numbers, not merely leave a blank record blank.
    ASSERT_EQ(image.create(3, 2, 24), 1);
    EXPECT_EQ(image.create(c.width, c.height, c.bitsPerPixel), 0) << c.name;
    expectEmpty(image, c.name);
  }
}

// The buffer, the bitmap's pixels and its record, and the flip's scratch block: whichever cannot
// be had, create leaves the record empty and the upload reports failure.
TEST(PixelImageCreate, AnAllocationThatFailsLeavesRecordEmpty) {
  // A run without failures counts the allocations first; the injections below are built from that
  // number, so they follow the count.
  const std::uint64_t creating = testsupport::countAllocations([] {
    PixelImage image;
    ASSERT_EQ(image.create(6, 5, 24), 1);
  });
  // The exact count is pinned, so an allocation added to create or taken from it shows up here.
  EXPECT_EQ(creating, 3u);
  for (const testsupport::Injection& injection : testsupport::injectionsFor(creating)) {
    PixelImage image;
    ASSERT_EQ(image.create(3, 2, 24), 1);
    // Armed after the first create, which must succeed, and released at the end of the pass,
    // before the next pass sets up its own record.
    testsupport::ArmedFailure armed(injection);
    EXPECT_EQ(image.create(6, 5, 24), 0) << injection.name();
    expectEmpty(image, injection.name().c_str());
  }

  PixelImage image;
  ASSERT_EQ(image.create(6, 5, 24), 1);
  // The image is already complete here, so these three allocations belong to the upload alone.
  const std::uint64_t uploading = testsupport::countAllocations([&] { ASSERT_EQ(image.uploadToBitmap(), 1); });
  EXPECT_EQ(uploading, 3u);
  for (const testsupport::Injection& injection : testsupport::injectionsFor(uploading)) {
    // One image serves all the injections, so each pass starts from what the failed upload before
    // it left.
    testsupport::ArmedFailure armed(injection);
    EXPECT_EQ(image.uploadToBitmap(), 0) << injection.name();
  }
}

TEST(PixelImageUpload, OneRedPixelBecomesBlueGreenRedBytes) {
  PixelImage image;
  ASSERT_EQ(image.create(1, 1, 24), 1);
  image.pixels[0] = 255;  // red
  ASSERT_EQ(image.uploadToBitmap(), 1);
  ASSERT_TRUE(image.bitmap);
  ASSERT_EQ(image.bitmap->stride(), 4u);
  // Blue 0, green 0, red 255, then the one byte that pads a 3-byte row to 4.
  EXPECT_EQ(std::vector<std::uint8_t>(image.bitmap->bits(), image.bitmap->bits() + 4),
            (std::vector<std::uint8_t>{0, 0, 255, 0}));
}

TEST(PixelImageUpload, FirstBufferRowBecomesTopPictureRow) {
  PixelImage image;
  ASSERT_EQ(image.create(3, 4, 24), 1);
  // Nine bytes are exactly the first row, 3 pixels * 3 bytes; the other rows keep the zeros from
  // create.
  std::memset(image.pixels.get(), 255, 9);
  ASSERT_EQ(image.uploadToBitmap(), 1);
  const Bitmap& bitmap = *image.bitmap;
  for (int memoryRow = 0; memoryRow < 4; ++memoryRow) {
    // Counts rows as they lie in memory, from bits(), not from the top of the picture; the white
    // row is therefore expected last, at index 3.
    const std::uint8_t* row = bitmap.bits() + memoryRow * bitmap.stride();
    const std::uint8_t expected = memoryRow == 3 ? 255 : 0;
    for (int i = 0; i < 9; ++i) EXPECT_EQ(row[i], expected) << "memory row " << memoryRow << " byte " << i;
  }
  EXPECT_TRUE(paddingIsZero(bitmap));
}

TEST(PixelImageUpload, AsymmetricImageKeepsRowsAndChannels) {
  PixelImage image;
  ASSERT_EQ(image.create(6, 5, 24), 1);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      // Rows are rowBytes apart, here 18, and pixels 3 apart: pixel (2, 1) starts at byte 18 + 6 =
      // 24.
      std::uint8_t* p = image.pixels.get() + y * image.rowBytes + 3 * x;
      const COLORREF color = fixtureColor(x, y);
      p[0] = redOf(color);
      p[1] = greenOf(color);
      p[2] = blueOf(color);
    }
  ASSERT_EQ(image.uploadToBitmap(), 1);
  ASSERT_TRUE(image.bitmap);
  // pixelAt takes the same x and y as the buffer loop, so a picture that came out upside down or
  // mirrored would differ.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(pixelAt(*image.bitmap, x, y), fixtureColor(x, y)) << x << "," << y;
  EXPECT_TRUE(paddingIsZero(*image.bitmap));
}

TEST(PixelImageUpload, OrderFlagsKeepBytesOrRows) {
  // Each row is one pixel, 3 bytes plus one of padding. By default the bottom row 4 5 6 comes
  // first and reversed, as 6 5 4 0. bgrOrder leaves the bytes as they are, and noFlip puts the
  // buffer's first row first in memory; each flag acts without the other.
  struct Case { const char* name; int bgrOrder, noFlip; std::vector<std::uint8_t> memory; };
  // Buffer: top row bytes 1 2 3, bottom row 4 5 6. Bitmap memory is bottom row first.
  const Case cases[] = {
      {"defaults", 0, 0, {6, 5, 4, 0, 3, 2, 1, 0}},
      {"bgr order", 1, 0, {4, 5, 6, 0, 1, 2, 3, 0}},
      {"no flip", 0, 1, {3, 2, 1, 0, 6, 5, 4, 0}},
  };
  for (const Case& c : cases) {
    PixelImage image;
    ASSERT_EQ(image.create(1, 2, 24), 1);
    for (int i = 0; i < 6; ++i) image.pixels[i] = static_cast<std::uint8_t>(i + 1);
    // Set after create, which leaves both flags at 0, and before the upload, which reads them.
    image.bgrOrder = c.bgrOrder;
    image.noFlip = c.noFlip;
    ASSERT_EQ(image.uploadToBitmap(), 1) << c.name;
    EXPECT_EQ(std::vector<std::uint8_t>(image.bitmap->bits(), image.bitmap->bits() + 8), c.memory) << c.name;
  }
}

TEST(PixelImageUpload, FailsWithoutBufferOrPastItsEnd) {
  PixelImage thumbnail;  // bitmap only: nothing to upload, the bitmap stays
  thumbnail.bitmap = createBlankBitmap(2, 2);
  const Bitmap* kept = thumbnail.bitmap.get();
  EXPECT_EQ(thumbnail.uploadToBitmap(), 0);
  EXPECT_EQ(thumbnail.bitmap.get(), kept);

  PixelImage padded;  // a row padding the buffer has no room for must stop before its end
  ASSERT_EQ(padded.create(2, 2, 24), 1);
  // Two rows of 6 + 2 bytes would span 16, but the buffer ends at 12.
  padded.rowPadding = 2;
  EXPECT_EQ(padded.uploadToBitmap(), 0);

  PixelImage deep;
  ASSERT_EQ(deep.create(2, 2, 24), 1);
  // The depth no longer matches the 24-bit buffer that create made, and the upload has to refuse
  // it.
  deep.bitsPerPixel = 32;
  EXPECT_EQ(deep.uploadToBitmap(), 0);
}

TEST(PixelImageHandOver, MoveLeavesSourceEmptyAndTargetOwning) {
  PixelImage source;
  ASSERT_EQ(source.create(3, 2, 24), 1);
  // Noted before the move: the same addresses in the target prove that the blocks changed owner
  // and were not copied.
  const std::uint8_t* buffer = source.pixels.get();
  const Bitmap* bitmap = source.bitmap.get();

  PixelImage constructed(std::move(source));
  // The moved-from record is read on purpose. Its numbers must be zero as well, which a plain
  // member-by-member move of integers would not give.
  expectEmpty(source, "moved-from by construction");
  EXPECT_EQ(constructed.pixels.get(), buffer);
  EXPECT_EQ(constructed.bitmap.get(), bitmap);
  EXPECT_EQ(constructed.width, 3);
  EXPECT_EQ(constructed.height, 2);
  EXPECT_EQ(constructed.byteSize, 18);
  EXPECT_EQ(constructed.rowBytes, 9);
  EXPECT_EQ(constructed.bitsPerPixel, 24);

  PixelImage assigned;
  // A different size from the incoming 3 x 2, so a number left over from the target's old picture
  // would show.
  ASSERT_EQ(assigned.create(5, 5, 24), 1);  // its own buffer and bitmap are released
  assigned = std::move(constructed);
  expectEmpty(constructed, "moved-from by assignment");
  EXPECT_EQ(assigned.pixels.get(), buffer);
  EXPECT_EQ(assigned.bitmap.get(), bitmap);
  EXPECT_EQ(assigned.width, 3);
  EXPECT_EQ(assigned.height, 2);
}

TEST(PixelImageClear, EmptiesAnyRecordAndIsSafeWhenEmpty) {
  PixelImage empty;
  // Clearing a record that never had a buffer must leave it in the same empty state as clearing a
  // full one.
  empty.clear();
  expectEmpty(empty, "empty");

  PixelImage full;
  ASSERT_EQ(full.create(4, 3, 24), 1);
  full.clear();
  expectEmpty(full, "full");
}

}  // namespace
