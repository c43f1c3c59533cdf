// SPDX-License-Identifier: MIT
#include "output/png_encoder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "output/safe_file.h"
#include "imaging/band.h"
#include "platform/bitmap.h"
#include "platform/draw.h"
#include "tests/support/allocation_sweep.h"
#include "tests/support/files.h"
#include "tests/support/pixels.h"
#include "tests/support/png_readers.h"

using namespace platform;
using namespace imaging;
using namespace output;

namespace fs = std::filesystem;
using platform::Bitmap;
using platform::BitmapHandle;
using testsupport::differenceFrom;
using testsupport::pngcheckComplaint;
using testsupport::pngChunkTypes;
using testsupport::readWithLibpng;
using testsupport::readWithPillow;
using testsupport::setPixel;
using testsupport::zlibComplaint;

namespace {

std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}

// The size of the filtered rows: a filter byte and three bytes a pixel.
std::size_t filteredBytes(const Bitmap& b) {
  return static_cast<std::size_t>(b.height()) * (1 + 3 * static_cast<std::size_t>(b.width()));
}

constexpr COLORREF kRed = rgb(0xFF, 0, 0);
constexpr COLORREF kBlue = rgb(0, 0, 0xFF);
constexpr COLORREF kOdd = rgb(0x12, 0x34, 0x56);

// 6 x 5: the top row red, the rest blue, one distinct pixel off the middle. Rows of 18 bytes get
// 2 of padding, so a stride mistake or a swapped channel or row shows.
BitmapHandle redOverBlue() {
  BitmapHandle bitmap = Bitmap::create(6, 5);
  if (!bitmap) return bitmap;
  platform::fillRect(*bitmap, {0, 0, 6, 5}, kBlue);
  platform::fillRect(*bitmap, {0, 0, 6, 1}, kRed);
  setPixel(*bitmap, 4, 1, kOdd);
  return bitmap;
}

// Seeded pseudo-random pixels on every `randomEvery`-th row and smooth ramps between, so that
// every filter gets chosen somewhere and little repeats.
BitmapHandle noise(int width, int height, std::uint32_t seed, int randomEvery = 4) {
  BitmapHandle bitmap = Bitmap::create(width, height);
  if (!bitmap) return bitmap;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // Smooth in places, so that Sub, Up, Average and Paeth each win some rows.
      const std::uint32_t v = (y % randomEvery == 0) ? seed >> 8 : static_cast<std::uint32_t>(x * 3 + y * 5) * 0x010203u;
      setPixel(*bitmap, x, y, v & 0xFFFFFF);
    }
  return bitmap;
}

// Rows given by `rowKind` (one of a few distinct rows, each varied along its length), so that
// segments repeat where the kinds repeat.
BitmapHandle rowsOfKinds(int width, const std::vector<int>& kinds) {
  BitmapHandle bitmap = Bitmap::create(width, static_cast<int>(kinds.size()));
  if (!bitmap) return bitmap;
  for (int y = 0; y < bitmap->height(); ++y)
    for (int x = 0; x < width; ++x) {
      const auto k = static_cast<std::uint32_t>(kinds[static_cast<std::size_t>(y)]);
      setPixel(*bitmap, x, y, ((k * 0x3A7F13u) ^ (static_cast<std::uint32_t>(x) * 0x010305u)) & 0xFFFFFF);
    }
  return bitmap;
}

// The same, but each row repeating every `period` pixels across, as pattern rows repeat one run of
// the text.
BitmapHandle repeatingRowsOfKinds(int width, int period, const std::vector<int>& kinds) {
  BitmapHandle bitmap = Bitmap::create(width, static_cast<int>(kinds.size()));
  if (!bitmap) return bitmap;
  for (int y = 0; y < bitmap->height(); ++y)
    for (int x = 0; x < width; ++x) {
      const auto k = static_cast<std::uint32_t>(kinds[static_cast<std::size_t>(y)]);
      setPixel(*bitmap, x, y, ((k * 0x3A7F13u) ^ (static_cast<std::uint32_t>(x % period) * 0x010305u)) & 0xFFFFFF);
    }
  return bitmap;
}

