// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <tiffio.h>
#include <zlib.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imaging/band.h"
#include "output/exr_writer.h"
#include "output/safe_file.h"
#include "output/tiff_writer.h"
#include "platform/bitmap.h"
#include "platform/draw.h"
#include "tests/support/exr_reader.h"
#include "tests/support/files.h"
#include "tests/support/pillow_reader.h"
#include "tests/support/pixels.h"

using namespace output;
using platform::Bitmap;
using platform::BitmapHandle;
using platform::COLORREF;
using platform::rgb;
using testsupport::differenceFrom;
using testsupport::readWithPillow;
using testsupport::setPixel;

namespace fs = std::filesystem;

namespace {

// 6 x 5: the top row red, the rest blue, one distinct pixel off the middle; rows of 18 bytes
// get 2 of padding, so that a stride mistake, a swapped channel or a flipped row shows.
BitmapHandle redOverBlue() {
  BitmapHandle bitmap = Bitmap::create(6, 5);
  platform::fillRect(*bitmap, {0, 0, 6, 5}, rgb(0, 0, 0xFF));
  platform::fillRect(*bitmap, {0, 0, 6, 1}, rgb(0xFF, 0, 0));
  setPixel(*bitmap, 4, 1, rgb(0x12, 0x34, 0x56));
  return bitmap;
}

// Every 8-bit value in every channel somewhere, and rows that repeat in a period of 3, so that
// strips repeat and get reused.
BitmapHandle ramps(int width, int height) {
  BitmapHandle bitmap = Bitmap::create(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int k = (y % 3) * 85 + x;
      setPixel(*bitmap, x, y, rgb(static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(255 - k), static_cast<std::uint8_t>(k * 7)));
    }
  return bitmap;
}

// Values from a linear congruential sequence: nothing that deflate can shrink, so that an
// OpenEXR block of them is stored as its plain halves.
BitmapHandle noise(int width, int height) {
  BitmapHandle bitmap = Bitmap::create(width, height);
  std::uint32_t state = 12345;
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<std::uint8_t>(state >> 24);
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) setPixel(*bitmap, x, y, rgb(next(), next(), next()));
  return bitmap;
}

// Each row told apart by its red and green (y / 256, y % 256), the blue a ramp across: rows
// that deflate well and no two alike, so that a block or a run of blocks put in another's place
// shows.
BitmapHandle numberedRows(int width, int height) {
  BitmapHandle bitmap = Bitmap::create(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      setPixel(*bitmap, x, y, rgb(static_cast<std::uint8_t>(y >> 8), static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x * 7)));
  return bitmap;
}

enum class Cut { Bands, Pieces };

// Hands the bitmap to `sink` in bands of `bandRows` rows, or every row in pieces of `columns`.
template <typename Sink>
bool writeBitmap(Sink& sink, SafeFile& file, const Bitmap& bitmap, int bandRows, Cut cut, int columns = 0) {
  if (!sink.begin(file, {bitmap.width(), bitmap.height()})) return false;
  for (int top = 0; top < bitmap.height(); top += bandRows) {
    const int rows = std::min(bandRows, bitmap.height() - top);
    if (cut == Cut::Bands) {
      if (!sink.take(imaging::bandOf(bitmap, top, rows))) return false;
      continue;
    }
    for (int y = top; y < top + rows; ++y)
      for (int left = 0; left < bitmap.width(); left += columns) {
        imaging::Band piece = imaging::bandOf(bitmap, y, 1);
        piece.left = left;
        piece.columns = std::min(columns, bitmap.width() - left);
        piece.bits = bitmap.row(y) + 3 * left;
        if (!sink.take(piece)) return false;
      }
  }
  return sink.finish();
}

