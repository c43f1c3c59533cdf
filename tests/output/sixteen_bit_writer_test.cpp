// SPDX-License-Identifier: MIT
// PNG and TIFF files of 16-bit samples, read back by independent readers: libpng and libtiff in
// this process, vips's raw samples, pngcheck, and Pillow (which reads 16-bit RGB as the high
// bytes).
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/band.h"
#include "output/png_encoder.h"
#include "output/safe_file.h"
#include "output/tiff_writer.h"
#include "tests/support/files.h"
#include "tests/support/pillow_reader.h"
#include "tests/support/png_readers.h"
#include "tests/support/vips_reader.h"

using namespace output;
using imaging::Band;
using imaging::SampleDepth;

namespace fs = std::filesystem;

namespace {

// A picture of 16-bit samples in band layout: bottom row first, blue-green-red, rows padded.
struct WideImage {
  int width = 0;
  int height = 0;
  std::size_t stride = 0;
  std::vector<std::uint8_t> bits;

  std::uint16_t sample(int x, int y, int k) const {  // k: 0 red, 1 green, 2 blue
    std::uint16_t v;
    std::memcpy(&v, bits.data() + static_cast<std::size_t>(height - 1 - y) * stride + 6 * x + 2 * (2 - k), 2);
    return v;
  }
  Band band(int top, int rows) const {
    Band b;
    b.width = width;
    b.imageHeight = height;
    b.top = top;
    b.rows = rows;
    b.stride = stride;
    b.depth = SampleDepth::Sixteen;
    b.bits = bits.data() + static_cast<std::size_t>(height - top - rows) * stride;
    return b;
  }
};

// 7 x 5: the top row red, the rest blue, one distinct pixel off the middle, and low bytes that
// differ from the high ones everywhere, so that a swapped byte, channel or row shows.
WideImage redOverBlue() {
  WideImage image;
  image.width = 7;
  image.height = 5;
  image.stride = imaging::bandStride(7, SampleDepth::Sixteen);  // 42 bytes and 2 of padding
  image.bits.assign(image.stride * 5, 0);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) {
      std::uint16_t rgb[3] = {0x0102, 0x0304, 0xFEDC};
      if (y == 0) {
        rgb[0] = 0xFF01;
        rgb[2] = 0x0203;
      }
      if (x == 4 && y == 1) {
        rgb[0] = 0x1234;
        rgb[1] = 0x5678;
        rgb[2] = 0x9ABC;
      }
      rgb[1] = static_cast<std::uint16_t>(rgb[1] + x);  // columns apart, too
      for (int k = 0; k < 3; ++k)
        std::memcpy(image.bits.data() + static_cast<std::size_t>(4 - y) * image.stride + 6 * x + 2 * (2 - k), &rgb[k], 2);
    }
  return image;
}

// Bands of `bandRows`, or each row in pieces of `columns` pixels when columns > 0.
template <typename Sink>
bool write(Sink& sink, SafeFile& file, const WideImage& image, int bandRows, int columns) {
  if (!sink.begin(file, {image.width, image.height, SampleDepth::Sixteen})) return false;
  for (int top = 0; top < image.height; top += bandRows) {
    const int rows = std::min(bandRows, image.height - top);
    if (columns == 0) {
      if (!sink.take(image.band(top, rows))) return false;
      continue;
    }
    for (int y = top; y < top + rows; ++y)
      for (int left = 0; left < image.width; left += columns) {
        Band piece = image.band(y, 1);
        piece.left = left;
        piece.columns = std::min(columns, image.width - left);
        piece.bits += 6 * static_cast<std::size_t>(left);
        if (!sink.take(piece)) return false;
      }
  }
  return sink.finish();
}

