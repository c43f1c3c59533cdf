// SPDX-License-Identifier: MIT
#include "output/bmp_band_writer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "imaging/band.h"
#include "output/bmp_writer.h"
#include "output/safe_file.h"
#include "tests/support/bitmap_difference.h"
#include "tests/support/bmp_file.h"
#include "tests/support/files.h"
#include "tests/support/pixels.h"

using namespace platform;
using namespace imaging;
using namespace output;

namespace fs = std::filesystem;

namespace {

// Writes one picture to disk in bands, in pieces of rows or through a pipe, and compares the bytes
// with a file made from the whole picture. The tests that compare open a SafeFile, then call
// begin, take for each band, finish and commit in that order, and read the result only after the
// SafeFile has gone out of scope. The three channels depend differently on x and y, so that
// misplaced rows or columns change the bytes. One test instead checks refused bands and the
// largest size that fits.
platform::BitmapHandle picture(int width, int height) {
  platform::BitmapHandle bitmap = platform::Bitmap::create(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = bitmap->row(y) + 3 * x;
      p[0] = static_cast<std::uint8_t>(x * 7 + y);
      p[1] = static_cast<std::uint8_t>(y * 13);
      p[2] = static_cast<std::uint8_t>(x ^ y);
    }
  return bitmap;
}

// A COLORREF (0x00BBGGRR) as 0xRRGGBB, the form the file reader gives.
std::uint32_t asRgb(COLORREF c) {
  // The braces widen red and green to 32 bits before the shift. A COLORREF of 0x00563412 has red
  // 0x12, green 0x34 and blue 0x56, and becomes 0x123456.
  return std::uint32_t{redOf(c)} << 16 | std::uint32_t{greenOf(c)} << 8 | blueOf(c);
}

class BmpBandWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder;
    // tests within one process reuse the name, as TearDown removes the folder between them.
    dir_ = fs::temp_directory_path() / ("bmp-band-writer-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Bands in any order give the file that the whole-image writer gives, and an independent reader
// finds the header fields and every pixel where they belong.
TEST_F(BmpBandWriterTest, BandsInAnyOrderGiveTheWholeImageFile) {
  struct Case { int width, height; std::vector<int> cuts; };  // band tops, in the order written
  const Case cases[] = {
      {1, 1, {0}}, {5, 2, {1, 0}}, {13, 11, {0, 3, 6, 9}}, {13, 11, {9, 6, 3, 0}}, {64, 33, {0, 32}},
      {64, 33, {20, 0, 7}},
  };
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + " in " +
                             std::to_string(c.cuts.size()) + " bands";
    const platform::BitmapHandle image = picture(c.width, c.height);
    const fs::path whole = dir_ / "whole.bmp";
    ASSERT_EQ(writeBmpFile(whole.c_str(), image.get()), 1) << name;

    std::vector<int> tops = c.cuts;
    std::vector<int> sorted = tops;
    std::sort(sorted.begin(), sorted.end());
    const fs::path banded = dir_ / "banded.bmp";
    {
      SafeFile file(banded.string());
      ASSERT_TRUE(file.ok()) << name;
      BmpBandWriter writer;
      ASSERT_TRUE(writer.begin(file, {c.width, c.height})) << name;
      for (int top : tops) {
        const auto at = std::find(sorted.begin(), sorted.end(), top);
        // A band ends where the next larger top begins. With tops 20, 0, 7 and 33 rows, the sorted
        // list is 0, 7, 20: the band at 20 runs to 33, the one at 0 to 7, and the one at 7 to 20.
        const int end = at + 1 == sorted.end() ? c.height : *(at + 1);
        ASSERT_TRUE(writer.take(bandOf(*image, top, end - top))) << name << ", band at " << top;
      }
      ASSERT_TRUE(writer.finish()) << name;
      ASSERT_TRUE(file.commit()) << name;
    }
    const testsupport::FileBytes file = testsupport::readBytes(banded);
    const auto header = testsupport::bmpHeaderOf(file);
    ASSERT_TRUE(header) << name;
    EXPECT_EQ(header->bfType, 0x4D42) << name;
    EXPECT_EQ(header->bfOffBits, 54u) << name;
    EXPECT_EQ(header->biWidth, c.width) << name;
    EXPECT_EQ(header->biHeight, c.height) << name;
    EXPECT_EQ(header->biBitCount, 24) << name;
    EXPECT_EQ(header->biXPelsPerMeter, 300) << name;
    EXPECT_EQ(header->biYPelsPerMeter, 300) << name;
    // Each row is rounded up to a multiple of 4 bytes: 13 pixels take 39 bytes, 39 + 3 = 42, and
    // clearing the low two bits gives 40. With 11 rows the file has 54 + 440 = 494 bytes.
    const std::size_t stride = (3 * static_cast<std::size_t>(c.width) + 3) & ~std::size_t{3};
    EXPECT_EQ(header->biSizeImage, stride * c.height) << name;
    ASSERT_EQ(file.size(), 54 + stride * c.height) << name;
    EXPECT_EQ(header->bfSize, file.size()) << name;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        ASSERT_EQ(testsupport::bmpPixelRgb(file, x, y), asRgb(testsupport::pixelAt(*image, x, y)))
            << name << " at " << x << "," << y;
    EXPECT_EQ(testsupport::firstByteDifference(file, testsupport::readBytes(whole)), "") << name;
    EXPECT_EQ(testsupport::firstByteDifference(file, testsupport::bmpBytesOf(*image)), "") << name;
  }
}

// Rows too wide to hold arrive in pieces, left to right; the file is the same.
TEST_F(BmpBandWriterTest, PiecesOfRowsGiveTheWholeImageFile) {
  const platform::BitmapHandle image = picture(11, 5);  // rows of 33 bytes and 3 of padding
  for (int pieceWidth : {1, 4, 11}) {
    const fs::path path = dir_ / "pieces.bmp";
    {
      SafeFile file(path.string());
      BmpBandWriter writer;
      ASSERT_TRUE(writer.begin(file, {11, 5}));
      for (int y = 0; y < 5; ++y)
        for (int left = 0; left < 11; left += pieceWidth) {
          // The band starts as one whole row and is then narrowed; bits, left and columns have to
          // change together. In pieces of 4, the last of a row has left 8, bits 24 bytes further
          // on, and 3 columns.
          Band piece = bandOf(*image, y, 1);
          piece.bits += 3 * left;
          piece.left = left;
          piece.columns = std::min(pieceWidth, 11 - left);
          ASSERT_TRUE(writer.take(piece)) << pieceWidth << " at " << left << "," << y;
        }
      ASSERT_TRUE(writer.finish()) << pieceWidth;
      ASSERT_TRUE(file.commit());
    }
    EXPECT_EQ(testsupport::firstByteDifference(testsupport::readBytes(path),
                                                testsupport::bmpBytesOf(*image)),
              "")
        << "pieces of " << pieceWidth;
  }
}

// Images of several blocks of the file, whose writes are held back until their blocks are
// whole: bands top first (as the renderer gives them), bottom first, in a scattered order that
// holds more blocks at once than the writer keeps (the rest go out as they come), and rows in
// pieces, into a new file and into a descriptor at an offset; the bytes are the same each time.
TEST_F(BmpBandWriterTest, BandsAcrossBlocksOfTheFileGiveTheWholeImageFile) {
  enum class Order { topFirst, bottomFirst, scattered };
  struct Case {
    const char* name;
    // The piece loop below cuts single rows, so a case with a pieceWidth needs bandRows 1.
    int width, height, bandRows, pieceWidth;  // pieceWidth 0: whole rows
    Order order;
    bool atAnOffset;
  };
  const Case cases[] = {
      {"top first", 1000, 300, 7, 0, Order::topFirst, false},
      {"bottom first", 1000, 300, 11, 0, Order::bottomFirst, false},
      {"scattered rows", 1001, 301, 1, 0, Order::scattered, false},
      {"bands larger than a block", 4000, 200, 30, 0, Order::topFirst, false},
      {"rows in pieces", 100003, 4, 1, 30001, Order::topFirst, false},
      {"after 3 bytes of a descriptor", 1000, 300, 7, 0, Order::topFirst, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::BitmapHandle image = picture(c.width, c.height);
    std::vector<int> tops;
    for (int top = 0; top < c.height; top += c.bandRows) tops.push_back(top);
    if (c.order == Order::bottomFirst) std::reverse(tops.begin(), tops.end());
    // Swaps only reorder the list, so every top is still written exactly once. With 301 tops, 7919
    // % 301 is 93, so index 1 swaps with index 93 and index 2 with index 186.
    if (c.order == Order::scattered)
      for (std::size_t i = 0; i < tops.size(); ++i) std::swap(tops[i], tops[(i * 7919) % tops.size()]);
    const fs::path path = dir_ / "blocks.bmp";
    fs::remove(path);
    int descriptor = -1;
    std::string target = path.string();
    if (c.atAnOffset) {
      descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      ASSERT_GE(descriptor, 0);
      // These three bytes move the descriptor's offset to 3, and the BMP has to follow them, not
      // overwrite them. The target then names the open descriptor instead of the path.
      ASSERT_EQ(write(descriptor, "abc", 3), 3);
      target = "/dev/fd/" + std::to_string(descriptor);
    }
    {
      SafeFile file(target);
      ASSERT_TRUE(file.ok()) << std::strerror(file.error());
      BmpBandWriter writer;
      ASSERT_TRUE(writer.begin(file, {c.width, c.height}));
      for (const int top : tops) {
        const int rows = std::min(c.bandRows, c.height - top);
        if (c.pieceWidth == 0) {
          ASSERT_TRUE(writer.take(bandOf(*image, top, rows))) << "band at " << top;
          continue;
        }
        for (int left = 0; left < c.width; left += c.pieceWidth) {
          Band piece = bandOf(*image, top, 1);
          piece.bits += 3 * static_cast<std::size_t>(left);
          piece.left = left;
          piece.columns = std::min(c.pieceWidth, c.width - left);
          ASSERT_TRUE(writer.take(piece)) << "piece at " << left << "," << top;
        }
      }
      ASSERT_TRUE(writer.finish());
      ASSERT_TRUE(file.commit()) << std::strerror(file.error());
    }
    // The descriptor stays open until the SafeFile that was given its name is gone.
    if (descriptor >= 0) close(descriptor);
    testsupport::FileBytes expected = testsupport::bmpBytesOf(*image);
    if (c.atAnOffset) expected.insert(expected.begin(), {'a', 'b', 'c'});
    EXPECT_EQ(testsupport::firstByteDifference(testsupport::readBytes(path), expected), "");
  }
}

// After the refused band the writer has rows 0 to 3 alone, so finish must fail too. The size
// checks then use a second writer, apart from the one already begun.
TEST_F(BmpBandWriterTest, MissingOrForeignRowsAreRefused) {
  const platform::BitmapHandle image = picture(10, 10);
  const platform::BitmapHandle other = picture(11, 10);
  SafeFile file((dir_ / "short.bmp").string());
  BmpBandWriter writer;
  ASSERT_TRUE(writer.begin(file, {10, 10}));
  EXPECT_TRUE(writer.take(bandOf(*image, 0, 4)));
  EXPECT_FALSE(writer.take(bandOf(*other, 4, 6))) << "a band of another width";
  EXPECT_FALSE(writer.finish()) << "rows 4 to 9 were never written";
  BmpBandWriter tooLarge;
  // A side of 26756 needs rows of 80268 bytes, 2147650662 bytes with the headers, more than the
  // signed 32-bit maximum of 2147483647. A side of 26754 needs rows of 80264 bytes and 2147383110
  // in all, just below it.
  EXPECT_FALSE(tooLarge.begin(file, {26756, 26756})) << "past the format's 32-bit sizes";
  EXPECT_EQ(tooLarge.error().code, EINVAL);
  EXPECT_TRUE(bmpFits(26754, 26754));
  EXPECT_FALSE(bmpFits(26756, 26756));
  EXPECT_FALSE(bmpFits(0, 5));
}

// A pipe takes the rows in file order only: the bands are held until finish and then sent.
TEST_F(BmpBandWriterTest, APipeGetsTheSameBytesInFileOrder) {
  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const platform::BitmapHandle image = picture(9, 8);
  std::vector<std::uint8_t> received;
  // Opening a pipe for writing normally waits until someone opens it for reading, so the reader is
  // started before the SafeFile is made.
  std::thread reader([&] { received = testsupport::readBytes(fifo); });
  {
    SafeFile file(fifo.string());
    ASSERT_TRUE(file.ok());
    EXPECT_FALSE(file.seekable());
    BmpBandWriter writer;
    ASSERT_TRUE(writer.begin(file, {9, 8}));
    // Tops 0, 3 and 6 give bands of 3, 3 and 2 rows, the picture's top first. A BMP starts with
    // the bottom row, so the band taken first belongs at the end of the stream.
    for (int top = 0; top < 8; top += 3) ASSERT_TRUE(writer.take(bandOf(*image, top, std::min(3, 8 - top))));
    ASSERT_TRUE(writer.finish());
    EXPECT_TRUE(file.commit());
  }
  // The reader sees the end of the data only when the write end is closed, so the join comes after
  // the scope; received may be read only once the thread has ended.
  reader.join();
  EXPECT_EQ(testsupport::firstByteDifference(received, testsupport::bmpBytesOf(*image)), "");
}

}  // namespace