// libtiff's own reading of the file: "" when its rows are the bitmap's, red-green-blue.
std::string libtiffDifference(const fs::path& path, const Bitmap& bitmap) {
  TIFFSetWarningHandler(nullptr);
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (tiff == nullptr) return "libtiff cannot open it";
  std::uint32_t width = 0, height = 0;
  std::uint16_t bits = 0, samples = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  std::string why;
  if (width != static_cast<std::uint32_t>(bitmap.width()) || height != static_cast<std::uint32_t>(bitmap.height()) ||
      bits != 8 || samples != 3)
    why = "size or layout " + std::to_string(width) + " x " + std::to_string(height);
  std::vector<std::uint8_t> row(TIFFScanlineSize(tiff));
  for (std::uint32_t y = 0; why.empty() && y < height; ++y) {
    if (TIFFReadScanline(tiff, row.data(), y) < 0) why = "row " + std::to_string(y) + " unreadable";
    for (int x = 0; why.empty() && x < bitmap.width(); ++x) {
      const std::uint8_t* b = bitmap.row(static_cast<int>(y)) + 3 * x;
      if (row[3 * x] != b[2] || row[3 * x + 1] != b[1] || row[3 * x + 2] != b[0])
        why = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") differs";
    }
  }
  TIFFClose(tiff);
  return why;
}

// OpenImageIO's reading of the file against the bitmap's pixels.
std::string exrDifference(const fs::path& path, const Bitmap& bitmap) {
  std::vector<std::uint8_t> rgb;
  for (int y = 0; y < bitmap.height(); ++y)
    for (int x = 0; x < bitmap.width(); ++x)
      for (int c = 2; c >= 0; --c) rgb.push_back(bitmap.row(y)[3 * x + c]);
  return testsupport::exrDifferenceFrom(path.string(), bitmap.width(), bitmap.height(), rgb.data());
}

using TiffExrWriterTest = testsupport::TempFolderTest;

struct Fixture {
  const char* name;
  BitmapHandle bitmap;
  int bandRows;
  Cut cut;
  int columns;
  int stripRows;  // TIFF rows a strip; 0 the writer's choice
};

std::vector<Fixture> fixtures() {
  std::vector<Fixture> all;
  all.push_back({"6x5 whole", redOverBlue(), 5, Cut::Bands, 0, 0});
  all.push_back({"6x5 row by row, strips of 2", redOverBlue(), 1, Cut::Bands, 0, 2});
  all.push_back({"6x5 in pieces of 4", redOverBlue(), 1, Cut::Pieces, 4, 0});
  all.push_back({"255x97 bands of 7, strips of 3", ramps(255, 97), 7, Cut::Bands, 0, 3});
  all.push_back({"255x40 in pieces of 100, strips of 6", ramps(255, 40), 3, Cut::Pieces, 100, 6});
  all.push_back({"37x21 of noise, bands of 5", noise(37, 21), 5, Cut::Bands, 0, 0});
  // OpenEXR hands narrow blocks to its threads several at a time: here 157 blocks, the last of
  // 4 rows, in more runs than are in flight at once, the last run short.
  all.push_back({"600x2500 numbered rows, bands of 100", numberedRows(600, 2500), 100, Cut::Bands, 0, 0});
  return all;
}

}  // namespace

// The TIFF holds the bitmap's pixels as Pillow and libtiff read them, however the bands and the
// strips are cut, with the sRGB profile and as a classic TIFF at these sizes.
TEST_F(TiffExrWriterTest, TiffPixelsAreTheBitmapsForEveryCut) {
  for (const Fixture& f : fixtures()) {
    const fs::path path = dir_ / "out.tif";
    SafeFile file(path.string());
    TiffSettings settings;
    settings.stripRows = f.stripRows;
    settings.threads = 3;
    TiffWriter writer(settings);
    ASSERT_TRUE(writeBitmap(writer, file, *f.bitmap, f.bandRows, f.cut, f.columns)) << f.name << ": " << writer.error().code;
    ASSERT_TRUE(file.commit()) << f.name;
    EXPECT_FALSE(writer.bigTiff()) << f.name;
    EXPECT_EQ(differenceFrom(readWithPillow(path.string()), *f.bitmap, "TIFF"), "") << f.name;
    EXPECT_EQ(libtiffDifference(path, *f.bitmap), "") << f.name;
    const std::vector<std::uint8_t> bytes = testsupport::readBytes(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), std::string("II*\0", 4)) << f.name;
  }
}

