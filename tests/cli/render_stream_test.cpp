// SPDX-License-Identifier: MIT
// The command-line renderer streams its bands into the files: the bytes must be those of the
// whole image and its thumbnail, whatever the thread count (PARQUETTA_THREADS) and wherever the
// bands fall.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "output/image_file.h"
#include "output/safe_file.h"
#include "pattern/pattern_settings.h"
#include "tests/support/bmp_file.h"
#include "tests/support/exr_reader.h"
#include "tests/support/built_program.h"
#include "tests/support/files.h"
#include "tests/support/png_readers.h"
#include "tests/support/program_run.h"
#include "tests/support/reference_pattern.h"
#include "tests/support/vips_reader.h"

using namespace pattern;
using namespace app;
using namespace output;

namespace fs = std::filesystem;

namespace {

class RenderStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    program_ = testsupport::builtProgram("parquetta-render", why);
    ASSERT_FALSE(program_.empty()) << why;
    dir_ = fs::temp_directory_path() / ("render-stream-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The PNG file of a whole bitmap, as the encoder writes it in one piece.
  std::vector<std::uint8_t> pngBytesOf(const platform::Bitmap& bitmap) const {
    const fs::path path = dir_ / "expected.png";
    {
      SafeFile file(path.string());
      imaging::SinkError error;
      if (!writeImageFile(file, ImageFormat::Png, bitmap, error) || !file.commit()) return {};
    }
    std::vector<std::uint8_t> bytes = testsupport::readBytes(path);
    fs::remove(path);
    return bytes;
  }

  // Runs the program with PARQUETTA_THREADS set; the exit status. With `mostThreads`, the most
  // threads the process was seen to have while it ran.
  int run(int threads, const std::vector<std::string>& args, int* mostThreads = nullptr) {
    testsupport::ProgramLaunch launch;
    launch.program = program_;
    launch.args = args;
    launch.workDir = dir_;
    launch.environment = {{"PARQUETTA_THREADS", std::to_string(threads)}};
    launch.countThreads = mostThreads != nullptr;
    const testsupport::ProgramRun r = testsupport::runProgram(launch);
    if (mostThreads != nullptr) *mostThreads = r.mostThreads;
    return r.status;
  }

  fs::path program_;
  fs::path dir_;
};

struct Case {
  int width, height;
  const char* text;
  int repeat, shift;
  bool lines;
  const char* why;
};

// The settings the command line makes of the case's options.
PatternSettings settingsOf(const Case& c) {
  PatternSettings spec;
  spec.fontFace = "Times New Roman";
  spec.drawText = 1;
  spec.drawLines = c.lines ? 1 : 0;
  spec.swatchColors = kDefaultSwatchColors;
  spec.repeat = c.repeat;
  spec.shift = c.shift;
  spec.textLength = static_cast<int>(std::string(c.text).size());
  spec.text = c.text;
  spec.width = c.width;
  spec.height = c.height;
  return spec;
}

// A file streamed from the bands is byte for byte the file of the whole image, in either format,
// whatever the thread count; libpng reads the picture from the PNG.
TEST_F(RenderStreamTest, FilesHoldTheWholeImageBytesForEveryThreadCount) {
  const Case cases[] = {
      {512, 512, "12345678", 1, 1, true, "the default"},
      {1001, 777, "abc", 3, 2, true, "bands cut by the bottom edge, clipped cells"},
      {3000, 420, "ABCDEFGHIJ", 2, 3, false, "wide rows: the thumbnail reduced in stripes"},
      {700, 1300, "AB", 1, 1, true, "cells of 350 x 650, taller than the tile"},
      {160, 120, "ABCD", 2, 1, true, "a thumbnail enlarged"},
  };
  struct Format {
    const char* extension;
    bool png;
  };
  const Format formats[] = {{".bmp", false}, {".png", true}};
  for (const Case& c : cases) {
    PatternSettings spec = settingsOf(c);
    const platform::BitmapHandle image = testsupport::referencePattern(spec);
    ASSERT_TRUE(image) << c.why;
    const platform::BitmapHandle thumbnail = testsupport::referenceThumbnail(*image);
    ASSERT_TRUE(thumbnail) << c.why;
    for (const Format& f : formats) {
      const std::vector<std::uint8_t> expectedImage = f.png ? pngBytesOf(*image) : testsupport::bmpBytesOf(*image);
      const std::vector<std::uint8_t> expectedThumbnail =
          f.png ? pngBytesOf(*thumbnail) : testsupport::bmpBytesOf(*thumbnail);
      ASSERT_FALSE(expectedImage.empty()) << c.why;
      const std::string out = std::string("out") + f.extension;
      const std::string thumb = std::string("thumb") + f.extension;
      for (int threads : {1, 2, 9}) {
        const std::string name = std::string(c.why) + ", " + f.extension + ", " + std::to_string(threads) + " threads";
        std::vector<std::string> args = {"--width", std::to_string(c.width), "--height", std::to_string(c.height),
                                         "--text", c.text, "--repeat", std::to_string(c.repeat), "--shift",
                                         std::to_string(c.shift), "-o", out, "--thumbnail", thumb};
        if (!c.lines) args.push_back("--no-lines");
        ASSERT_EQ(run(threads, args), 0) << name;
        EXPECT_EQ(testsupport::firstByteDifference(testsupport::readBytes(dir_ / out), expectedImage), "")
            << name << ": image";
        EXPECT_EQ(testsupport::firstByteDifference(testsupport::readBytes(dir_ / thumb), expectedThumbnail), "")
            << name << ": thumbnail";
        if (f.png && threads == 1) {
          EXPECT_EQ(testsupport::differenceFrom(testsupport::readWithLibpng((dir_ / out).string()), *image, "PNG"), "")
              << name;
        }
        fs::remove(dir_ / out);
        fs::remove(dir_ / thumb);
      }
    }
  }
}

// --depth 16: the PNG and the TIFF hold each sample as the mean rounded to 16 bits (grid lines
// 257 times their bytes), read back by vips, whatever the thread count; the thumbnail is the
// 8-bit reduction of the nearest bytes.
TEST_F(RenderStreamTest, SixteenBitFilesHoldTheMeansRoundedTo16Bits) {
  const Case cases[] = {
      {203, 157, "ABCDEFGHIJ", 2, 3, true, "more than eight characters, clipped cells"},
      {700, 1300, "AB", 1, 1, true, "cells of 350 x 650, taller than the tile"},
      {1001, 777, "abc", 3, 2, false, "bands cut by the bottom edge, no lines"},
  };
  for (const Case& c : cases) {
    PatternSettings spec = settingsOf(c);
    spec.depth = imaging::SampleDepth::Sixteen;
    const std::vector<std::uint16_t> samples = testsupport::referencePattern16(spec);
    ASSERT_FALSE(samples.empty()) << c.why;
    // vips gives red-green-blue; the reference holds blue-green-red.
    std::vector<std::uint16_t> expected(samples.size());
    for (std::size_t i = 0; i < samples.size(); i += 3) {
      expected[i] = samples[i + 2];
      expected[i + 1] = samples[i + 1];
      expected[i + 2] = samples[i];
    }
    const platform::BitmapHandle nearest = platform::Bitmap::create(c.width, c.height);
    for (int y = 0; y < c.height; ++y)
      for (int i = 0; i < 3 * c.width; ++i)
        nearest->row(y)[i] = static_cast<std::uint8_t>((samples[static_cast<std::size_t>(y) * 3 * c.width + i] + 128) / 257);
    const platform::BitmapHandle thumbnail = testsupport::referenceThumbnail(*nearest);
    ASSERT_TRUE(thumbnail) << c.why;
    const std::vector<std::uint8_t> expectedThumbnail = testsupport::bmpBytesOf(*thumbnail);
    for (const char* extension : {".png", ".tif"})
      for (int threads : {1, 9}) {
        const std::string name = std::string(c.why) + ", " + extension + ", " + std::to_string(threads) + " threads";
        const std::string out = std::string("out") + extension;
        std::vector<std::string> args = {"--width", std::to_string(c.width), "--height", std::to_string(c.height),
                                         "--text", c.text, "--repeat", std::to_string(c.repeat), "--shift",
                                         std::to_string(c.shift), "--depth", "16", "-o", out, "--thumbnail", "thumb.bmp"};
        if (!c.lines) args.push_back("--no-lines");
        ASSERT_EQ(run(threads, args), 0) << name;
        std::string format;
        EXPECT_TRUE(testsupport::readWithVips(dir_ / out, dir_ / "raw", format) == expected) << name;
        EXPECT_NE(format.find("USHORT"), std::string::npos) << name << ": " << format;
        EXPECT_EQ(testsupport::firstByteDifference(testsupport::readBytes(dir_ / "thumb.bmp"), expectedThumbnail), "")
            << name << ": thumbnail";
        fs::remove(dir_ / out);
        fs::remove(dir_ / "thumb.bmp");
      }
  }
}

// Every mode at 16 bits: each sample of the PNG and the TIFF, read back by vips, rounds (v / 257,
// halves up) to the 8-bit file of the same options, read back by Pillow, at one thread or eight;
// the drawing's blends (labels, marks, the checker, a tile's tint) keep values between bytes, so
// the 16-bit file is not the 8-bit one widened; the thumbnail is the same file at either depth.
// An OpenEXR file at 16 bits holds the linear light of the 16-bit TIFF's samples (OpenImageIO).
TEST_F(RenderStreamTest, EveryModeAtSixteenBitsRoundsToItsEightBitRender) {
  struct Mode {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> files;  // what -o out names, without the extension
    int between;                     // at least this many samples of a file between bytes
  };
  const std::vector<std::string> small = {"--width", "256", "--height", "256"};
  const Mode modes[] = {
      {"coordinates", {"--labels", "coordinates"}, {"out"}, 1000},
      {"circles", {"--marks", "circles", "--text", "AB", "--repeat", "3"}, {"out"}, 1000},
      {"orientation, bottom-left", {"--marks", "orientation", "--origin", "bottom-left"}, {"out"}, 1000},
      {"subdivisions", {"--subdivide", "3", "--no-text"}, {"out"}, 1000},
      {"wide lines, both marks", {"--cells", "3", "--line-width", "6", "--marks", "circles,orientation"}, {"out"}, 1000},
      {"preset uv", {"--preset", "uv", "--width", "512", "--height", "512"}, {"out"}, 100000},
      {"tile set of coordinates", {"--tiles", "2", "--labels", "coordinates", "--subdivide", "2"}, {"out.1001", "out.1002"},
       50000},
      {"tile set of the text's cells", {"--tiles", "2"}, {"out.1001", "out.1002"}, 50000},
  };
  for (const Mode& m : modes)
    for (const char* extension : {".png", ".tif"}) {
      const std::string name = std::string(m.name) + ", " + extension;
      std::vector<std::string> args = small;
      args.insert(args.end(), m.args.begin(), m.args.end());
      args.insert(args.end(), {"-o", std::string("out") + extension, "--thumbnail", "thumb.png"});
      ASSERT_EQ(run(1, args), 0) << name << ", 8 bits";
      std::vector<std::string> bytes;
      for (const std::string& file : m.files) {
        const testsupport::PillowImage image = testsupport::readWithPillow((dir_ / (file + extension)).string());
        ASSERT_EQ(image.error, "") << name;
        bytes.push_back(image.rgb);
      }
      const std::vector<std::uint8_t> thumbnail = testsupport::readBytes(dir_ / "thumb.png");
      args.insert(args.end(), {"--depth", "16"});
      std::vector<std::vector<std::uint16_t>> wides;
      for (int threads : {1, 8}) {
        const std::string wideName = name + ", 16 bits, " + std::to_string(threads) + " threads";
        ASSERT_EQ(run(threads, args), 0) << wideName;
        for (std::size_t f = 0; f < m.files.size(); ++f) {
          std::string format;
          const std::vector<std::uint16_t> wide = testsupport::readWithVips(dir_ / (m.files[f] + extension), dir_ / "raw", format);
          EXPECT_NE(format.find("USHORT"), std::string::npos) << wideName << ": " << format;
          ASSERT_EQ(wide.size(), bytes[f].size()) << wideName << ": " << m.files[f];
          std::size_t between = 0, first = wide.size();
          for (std::size_t i = 0; i < wide.size(); ++i) {
            if ((wide[i] + 128) / 257 != static_cast<std::uint8_t>(bytes[f][i]) && first == wide.size()) first = i;
            between += wide[i] % 257 != 0;
          }
          EXPECT_EQ(first, wide.size()) << wideName << ", " << m.files[f] << ": sample " << first << " is "
                                        << (first < wide.size() ? wide[first] : 0) << " at 16 bits, "
                                        << (first < wide.size() ? static_cast<int>(static_cast<std::uint8_t>(bytes[f][first])) : 0)
                                        << " at 8";
          EXPECT_GE(between, static_cast<std::size_t>(m.between)) << wideName << ", " << m.files[f];
          if (std::string(extension) == ".tif" && threads == 8) wides.push_back(wide);
        }
        EXPECT_TRUE(testsupport::readBytes(dir_ / "thumb.png") == thumbnail) << wideName << ": thumbnail";
      }
      if (!wides.empty()) {
        std::vector<std::string> exr = args;
        *std::find(exr.begin(), exr.end(), "out.tif") = "out.exr";
        ASSERT_EQ(run(8, exr), 0) << name << ", OpenEXR at 16 bits";
        const int side = std::stoi(*(std::find(exr.rbegin(), exr.rend(), "--width") - 1));
        for (std::size_t f = 0; f < m.files.size(); ++f)
          EXPECT_EQ(testsupport::exrDifferenceFrom((dir_ / (m.files[f] + ".exr")).string(), side, side, wides[f].data()), "")
              << name << ", OpenEXR at 16 bits, " << m.files[f];
      }
      for (const std::string& file : m.files) fs::remove(dir_ / (file + extension));
    }
}

// One thread count for the whole program: with PARQUETTA_THREADS=1 a PNG run with its thumbnail
// composes, reduces and compresses on the main thread alone. The run with 4 shows that the
// count would see helpers if there were any.
TEST_F(RenderStreamTest, OneThreadMeansNoWorkerThreadInAPngRun) {
  const std::vector<std::string> args = {"--width", "4096", "--height", "4096", "--repeat", "8",
                                         "--thumbnail", "thumb.png", "-o", "image.png"};
  int most = 0;
  ASSERT_EQ(run(1, args, &most), 0);
  EXPECT_EQ(most, 1) << "threads seen with PARQUETTA_THREADS=1";
  ASSERT_EQ(run(4, args, &most), 0);
  EXPECT_GT(most, 1) << "threads seen with PARQUETTA_THREADS=4";
}

// Without PARQUETTA_THREADS (0 is no count) the threads follow the work: rows of cells drawn
// once are composed on the thread that writes them, the thumbnail's reduction has one helper
// beside it, and coordinate labels, every cell drawn afresh, spread over the processors.
TEST_F(RenderStreamTest, TheDefaultThreadsFollowTheWork) {
  const std::vector<std::string> size = {"--width", "8192", "--height", "4096", "--repeat", "16", "-o", "image.bmp"};
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), size.begin(), size.end());
    return more;
  };
  int most = 0;
  ASSERT_EQ(run(0, size, &most), 0);
  EXPECT_EQ(most, 1) << "threads seen composing repeated cells";
  ASSERT_EQ(run(0, with({"--thumbnail", "thumb.bmp"}), &most), 0);
  EXPECT_LE(most, 2) << "threads seen composing repeated cells with a thumbnail";
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor: nothing to spread over";
  ASSERT_EQ(run(0, with({"--labels", "coordinates"}), &most), 0);
  EXPECT_GT(most, 1) << "threads seen drawing coordinate labels";
}

}  // namespace