// "" when `samples` (red-green-blue, top row first) are the image's, else the first difference.
std::string difference(const std::vector<std::uint16_t>& samples, const WideImage& image) {
  if (samples.size() != 3 * static_cast<std::size_t>(image.width) * image.height)
    return std::to_string(samples.size()) + " samples";
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      for (int k = 0; k < 3; ++k) {
        const std::uint16_t v = samples[(static_cast<std::size_t>(y) * image.width + x) * 3 + k];
        if (v != image.sample(x, y, k))
          return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") channel " + std::to_string(k) + ": " +
                 std::to_string(v) + ", expected " + std::to_string(image.sample(x, y, k));
      }
  return "";
}

// libpng's low-level reader, no transformations: the samples as the file holds them.
std::vector<std::uint16_t> readPngWithLibpng(const fs::path& path, int& bitDepth) {
  std::vector<std::uint16_t> samples;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return samples;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return {};
  }
  png_init_io(png, f);
  png_read_info(png, info);
  bitDepth = png_get_bit_depth(png, info);
  const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  std::vector<std::uint8_t> row(png_get_rowbytes(png, info));
  for (png_uint_32 y = 0; y < height; ++y) {
    png_read_row(png, row.data(), nullptr);
    for (std::size_t i = 0; i + 1 < row.size() && i < 6 * width; i += 2)
      samples.push_back(static_cast<std::uint16_t>(row[i] << 8 | row[i + 1]));  // big-endian
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return samples;
}

// libtiff's own reader: the samples of every scanline, and the bits per sample.
std::vector<std::uint16_t> readTiffWithLibtiff(const fs::path& path, int& bits) {
  std::vector<std::uint16_t> samples;
  TIFFSetWarningHandler(nullptr);
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (tiff == nullptr) return samples;
  std::uint32_t width = 0, height = 0;
  std::uint16_t perSample = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &perSample);
  bits = perSample;
  std::vector<std::uint16_t> row(static_cast<std::size_t>(TIFFScanlineSize(tiff)) / 2);
  for (std::uint32_t y = 0; y < height; ++y) {
    if (TIFFReadScanline(tiff, row.data(), y) < 0) break;
    samples.insert(samples.end(), row.begin(), row.begin() + std::min<std::size_t>(row.size(), 3 * width));
  }
  TIFFClose(tiff);
  return samples;
}

// "" when Pillow's 8-bit reading is the high byte of every sample.
std::string pillowHighBytes(const fs::path& path, const WideImage& image, const std::string& format) {
  const testsupport::PillowImage read = testsupport::readWithPillow(path.string());
  if (!read.error.empty()) return "not read: " + read.error;
  if (read.format != format) return "format " + read.format;
  if (read.width != image.width || read.height != image.height || read.rgb.size() != 3u * image.width * image.height)
    return "size " + std::to_string(read.width) + " x " + std::to_string(read.height);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      for (int k = 0; k < 3; ++k)
        if (static_cast<std::uint8_t>(read.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3 + k]) !=
            image.sample(x, y, k) >> 8)
          return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") channel " + std::to_string(k);
  return "";
}

using SixteenBitWriterTest = testsupport::TempFolderTest;

struct Cut {
  const char* name;
  int bandRows;
  int columns;            // pieces of rows of this many pixels; 0 whole rows
  std::size_t partBytes;  // the PNG encoder's parts of rows in pieces; 0 its own
};
constexpr Cut kCuts[] = {{"whole", 5, 0, 0},
                         {"row by row", 1, 0, 0},
                         {"bands of 2", 2, 0, 0},
                         {"pieces of 3", 1, 3, 0},
                         {"pieces of 3 in parts of 2 pixels", 1, 3, 12}};

}  // namespace