// The profile in the TIFF is sRGB to a colour manager (littleCMS, through Pillow): named so, and
// converting to its own built-in sRGB changes no pixel value by more than rounding.
TEST_F(TiffExrWriterTest, TheTiffProfileIsSrgbToAColourManager) {
  const BitmapHandle bitmap = ramps(255, 9);
  const fs::path path = dir_ / "p.tif";
  SafeFile file(path.string());
  TiffWriter writer;
  ASSERT_TRUE(writeBitmap(writer, file, *bitmap, 9, Cut::Bands));
  ASSERT_TRUE(file.commit());
  const std::string script =
      "import io, sys\n"
      "from PIL import Image, ImageCms\n"
      "im = Image.open(sys.argv[1])\n"
      "profile = ImageCms.ImageCmsProfile(io.BytesIO(im.info[\"icc_profile\"]))\n"
      "t = ImageCms.buildTransform(profile, ImageCms.createProfile(\"sRGB\"), \"RGB\", \"RGB\")\n"
      "out = ImageCms.applyTransform(im, t)\n"
      "print(profile.profile.profile_description, max(abs(a - b) for a, b in zip(im.tobytes(), out.tobytes())))\n";
  FILE* pipe = ::popen(("/usr/bin/python3 -c '" + script + "' '" + path.string() + "' 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
  EXPECT_EQ(::pclose(pipe), 0) << output;
  EXPECT_TRUE(output == "sRGB 0\n" || output == "sRGB 1\n") << output;
}

// Strips that repeat are written from the bytes of the first; the file reads the same as one
// written with nothing to reuse (every row distinct in the 6x5 case is the control above).
TEST_F(TiffExrWriterTest, RepeatedStripsReuseTheirBytes) {
  const BitmapHandle bitmap = ramps(200, 90);  // rows repeat every 3, so strips of 3 all repeat
  SafeFile file((dir_ / "r.tif").string());
  TiffSettings settings;
  settings.stripRows = 3;
  TiffWriter writer(settings);
  ASSERT_TRUE(writeBitmap(writer, file, *bitmap, 11, Cut::Bands));
  ASSERT_TRUE(file.commit());
  EXPECT_EQ(writer.reusedStrips(), 29u);
  EXPECT_EQ(libtiffDifference(dir_ / "r.tif", *bitmap), "");
}

// A wide pattern's period of strips is kept whole however wide its rows, as long as they repeat
// across: 1024 distinct rows of 16384 pixels (48 MiB, 64 strips of 16 rows) three times over. The
// second and third periods are written from the first one's bytes, and read back as drawn.
TEST_F(TiffExrWriterTest, AWidePeriodIsKeptWhole) {
  constexpr int kWidth = 16384, kPeriod = 1024, kHeight = 3 * kPeriod;
  const BitmapHandle period = Bitmap::create(kWidth, kPeriod);
  ASSERT_NE(period, nullptr);
  for (int y = 0; y < kPeriod; ++y)
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* p = period->row(y) + 3 * x;
      p[0] = static_cast<std::uint8_t>(y);
      p[1] = static_cast<std::uint8_t>(y >> 8);
      p[2] = static_cast<std::uint8_t>(x % 16 * 16);
    }
  const fs::path path = dir_ / "wide.tif";
  SafeFile file(path.string());
  TiffWriter writer;
  ASSERT_TRUE(writer.begin(file, {kWidth, kHeight}));
  for (int top = 0; top < kHeight; top += 64) {
    imaging::Band b = imaging::bandOf(*period, top % kPeriod, 64);
    b.imageHeight = kHeight;
    b.top = top;
    ASSERT_TRUE(writer.take(b)) << top;
  }
  ASSERT_TRUE(writer.finish());
  ASSERT_TRUE(file.commit());
  EXPECT_EQ(writer.reusedStrips(), 2u * kPeriod / 16);
  const std::unique_ptr<TIFF, void (*)(TIFF*)> opened(TIFFOpen(path.c_str(), "r"), TIFFClose);
  ASSERT_NE(opened, nullptr);
  std::uint32_t stripRows = 0;
  TIFFGetField(opened.get(), TIFFTAG_ROWSPERSTRIP, &stripRows);
  ASSERT_EQ(stripRows, 16u);
  std::vector<std::uint8_t> strip(static_cast<std::size_t>(TIFFStripSize(opened.get())));
  for (const int y : {0, 1000, kPeriod + 16, 2 * kPeriod + 1000, kHeight - 1}) {
    const std::uint32_t index = TIFFComputeStrip(opened.get(), static_cast<std::uint32_t>(y), 0);
    ASSERT_GT(TIFFReadEncodedStrip(opened.get(), index, strip.data(), -1), 0) << y;
    const std::uint8_t* row = strip.data() + static_cast<std::size_t>(y) % stripRows * 3 * kWidth;
    for (int x = 0; x < kWidth; x += 331) {
      const std::uint8_t* b = period->row(y % kPeriod) + 3 * x;
      ASSERT_EQ(row[3 * x], b[2]) << x << ", " << y;
      ASSERT_EQ(row[3 * x + 1], b[1]) << x << ", " << y;
      ASSERT_EQ(row[3 * x + 2], b[0]) << x << ", " << y;
    }
  }
}

// A file that could pass 4 GiB is a BigTIFF (65536 x 21846 is 4 GiB and a little of pixels),
// and libtiff reads it: its first, a middle and its last row. The rows are all alike, so the
// strips are reused and the file stays small.
TEST_F(TiffExrWriterTest, AFileThatCouldPass4GiBIsABigTiff) {
  constexpr int kWidth = 65536, kHeight = 21846;
  const BitmapHandle band = ramps(kWidth, 64);
  for (int y = 1; y < 64; ++y) std::memcpy(band->row(y), band->row(0), 3 * static_cast<std::size_t>(kWidth));
  const fs::path path = dir_ / "big.tif";
  SafeFile file(path.string());
  TiffWriter writer;
  ASSERT_TRUE(writer.begin(file, {kWidth, kHeight}));
  EXPECT_TRUE(writer.bigTiff());
  for (int top = 0; top < kHeight; top += 64) {
    imaging::Band b = imaging::bandOf(*band, 0, std::min(64, kHeight - top));
    b.imageHeight = kHeight;
    b.top = top;
    ASSERT_TRUE(writer.take(b)) << top;
  }
  ASSERT_TRUE(writer.finish());
  ASSERT_TRUE(file.commit());
  const std::vector<std::uint8_t> bytes = testsupport::readBytes(path);
  ASSERT_GE(bytes.size(), 16u);
  EXPECT_EQ(bytes[2] | bytes[3] << 8, 43);  // BigTIFF's version
  const std::unique_ptr<TIFF, void (*)(TIFF*)> opened(TIFFOpen(path.c_str(), "r"), TIFFClose);
  TIFF* tiff = opened.get();
  ASSERT_NE(tiff, nullptr);
  ASSERT_EQ(TIFFScanlineSize(tiff), 3 * kWidth);
  std::vector<std::uint8_t> strip(static_cast<std::size_t>(TIFFStripSize(tiff)));
  for (const std::uint32_t y : {0u, 10923u, static_cast<std::uint32_t>(kHeight - 1)}) {
    // The strip that holds row y, read whole: libtiff reads compressed rows from a strip's start.
    const std::uint32_t index = TIFFComputeStrip(tiff, y, 0);
    ASSERT_GT(TIFFReadEncodedStrip(tiff, index, strip.data(), -1), 0) << y;
    std::uint32_t stripRows = 0;
    TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &stripRows);
    const std::uint8_t* row = strip.data() + static_cast<std::size_t>(y % stripRows) * 3 * kWidth;
    for (int x = 0; x < kWidth; x += 997) {
      const std::uint8_t* b = band->row(0) + 3 * x;
      ASSERT_EQ(row[3 * x], b[2]) << x << ", " << y;
      ASSERT_EQ(row[3 * x + 1], b[1]) << x << ", " << y;
      ASSERT_EQ(row[3 * x + 2], b[0]) << x << ", " << y;
    }
  }
}