struct Encoded {
  bool ok = false;
  int error = 0;
  std::uint64_t reused = 0;
  std::vector<std::uint8_t> bytes;
};

// Encodes in bands of `bandRows` rows into `path` and reads the file back.
Encoded encode(const Bitmap& bitmap, const fs::path& path, int bandRows, const PngEncoderTuning& tuning) {
  Encoded result;
  {
    SafeFile file(path.string());
    PngEncoder encoder(tuning);
    bool ok = encoder.begin(file, {bitmap.width(), bitmap.height()});
    for (int top = 0; ok && top < bitmap.height(); top += bandRows)
      ok = encoder.take(imaging::bandOf(bitmap, top, std::min(bandRows, bitmap.height() - top)));
    ok = ok && encoder.finish() && file.commit();
    result.ok = ok;
    result.error = encoder.error().code != 0 ? encoder.error().code : file.error();
    result.reused = encoder.reusedSegments();
  }
  if (result.ok) result.bytes = testsupport::readBytes(path);
  return result;
}

using PngEncoderTest = testsupport::TempFolderTest;

TEST_F(PngEncoderTest, SmallPictureHasTheHeaderAndPixelsEveryReaderAgreesOn) {
  BitmapHandle bitmap = redOverBlue();
  ASSERT_TRUE(bitmap);
  const fs::path path = dir_ / "six_by_five.png";
  const Encoded e = encode(*bitmap, path, 5, {});
  ASSERT_TRUE(e.ok) << std::strerror(e.error);
  const std::vector<std::uint8_t>& f = e.bytes;
  ASSERT_GE(f.size(), 8u + 25u + 12u + 12u);

  const std::vector<std::uint8_t> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_EQ(std::vector<std::uint8_t>(f.begin(), f.begin() + 8), signature);
  EXPECT_EQ(get32(f, 8), 13u) << "IHDR length";
  EXPECT_EQ(std::string(f.begin() + 12, f.begin() + 16), "IHDR");
  EXPECT_EQ(get32(f, 16), 6u) << "width";
  EXPECT_EQ(get32(f, 20), 5u) << "height";
  EXPECT_EQ(f[24], 8) << "bit depth";
  EXPECT_EQ(f[25], 2) << "colour type RGB";
  EXPECT_EQ(f[26], 0) << "compression";
  EXPECT_EQ(f[27], 0) << "filter method";
  EXPECT_EQ(f[28], 0) << "interlace";
  // Nothing but the image: no pHYs, no text, no gamma.
  const std::vector<std::string> chunks = pngChunkTypes(f);
  EXPECT_EQ(chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  // IEND closes the file, with nothing after it.
  EXPECT_EQ(std::vector<std::uint8_t>(f.end() - 12, f.end()),
            (std::vector<std::uint8_t>{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));

  EXPECT_EQ(differenceFrom(readWithLibpng(path.string()), *bitmap, "PNG"), "");
  EXPECT_EQ(differenceFrom(readWithPillow(path.string()), *bitmap, "PNG"), "");
  EXPECT_EQ(pngcheckComplaint(path.string()), "");
  EXPECT_EQ(zlibComplaint(f, filteredBytes(*bitmap)), "");
}

// However the rows arrive, however many threads compress and whether or not segments are
// reused, the file is byte for byte the one made from the whole picture without reuse, and it
// decodes to the picture.
TEST_F(PngEncoderTest, EveryWayOfHandingOverTheRowsGivesTheSameFile) {
  struct Picture {
    const char* name;
    BitmapHandle bitmap;
  };
  std::vector<Picture> pictures;
  pictures.push_back({"1x1", rowsOfKinds(1, {3})});
  pictures.push_back({"5x2", rowsOfKinds(5, {1, 2})});
  pictures.push_back({"6x5 red over blue", redOverBlue()});
  pictures.push_back({"37x23 noise", noise(37, 23, 7)});
  // Repeated pairs of rows below different rows, and a repeat cut short at the bottom.
  pictures.push_back({"9x13 repeats", rowsOfKinds(9, {1, 2, 3, 4, 1, 2, 5, 6, 1, 2, 1, 2, 1})});
  pictures.push_back({"64x40 period 8", rowsOfKinds(64, {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7,
                                                          0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7,
                                                          0, 1, 2, 3, 4, 5, 6, 7})});
  // Rows that repeat across, and a segment that equals a kept one for its first rows only.
  pictures.push_back({"50x22 repeating across", repeatingRowsOfKinds(50, 6, {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 9, 1, 2, 3,
                                                                              4, 5, 6, 7, 8, 1, 2})});
  struct Way {
    const char* name;
    std::size_t cacheBytes;
    int threads;
  };
  const Way ways[] = {
      {"reuse, 1 thread", 1 << 20, 1},
      {"reuse, 2 threads", 1 << 20, 2},
      {"reuse, 7 threads", 1 << 20, 7},
      {"a cache of two segments", 0, 1},  // cacheBytes worked out per picture below
      {"segments too large to keep: streamed", 16, 1},
  };
  for (const Picture& p : pictures) {
    ASSERT_TRUE(p.bitmap) << p.name;
    const Bitmap& bitmap = *p.bitmap;
    for (int segmentRows : {1, 2, 3, 0}) {
      PngEncoderTuning plain;
      plain.segmentRows = segmentRows;
      plain.cacheBytes = 0;
      plain.threads = 1;
      const fs::path reference = dir_ / "reference.png";
      const Encoded want = encode(bitmap, reference, bitmap.height(), plain);
      const std::string base = std::string(p.name) + ", segments of " + std::to_string(segmentRows) + " rows";
      ASSERT_TRUE(want.ok) << base;
      EXPECT_EQ(want.reused, 0u) << base;
      EXPECT_EQ(differenceFrom(readWithLibpng(reference.string()), bitmap, "PNG"), "") << base;
      EXPECT_EQ(pngcheckComplaint(reference.string()), "") << base;
      EXPECT_EQ(zlibComplaint(want.bytes, filteredBytes(bitmap)), "") << base;
      for (int bandRows : {1, 2, 7, bitmap.height()}) {
        for (const Way& w : ways) {
          PngEncoderTuning tuning;
          tuning.segmentRows = segmentRows;
          tuning.threads = w.threads;
          tuning.cacheBytes = w.cacheBytes != 0 ? w.cacheBytes
                                                : 4 * 3 * static_cast<std::size_t>(bitmap.width()) *
                                                      static_cast<std::size_t>(segmentRows == 0 ? bitmap.height() : segmentRows) * 2;
          const std::string name = base + ", bands of " + std::to_string(bandRows) + ", " + w.name;
          const Encoded got = encode(bitmap, dir_ / "got.png", bandRows, tuning);
          ASSERT_TRUE(got.ok) << name << ": " << std::strerror(got.error);
          EXPECT_EQ(got.bytes, want.bytes) << name;
        }
      }
    }
  }
}

// Segments that repeat are reused, also where other rows lie above them, and the file still
// decodes to the picture in both readers: a reused segment must not lean on the row above.
TEST_F(PngEncoderTest, RepeatedSegmentsAreReusedBelowOtherRows) {
  BitmapHandle bitmap = rowsOfKinds(40, {1, 2, 3, 4, 1, 2, 5, 6, 1, 2, 3, 4});
  ASSERT_TRUE(bitmap);
  PngEncoderTuning tuning;
  tuning.segmentRows = 2;
  for (int threads : {1, 3}) {
    tuning.threads = threads;
    const fs::path path = dir_ / "repeats.png";
    const Encoded e = encode(*bitmap, path, 3, tuning);
    ASSERT_TRUE(e.ok) << threads;
    // Segments: (1,2) (3,4) (1,2) (5,6) (1,2) (3,4): three of them seen before.
    EXPECT_EQ(e.reused, 3u) << threads;
    EXPECT_EQ(differenceFrom(readWithLibpng(path.string()), *bitmap, "PNG"), "") << threads;
    EXPECT_EQ(differenceFrom(readWithPillow(path.string()), *bitmap, "PNG"), "") << threads;
    EXPECT_EQ(pngcheckComplaint(path.string()), "") << threads;
    EXPECT_EQ(zlibComplaint(e.bytes, filteredBytes(*bitmap)), "") << threads;
  }
}

// Helpers compress segments while this thread gathers the next ones and writes out those
// ready: an allocation that fails anywhere, on any thread, gives the same file or a clean
// failure that leaves no file, never a wrong one or a run that waits for ever.
TEST_F(PngEncoderTest, AFailedAllocationWhileHelpersCompressGivesTheSameFileOrNone) {
  BitmapHandle bitmap = rowsOfKinds(40, {1, 2, 3, 4, 1, 2, 5, 6, 1, 2, 3, 4, 7, 8, 1, 2});
  ASSERT_TRUE(bitmap);
  PngEncoderTuning tuning;
  tuning.segmentRows = 2;
  tuning.threads = 3;
  const Encoded want = encode(*bitmap, dir_ / "want.png", 3, tuning);
  ASSERT_TRUE(want.ok);
  const std::uint64_t count = testsupport::countAllocations([&] { encode(*bitmap, dir_ / "count.png", 3, tuning); });
  ASSERT_GT(count, 10u);
  int failed = 0;
  // Helpers take their allocations in any order, so a few more than one run counted.
  for (const testsupport::Injection& injection : testsupport::injectionsFor(count + 8)) {
    const fs::path path = dir_ / ("got-" + injection.environmentValue() + ".png");
    Encoded got;
    {
      testsupport::ArmedFailure armed(injection);
      got = encode(*bitmap, path, 3, tuning);
    }
    if (got.ok) {
      EXPECT_EQ(got.bytes, want.bytes) << injection.name();
    } else {
      ++failed;
      EXPECT_EQ(got.error, ENOMEM) << injection.name();
      EXPECT_FALSE(fs::exists(path)) << injection.name();
    }
  }
  EXPECT_GT(failed, 0);
}

// Rows that repeat across are kept in the bytes of one repeat, so the segments of a pattern are
// reused even where one vertical period of it holds more pixels than the cache.
TEST_F(PngEncoderTest, APeriodLongerThanTheCacheIsReusedWhenItsRowsRepeatAcross) {
  std::vector<int> kinds;
  for (int y = 0; y < 120; ++y) kinds.push_back(y % 40);  // 3 periods of 40 rows, 10 segments each
  BitmapHandle bitmap = repeatingRowsOfKinds(600, 12, kinds);
  ASSERT_TRUE(bitmap);
  PngEncoderTuning tuning;
  tuning.segmentRows = 4;
  tuning.threads = 2;
  tuning.cacheBytes = 32 << 10;  // 4 segments of pixels; one period's pixels take 72000 bytes
  const fs::path path = dir_ / "period.png";
  const Encoded e = encode(*bitmap, path, 7, tuning);
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(e.reused, 20u);
  EXPECT_EQ(differenceFrom(readWithLibpng(path.string()), *bitmap, "PNG"), "");
  EXPECT_EQ(zlibComplaint(e.bytes, filteredBytes(*bitmap)), "");
}

// The cache holds what repeats: segments never seen again (the rows of labelled cells) take
// only a small share of it, so they do not push out a segment that has repeated and repeats again.
TEST_F(PngEncoderTest, SegmentsThatNeverRepeatDoNotPushOutOneThatDoes) {
  std::vector<int> kinds = {1, 1};
  for (int k = 2; k < 30; ++k) kinds.push_back(k);  // 28 rows seen once, more than the cache holds
  kinds.push_back(1);
  BitmapHandle bitmap = rowsOfKinds(64, kinds);
  ASSERT_TRUE(bitmap);
  PngEncoderTuning plain;
  plain.segmentRows = 1;
  plain.cacheBytes = 0;
  plain.threads = 1;
  const Encoded want = encode(*bitmap, dir_ / "reference.png", 5, plain);
  ASSERT_TRUE(want.ok);
  for (int threads : {1, 3}) {
    PngEncoderTuning tuning = plain;
    tuning.threads = threads;
    tuning.cacheBytes = 4 << 10;  // some 10 rows with their compressed bytes
    const fs::path path = dir_ / "repeats.png";
    const Encoded e = encode(*bitmap, path, 5, tuning);
    ASSERT_TRUE(e.ok) << threads;
    // The second row takes the first one's bytes, and so does the last.
    EXPECT_EQ(e.reused, 2u) << threads;
    EXPECT_EQ(e.bytes, want.bytes) << threads;
    EXPECT_EQ(differenceFrom(readWithLibpng(path.string()), *bitmap, "PNG"), "") << threads;
  }
}

// Image data past one chunk's worth is split over several IDAT chunks, which readers join.
TEST_F(PngEncoderTest, LargeImageDataSpansSeveralChunks) {
  BitmapHandle bitmap = noise(700, 700, 11, 1);
  ASSERT_TRUE(bitmap);
  const fs::path path = dir_ / "noise.png";
  const Encoded e = encode(*bitmap, path, 64, {});
  ASSERT_TRUE(e.ok);
  const std::vector<std::string> chunks = pngChunkTypes(e.bytes);
  EXPECT_GE(std::count(chunks.begin(), chunks.end(), std::string("IDAT")), 2);
  EXPECT_EQ(chunks.front(), "IHDR");
  EXPECT_EQ(chunks.back(), "IEND");
  EXPECT_EQ(differenceFrom(readWithLibpng(path.string()), *bitmap, "PNG"), "");
  EXPECT_EQ(pngcheckComplaint(path.string()), "");
  EXPECT_EQ(zlibComplaint(e.bytes, filteredBytes(*bitmap)), "");
}

// Only appends: a pipe, which cannot seek, receives the whole file.
TEST_F(PngEncoderTest, WritesIntoAPipe) {
  BitmapHandle bitmap = noise(50, 30, 3);
  ASSERT_TRUE(bitmap);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::string received;
  std::thread reader([&] {
    char chunk[4096];
    for (ssize_t n; (n = ::read(ends[0], chunk, sizeof chunk)) > 0;) received.append(chunk, static_cast<std::size_t>(n));
  });
  bool ok = false;
  {
    SafeFile file("/proc/self/fd/" + std::to_string(ends[1]));
    EXPECT_FALSE(file.seekable());
    PngEncoder encoder;
    ok = encoder.begin(file, {50, 30}) && encoder.take(imaging::bandOf(*bitmap, 0, 13)) &&
         encoder.take(imaging::bandOf(*bitmap, 13, 17)) && encoder.finish() && file.commit();
  }
  ::close(ends[1]);
  reader.join();
  ::close(ends[0]);
  ASSERT_TRUE(ok);
  const fs::path copy = dir_ / "from_pipe.png";
  std::ofstream(copy, std::ios::binary) << received;
  EXPECT_EQ(differenceFrom(readWithLibpng(copy.string()), *bitmap, "PNG"), "");
  EXPECT_EQ(zlibComplaint(std::vector<std::uint8_t>(received.begin(), received.end()), filteredBytes(*bitmap)), "");
}

// Rows too wide to hand over whole come in pieces, alone or between whole bands; each piece's
// pixels land where they belong, whatever the cache, the threads or the cut of the pieces.
TEST_F(PngEncoderTest, RowsInPiecesDecodeToThePicture) {
  BitmapHandle bitmap = noise(50, 9, 21);
  ASSERT_TRUE(bitmap);
  const Bitmap& b = *bitmap;
  // Which rows come in pieces, as a string of 9 marks: 'p' pieces, 'b' part of a whole band.
  const char* layouts[] = {"ppppppppp", "bbbpppbbb", "pbpbpbpbp", "bbbbbbbbp"};
  for (const char* layout : layouts) {
    for (int pieceWidth : {1, 7, 50}) {
      for (const std::size_t cacheBytes : {std::size_t{0}, std::size_t{1} << 20}) {
        PngEncoderTuning tuning;
        tuning.cacheBytes = cacheBytes;
        tuning.segmentRows = 2;
        tuning.threads = 2;
        const std::string name = std::string(layout) + ", pieces of " + std::to_string(pieceWidth) +
                                 (cacheBytes ? ", reuse" : ", no reuse");
        const fs::path path = dir_ / "pieces.png";
        bool ok = false;
        {
          SafeFile file(path.string());
          PngEncoder encoder(tuning);
          ok = encoder.begin(file, {b.width(), b.height()});
          for (int y = 0; ok && y < b.height();) {
            if (layout[y] == 'b') {
              int rows = 0;
              while (y + rows < b.height() && layout[y + rows] == 'b') ++rows;
              ok = encoder.take(imaging::bandOf(b, y, rows));
              y += rows;
              continue;
            }
            for (int left = 0; ok && left < b.width(); left += pieceWidth)
              ok = encoder.take(imaging::pieceOf(b, y, left, std::min(pieceWidth, b.width() - left)));
            ++y;
          }
          ok = ok && encoder.finish() && file.commit();
          EXPECT_EQ(encoder.error().code, 0) << name;
        }
        ASSERT_TRUE(ok) << name;
        EXPECT_EQ(differenceFrom(readWithLibpng(path.string()), b, "PNG"), "") << name;
        EXPECT_EQ(zlibComplaint(testsupport::readBytes(path), filteredBytes(b)), "") << name;
        EXPECT_EQ(pngcheckComplaint(path.string()), "") << name;
      }
    }
  }
}

// Rows in pieces are cut into parts compressed side by side and joined into one stream, each
// part ended on a full flush and counted into the one Adler-32: the file is the same whatever
// the threads, the cut of the pieces and the reuse of equal parts, and every reader finds the
// picture in it.
TEST_F(PngEncoderTest, PartsOfRowsInPiecesJoinIntoOneFileWhateverTheThreads) {
  // Runs of one colour across, as a pattern's wide rows have; rows 0 to 2 alike, a lone pixel in
  // row 3, noise in row 5: parts that equal earlier parts of their row, of earlier rows, parts
  // that equal one another's pixels but not the pixel to their left, and parts that are new.
  constexpr int kWidth = 301;
  constexpr int kHeight = 7;
  BitmapHandle bitmap = Bitmap::create(kWidth, kHeight);
  ASSERT_TRUE(bitmap);
  const COLORREF runs[] = {kRed, kBlue, kOdd, kRed, rgb(0, 0x80, 0), kBlue, kBlue, kOdd};
  std::uint32_t seed = 5;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      COLORREF c = runs[(x / 40 + (y == 4 ? 1 : 0)) % 8];
      if (y == 3 && x == 123) c = rgb(1, 2, 3);
      if (y == 5) c = (seed = seed * 1664525u + 1013904223u) >> 8 & 0xFFFFFF;
      setPixel(*bitmap, x, y, c);
    }
  const Bitmap& b = *bitmap;
  auto encodeInPieces = [&](const fs::path& path, int pieceWidth, const PngEncoderTuning& tuning) {
    Encoded result;
    {
      SafeFile file(path.string());
      PngEncoder encoder(tuning);
      bool ok = encoder.begin(file, {b.width(), b.height()});
      for (int y = 0; ok && y < b.height(); ++y)
        for (int left = 0; ok && left < b.width(); left += pieceWidth)
          ok = encoder.take(imaging::pieceOf(b, y, left, std::min(pieceWidth, b.width() - left)));
      result.ok = ok && encoder.finish() && file.commit();
      result.error = encoder.error().code;
      result.reused = encoder.reusedSegments();
    }
    if (result.ok) result.bytes = testsupport::readBytes(path);
    return result;
  };

  for (const std::size_t partBytes : {std::size_t{30}, std::size_t{3}, std::size_t{1} << 20}) {
    // Parts of 10 pixels (the last of a row 1), of 1, and of the whole row.
    PngEncoderTuning plain;
    plain.threads = 1;
    plain.cacheBytes = 0;
    plain.partBytes = partBytes;
    const fs::path reference = dir_ / "reference.png";
    const Encoded r = encodeInPieces(reference, kWidth, plain);
    ASSERT_TRUE(r.ok) << partBytes << ": " << std::strerror(r.error);
    EXPECT_EQ(differenceFrom(readWithLibpng(reference.string()), b, "PNG"), "") << partBytes;
    EXPECT_EQ(differenceFrom(readWithPillow(reference.string()), b, "PNG"), "") << partBytes;
    EXPECT_EQ(pngcheckComplaint(reference.string()), "") << partBytes;
    EXPECT_EQ(zlibComplaint(r.bytes, filteredBytes(b)), "") << partBytes;
    for (int threads : {1, 4})
      for (int pieceWidth : {1, 16, kWidth})
        for (const std::size_t cacheBytes : {std::size_t{0}, std::size_t{1} << 20}) {
          PngEncoderTuning tuning = plain;
          tuning.threads = threads;
          tuning.cacheBytes = cacheBytes;
          const std::string name = std::to_string(partBytes) + " bytes a part, " + std::to_string(threads) +
                                   " threads, pieces of " + std::to_string(pieceWidth) +
                                   (cacheBytes ? ", reuse" : ", no reuse");
          const Encoded e = encodeInPieces(dir_ / "parts.png", pieceWidth, tuning);
          ASSERT_TRUE(e.ok) << name << ": " << std::strerror(e.error);
          EXPECT_TRUE(e.bytes == r.bytes) << name;
          // Parts of 10 pixels in a run of one colour repeat across, and are kept for reuse;
          // parts that do not repeat across are reused only while the first is still pending.
          if (cacheBytes > 0 && partBytes == 30) {
            EXPECT_GT(e.reused, 0u) << name;
          }
        }
  }
}

// Misuse fails with EINVAL and every later call fails too; nothing is committed by the encoder.
TEST_F(PngEncoderTest, BandsOutOfOrderOrMissingAreRefused) {
  BitmapHandle bitmap = noise(8, 10, 5);
  ASSERT_TRUE(bitmap);
  const Bitmap& b = *bitmap;
  struct Case {
    const char* name;
    std::function<bool(PngEncoder&, SafeFile&)> run;  // the call that must fail
  };
  const Case cases[] = {
      {"take before begin", [&](PngEncoder& e, SafeFile&) { return e.take(imaging::bandOf(b, 0, 10)); }},
      {"finish before begin", [&](PngEncoder& e, SafeFile&) { return e.finish(); }},
      {"a width of 0", [&](PngEncoder& e, SafeFile& f) { return e.begin(f, {0, 10}); }},
      {"a height of -1", [&](PngEncoder& e, SafeFile& f) { return e.begin(f, {8, -1}); }},
      {"begin twice", [&](PngEncoder& e, SafeFile& f) { return e.begin(f, {8, 10}) && e.begin(f, {8, 10}); }},
      {"a band that skips rows",
       [&](PngEncoder& e, SafeFile& f) { return e.begin(f, {8, 10}) && e.take(imaging::bandOf(b, 0, 3)) && e.take(imaging::bandOf(b, 4, 6)); }},
      {"a band again",
       [&](PngEncoder& e, SafeFile& f) { return e.begin(f, {8, 10}) && e.take(imaging::bandOf(b, 0, 3)) && e.take(imaging::bandOf(b, 0, 3)); }},
      {"a band of another width",
       [&](PngEncoder& e, SafeFile& f) {
         Band band = imaging::bandOf(b, 0, 10);
         band.width = 7;
         return e.begin(f, {8, 10}) && e.take(band);
       }},
      {"a band past the bottom",
       [&](PngEncoder& e, SafeFile& f) {
         Band band = imaging::bandOf(b, 0, 10);
         band.rows = 11;
         return e.begin(f, {8, 10}) && e.take(band);
       }},
      {"finish with rows missing",
       [&](PngEncoder& e, SafeFile& f) { return e.begin(f, {8, 10}) && e.take(imaging::bandOf(b, 0, 9)) && e.finish(); }},
      {"a piece that skips pixels",
       [&](PngEncoder& e, SafeFile& f) { return e.begin(f, {8, 10}) && e.take(imaging::pieceOf(b, 0, 0, 3)) && e.take(imaging::pieceOf(b, 0, 4, 4)); }},
      {"a piece of another row",
       [&](PngEncoder& e, SafeFile& f) { return e.begin(f, {8, 10}) && e.take(imaging::pieceOf(b, 1, 0, 8)); }},
      {"a piece past the row's end",
       [&](PngEncoder& e, SafeFile& f) { return e.begin(f, {8, 10}) && e.take(imaging::pieceOf(b, 0, 2, 7)); }},
      {"a band in the middle of a row",
       [&](PngEncoder& e, SafeFile& f) { return e.begin(f, {8, 10}) && e.take(imaging::pieceOf(b, 0, 0, 3)) && e.take(imaging::bandOf(b, 0, 10)); }},
      {"finish in the middle of the last row",
       [&](PngEncoder& e, SafeFile& f) {
         return e.begin(f, {8, 10}) && e.take(imaging::bandOf(b, 0, 9)) && e.take(imaging::pieceOf(b, 9, 0, 5)) && e.finish();
       }},
  };
  for (const Case& c : cases) {
    SafeFile file((dir_ / "misuse.png").string());
    PngEncoder encoder;
    EXPECT_FALSE(c.run(encoder, file)) << c.name;
    EXPECT_EQ(encoder.error().code, EINVAL) << c.name;
    EXPECT_FALSE(encoder.take(imaging::bandOf(b, 0, 10))) << c.name << ": a call after the failure";
    EXPECT_FALSE(encoder.finish()) << c.name << ": a call after the failure";
    EXPECT_EQ(encoder.error().code, EINVAL) << c.name << ": the first reason stays";
  }
  EXPECT_FALSE(fs::exists(dir_ / "misuse.png"));
}

// A file that refuses the bytes stops the encoder with the file's own reason.
TEST_F(PngEncoderTest, AFullDiskStopsWithItsReason) {
  BitmapHandle bitmap = noise(20, 20, 9);
  ASSERT_TRUE(bitmap);
  SafeFile file("/dev/full");
  ASSERT_TRUE(file.ok());
  PngEncoder encoder;
  const bool ok = encoder.begin(file, {20, 20}) && encoder.take(imaging::bandOf(*bitmap, 0, 20)) && encoder.finish();
  EXPECT_FALSE(ok);
  EXPECT_EQ(encoder.error().code, ENOSPC);
}

}  // namespace