TEST_F(SixteenBitWriterTest, PngHoldsTheSamplesBigEndianForEveryCut) {
  const WideImage image = redOverBlue();
  for (const Cut& cut : kCuts) {
    const fs::path path = dir_ / (std::string(cut.name) + ".png");
    {
      SafeFile file(path.string());
      PngEncoderTuning tuning;
      tuning.segmentRows = 2;  // segments that repeat, and rows filtered without the row above
      tuning.partBytes = cut.partBytes;
      PngEncoder encoder(tuning);
      ASSERT_TRUE(write(encoder, file, image, cut.bandRows, cut.columns)) << cut.name;
      ASSERT_TRUE(file.commit()) << cut.name;
    }
    const std::vector<std::uint8_t> bytes = testsupport::readBytes(path);
    ASSERT_GT(bytes.size(), 33u);
    EXPECT_EQ(bytes[24], 16) << cut.name << ": IHDR bit depth";
    EXPECT_EQ(bytes[25], 2) << cut.name << ": IHDR colour type RGB";
    EXPECT_EQ(testsupport::pngcheckComplaint(path.string()), "") << cut.name;
    EXPECT_EQ(testsupport::zlibComplaint(bytes, 5 * (1 + 6 * 7)), "") << cut.name;
    int bitDepth = 0;
    EXPECT_EQ(difference(readPngWithLibpng(path, bitDepth), image), "") << cut.name << ": libpng";
    EXPECT_EQ(bitDepth, 16) << cut.name;
    std::string format;
    EXPECT_EQ(difference(testsupport::readWithVips(path, dir_ / "raw", format), image), "") << cut.name << ": vips";
    EXPECT_NE(format.find("USHORT"), std::string::npos) << cut.name << ": " << format;
    EXPECT_EQ(pillowHighBytes(path, image, "PNG"), "") << cut.name << ": Pillow";
  }
}

// Strips gathered whole, and the same rows taken as long ones (the threshold set low), deflated
// in segments of 2 pixels.
TEST_F(SixteenBitWriterTest, TiffHoldsTheSamplesForEveryCut) {
  const WideImage image = redOverBlue();
  for (const bool segmented : {false, true}) {
    for (const Cut& cut : kCuts) {
      const std::string name = std::string(cut.name) + (segmented ? " in segments" : "");
      const fs::path path = dir_ / (std::string(cut.name) + ".tif");
      {
        SafeFile file(path.string());
        TiffSettings settings;
        settings.stripRows = 2;
        if (segmented) {
          settings.longRowBytes = 16;
          settings.segmentBytes = 12;
        }
        TiffWriter writer(settings);
        ASSERT_TRUE(write(writer, file, image, cut.bandRows, cut.columns)) << name;
        ASSERT_TRUE(file.commit()) << name;
        ASSERT_EQ(writer.longRows(), segmented) << name;
      }
      int bits = 0;
      EXPECT_EQ(difference(readTiffWithLibtiff(path, bits), image), "") << name << ": libtiff";
      EXPECT_EQ(bits, 16) << name;
      std::string format;
      EXPECT_EQ(difference(testsupport::readWithVips(path, dir_ / "raw", format), image), "") << name << ": vips";
      EXPECT_NE(format.find("USHORT"), std::string::npos) << name << ": " << format;
      EXPECT_EQ(pillowHighBytes(path, image, "TIFF"), "") << name << ": Pillow";
    }
  }
}

// A sink keeps to the depth it began with: a band of the other depth is refused.
TEST_F(SixteenBitWriterTest, BandsOfAnotherDepthAreRefused) {
  const WideImage image = redOverBlue();
  Band narrow = image.band(0, 1);
  narrow.depth = SampleDepth::Eight;
  narrow.stride = imaging::bandStride(7, SampleDepth::Eight);
  {
    SafeFile file((dir_ / "a.png").string());
    PngEncoder encoder;
    ASSERT_TRUE(encoder.begin(file, {7, 5, SampleDepth::Sixteen}));
    EXPECT_FALSE(encoder.take(narrow));
    EXPECT_EQ(encoder.error().code, EINVAL);
  }
  {
    SafeFile file((dir_ / "a.tif").string());
    TiffWriter writer;
    ASSERT_TRUE(writer.begin(file, {7, 5, SampleDepth::Sixteen}));
    EXPECT_FALSE(writer.take(narrow));
    EXPECT_EQ(writer.error().code, EINVAL);
  }
}