namespace {

// Rows whose first 40 pixels are one colour a pair of rows (so that segments there equal the one
// before them, within a row and across rows and strips) and whose rest is noise (so that a
// segment out of place, lost or doubled shows).
BitmapHandle runsThenNoise(int width, int height) {
  BitmapHandle bitmap = noise(width, height);
  for (int y = 0; y < height; ++y)
    platform::fillRect(*bitmap, {0, y, std::min(width, 40), 1}, rgb(static_cast<std::uint8_t>(40 * (y / 2)), 0x80, 0x33));
  return bitmap;
}

// zlib's own reading of every strip, apart from libtiff's: "" when each strip's bytes are one
// whole zlib stream, its Adler-32 right and nothing after it, that inflates to exactly the strip's
// rows of the bitmap, red-green-blue.
std::string stripStreamComplaint(const fs::path& path, const Bitmap& bitmap) {
  const std::unique_ptr<TIFF, void (*)(TIFF*)> opened(TIFFOpen(path.c_str(), "r"), TIFFClose);
  if (opened == nullptr) return "libtiff cannot open it";
  TIFF* tiff = opened.get();
  std::uint32_t stripRows = 0;
  TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &stripRows);
  const std::size_t rowBytes = 3 * static_cast<std::size_t>(bitmap.width());
  for (std::uint32_t strip = 0; strip < TIFFNumberOfStrips(tiff); ++strip) {
    const int top = static_cast<int>(strip * stripRows);
    const int rows = std::min(static_cast<int>(stripRows), bitmap.height() - top);
    std::vector<std::uint8_t> want;
    for (int y = top; y < top + rows; ++y)
      for (int x = 0; x < bitmap.width(); ++x)
        for (int c = 2; c >= 0; --c) want.push_back(bitmap.row(y)[3 * x + c]);
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(TIFFRawStripSize(tiff, strip)));
    if (TIFFReadRawStrip(tiff, strip, raw.data(), static_cast<tmsize_t>(raw.size())) != static_cast<tmsize_t>(raw.size()))
      return "strip " + std::to_string(strip) + " unreadable";
    std::vector<std::uint8_t> got(want.size() + 1);
    uLongf produced = got.size();
    uLong consumed = raw.size();
    const int r = uncompress2(got.data(), &produced, raw.data(), &consumed);
    const std::string at = "strip " + std::to_string(strip) + ": ";
    if (r != Z_OK) return at + "zlib says " + std::to_string(r);
    if (consumed != raw.size()) return at + std::to_string(raw.size() - consumed) + " bytes after the stream";
    if (produced != rows * rowBytes) return at + "inflates to " + std::to_string(produced) + " bytes";
    if (!std::equal(want.begin(), want.end(), got.begin())) return at + "other pixels";
  }
  return "";
}

}  // namespace

// Rows long enough to go in segments (the threshold set low for the test) read back as drawn,
// however the segments fall against pixels, pieces, rows and strips and on however many threads:
// every strip one zlib stream that inflates to its rows, and the segments that equal the one
// before them written from its bytes.
TEST_F(TiffExrWriterTest, LongRowsInSegmentsReadBackAsDrawn) {
  struct Case {
    const char* name;
    int width, height, stripRows;
    std::size_t segmentBytes;  // asked for; rounded up to whole pixels
    int bandRows;
    Cut cut;
    int columns;
    int threads;
  };
  const Case cases[] = {
      {"segments of 10 pixels, a row a strip", 97, 6, 0, 30, 6, Cut::Bands, 0, 3},
      {"segments of 32 bytes (11 pixels), pieces of 7", 97, 6, 0, 32, 1, Cut::Pieces, 7, 3},
      {"strips of 4 rows, segments across rows, bands of 3", 97, 9, 4, 120, 3, Cut::Bands, 0, 2},
      {"one thread, pieces of 50", 97, 7, 2, 45, 1, Cut::Pieces, 50, 1},
      {"eight threads, a pixel a segment", 61, 5, 0, 3, 5, Cut::Bands, 0, 8},
      {"one segment a strip", 97, 5, 0, 3000, 5, Cut::Bands, 0, 3},
  };
  for (const Case& c : cases) {
    const BitmapHandle bitmap = runsThenNoise(c.width, c.height);
    const fs::path path = dir_ / "long.tif";
    SafeFile file(path.string());
    TiffSettings settings;
    settings.stripRows = c.stripRows > 0 ? c.stripRows : 1;
    settings.threads = c.threads;
    settings.longRowBytes = 16;
    settings.segmentBytes = c.segmentBytes;
    TiffWriter writer(settings);
    ASSERT_TRUE(writeBitmap(writer, file, *bitmap, c.bandRows, c.cut, c.columns)) << c.name << ": " << writer.error().code;
    ASSERT_TRUE(file.commit()) << c.name;
    EXPECT_TRUE(writer.longRows()) << c.name;
    if (c.segmentBytes < 120) {
      EXPECT_GT(writer.reusedSegments(), 0u) << c.name;
    }
    EXPECT_EQ(libtiffDifference(path, *bitmap), "") << c.name;
    EXPECT_EQ(stripStreamComplaint(path, *bitmap), "") << c.name;
    EXPECT_EQ(differenceFrom(readWithPillow(path.string()), *bitmap, "TIFF"), "") << c.name;
  }
  // Rows within the threshold are gathered into strips as before.
  const BitmapHandle bitmap = runsThenNoise(97, 6);
  SafeFile file((dir_ / "short.tif").string());
  TiffWriter writer;
  ASSERT_TRUE(writeBitmap(writer, file, *bitmap, 6, Cut::Bands));
  EXPECT_FALSE(writer.longRows());
}

// The EXR holds the linear light of the bitmap's sRGB values as OpenImageIO reads them, with the
// sRGB (Rec. 709) chromaticities and ZIP compression.
TEST_F(TiffExrWriterTest, ExrPixelsAreTheLinearLightOfTheBitmapsForEveryCut) {
  for (const Fixture& f : fixtures()) {
    const fs::path path = dir_ / "out.exr";
    SafeFile file(path.string());
    ExrSettings settings;
    settings.threads = 3;
    ExrWriter writer(settings);
    ASSERT_TRUE(writeBitmap(writer, file, *f.bitmap, f.bandRows, f.cut, f.columns)) << f.name << ": " << writer.error().code;
    ASSERT_TRUE(file.commit()) << f.name;
    EXPECT_EQ(exrDifference(path, *f.bitmap), "") << f.name;
  }
  FILE* pipe = ::popen(("oiiotool --info -v '" + (dir_ / "out.exr").string() + "' 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string info;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) info.append(chunk, n);
  ::pclose(pipe);
  EXPECT_NE(info.find("3 channel, half openexr"), std::string::npos) << info;
  EXPECT_NE(info.find("chromaticities: 0.64, 0.33, 0.3, 0.6, 0.15, 0.06, 0.3127, 0.329"), std::string::npos) << info;
  EXPECT_NE(info.find("compression: \"zip\""), std::string::npos) << info;
}

// Blocks so wide that a whole block of split halves for each of many threads would pass the
// writer's memory are split and deflated a piece at a time: the file is the one that one thread
// writes, splitting each block whole, at 8 and at 16 bits. 30000 x 181 is twelve blocks, the
// last of 5 rows, for twelve threads.
TEST_F(TiffExrWriterTest, ExrBlocksSplitInPiecesMakeTheFileOfWholeBlocks) {
  constexpr int kWidth = 30000, kHeight = 181;
  for (const imaging::SampleDepth depth : {imaging::SampleDepth::Eight, imaging::SampleDepth::Sixteen}) {
    const bool wide = depth == imaging::SampleDepth::Sixteen;
    const std::size_t stride = imaging::bandStride(kWidth, depth);
    // Bottom row first, as bands lie; samples that deflate and differ from row to row and from
    // channel to channel.
    std::vector<std::uint8_t> bits(stride * kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        for (int k = 0; k < 3; ++k) {
          const unsigned v = static_cast<unsigned>(x / 5 * (k + 1) + y * 97 + k * 20000);
          std::uint8_t* at = bits.data() + static_cast<std::size_t>(kHeight - 1 - y) * stride;
          if (wide) {
            const std::uint16_t sample = static_cast<std::uint16_t>(v * 37);
            std::memcpy(at + 6 * static_cast<std::size_t>(x) + 2 * k, &sample, 2);
          } else {
            at[3 * static_cast<std::size_t>(x) + k] = static_cast<std::uint8_t>(v);
          }
        }
    std::vector<std::uint8_t> files[2];
    for (int i = 0; i < 2; ++i) {
      const fs::path path = dir_ / "wide.exr";
      SafeFile file(path.string());
      ExrSettings settings;
      settings.threads = i == 0 ? 1 : 12;
      ExrWriter writer(settings);
      ASSERT_TRUE(writer.begin(file, {kWidth, kHeight, depth}));
      for (int top = 0; top < kHeight; top += 20) {
        imaging::Band band;
        band.width = kWidth;
        band.imageHeight = kHeight;
        band.top = top;
        band.rows = std::min(20, kHeight - top);
        band.stride = stride;
        band.depth = depth;
        band.bits = bits.data() + static_cast<std::size_t>(kHeight - top - band.rows) * stride;
        ASSERT_TRUE(writer.take(band)) << writer.error().code;
      }
      ASSERT_TRUE(writer.finish()) << writer.error().code;
      ASSERT_TRUE(file.commit());
      files[i] = testsupport::readBytes(path);
    }
    EXPECT_GT(files[0].size(), 1000u);
    EXPECT_TRUE(files[0] == files[1]) << (wide ? "16" : "8") << " bits";
  }
}

// The half of every 8-bit value is the nearest half to its linear light: 0 and 1 exactly, and
// the decode never runs backwards.
TEST(LinearHalfOfSrgb, IsTheNearestHalfOfTheDecode) {
  float previous = -1;
  for (int v = 0; v < 256; ++v) {
    const std::uint16_t bits = linearHalfOfSrgb(static_cast<std::uint8_t>(v));
    // Decode the half by hand: sign 0, 5 bits of exponent, 10 of fraction.
    const int exponent = bits >> 10, fraction = bits & 0x3FF;
    const double value = exponent == 0 ? std::ldexp(fraction, -24) : std::ldexp(1024 + fraction, exponent - 25);
    const double want = testsupport::linearOfSrgb(static_cast<std::uint8_t>(v));
    const double step = exponent == 0 ? std::ldexp(1.0, -24) : std::ldexp(1.0, exponent - 25);
    EXPECT_LE(std::abs(value - want), step / 2 * (1 + 1e-9)) << v;
    EXPECT_GE(value, previous) << v;
    previous = static_cast<float>(value);
  }
  EXPECT_EQ(linearHalfOfSrgb(0), 0u);
  EXPECT_EQ(linearHalfOfSrgb(255), 0x3C00u);
  // 16-bit samples alike, and 257 b as byte b.
  previous = -1;
  for (int v = 0; v < 65536; ++v) {
    const std::uint16_t bits = linearHalfOfSrgb16(static_cast<std::uint16_t>(v));
    const int exponent = bits >> 10, fraction = bits & 0x3FF;
    const double value = exponent == 0 ? std::ldexp(fraction, -24) : std::ldexp(1024 + fraction, exponent - 25);
    const double step = exponent == 0 ? std::ldexp(1.0, -24) : std::ldexp(1.0, exponent - 25);
    ASSERT_LE(std::abs(value - testsupport::linearOfSrgb16(static_cast<std::uint16_t>(v))), step / 2 * (1 + 1e-9)) << v;
    ASSERT_GE(value, previous) << v;
    previous = static_cast<float>(value);
    if (v % 257 == 0) {
      ASSERT_EQ(bits, linearHalfOfSrgb(static_cast<std::uint8_t>(v / 257))) << v;
    }
  }
}

// Both formats write their tables at the front after the pixels, so a pipe is refused at once,
// in words, and nothing reaches it.
TEST_F(TiffExrWriterTest, PipesAreRefusedInWords) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string name = "/proc/self/fd/" + std::to_string(ends[1]);
  const BitmapHandle bitmap = redOverBlue();
  {
    SafeFile file(name);
    ASSERT_TRUE(file.ok());
    TiffWriter tiff;
    EXPECT_FALSE(tiff.begin(file, {6, 5}));
    EXPECT_EQ(tiff.error().code, ESPIPE);
    EXPECT_NE(tiff.error().words, nullptr);
    EXPECT_FALSE(tiff.take(imaging::bandOf(*bitmap)));
    ExrWriter exr;
    EXPECT_FALSE(exr.begin(file, {6, 5}));
    EXPECT_EQ(exr.error().code, ESPIPE);
    EXPECT_NE(exr.error().words, nullptr);
  }
  ::close(ends[1]);
  char byte;
  EXPECT_EQ(::read(ends[0], &byte, 1), 0);
  ::close(ends[0]);
}

// Bands out of order, of another width or missing at the end fail and keep failing.
TEST_F(TiffExrWriterTest, MisuseFails) {
  const BitmapHandle bitmap = ramps(30, 20);
  const BitmapHandle narrow = ramps(29, 20);
  for (int kind = 0; kind < 3; ++kind) {
    SafeFile tiffFile((dir_ / "m.tif").string());
    SafeFile exrFile((dir_ / "m.exr").string());
    TiffWriter tiff;
    ExrWriter exr;
    ASSERT_TRUE(tiff.begin(tiffFile, {30, 20}));
    ASSERT_TRUE(exr.begin(exrFile, {30, 20}));
    bool tiffOk = true, exrOk = true;
    if (kind == 0) {  // the second band first
      tiffOk = tiff.take(imaging::bandOf(*bitmap, 10, 10));
      exrOk = exr.take(imaging::bandOf(*bitmap, 10, 10));
    } else if (kind == 1) {  // another width
      tiffOk = tiff.take(imaging::bandOf(*narrow, 0, 10));
      exrOk = exr.take(imaging::bandOf(*narrow, 0, 10));
    } else {  // the last rows missing
      tiffOk = tiff.take(imaging::bandOf(*bitmap, 0, 10)) && tiff.finish();
      exrOk = exr.take(imaging::bandOf(*bitmap, 0, 10)) && exr.finish();
    }
    EXPECT_FALSE(tiffOk) << kind;
    EXPECT_FALSE(exrOk) << kind;
    EXPECT_EQ(tiff.error().code, EINVAL) << kind;
    EXPECT_EQ(exr.error().code, EINVAL) << kind;
    EXPECT_FALSE(tiff.take(imaging::bandOf(*bitmap, 0, 20)));
    EXPECT_FALSE(exr.take(imaging::bandOf(*bitmap, 0, 20)));
  }
}

// Rows so wide that a block of them (16 rows, or all of a shorter picture) would hold more than
// the 2 GiB of halves that a block's size in the file can count are refused at begin, in words,
// before anything is held.
TEST_F(TiffExrWriterTest, ExrRowsTooWideForABlockAreRefused) {
  struct Size {
    int width, height;
  };
  for (const Size size : {Size{22369622, 16}, Size{22369622, 100}, Size{357913942, 1}, Size{200000000, 12}}) {
    const fs::path path = dir_ / "wide.exr";
    SafeFile file(path.string());
    ExrWriter writer;
    EXPECT_FALSE(writer.begin(file, {size.width, size.height})) << size.width << " x " << size.height;
    EXPECT_EQ(writer.error().code, EFBIG) << size.width << " x " << size.height;
    ASSERT_NE(writer.error().words, nullptr);
    EXPECT_NE(std::string(writer.error().words).find("2 GiB"), std::string::npos) << writer.error().words;
  }
}
