// SPDX-License-Identifier: MIT
#include "output/bmp_writer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/color.h"
#include "platform/draw.h"
#include "tests/support/bmp_file.h"
#include "tests/support/files.h"
#include "tests/support/pixels.h"

using namespace platform;
using namespace output;

namespace fs = std::filesystem;

namespace {

using testsupport::bmpHeaderOf;
using testsupport::le16;
using testsupport::le32;
using testsupport::readBytes;
using testsupport::setPixel;

// Writes small pictures with writeBmpFile, which returns 1 for success and 0 for failure, and
// checks the files byte by byte. The first tests spell out the headers and the pixel array of one
// 6 x 5 picture by hand; a table of sizes then covers row padding from 0 to 3 bytes. Further tests
// make the write fail through its arguments, folder permissions or a full device. At the end
// Python reads the picture back. The tests work in the fixture's temporary folder, dir_, and
// several share the picture built from the constants below.
constexpr COLORREF kRed = rgb(0xFF, 0, 0);
constexpr COLORREF kBlue = rgb(0, 0, 0xFF);
constexpr COLORREF kOdd = rgb(0x12, 0x34, 0x56);
// Off the middle row and column, so that a flipped or mirrored image moves it.
constexpr int kOddX = 4;
// Mirrored, column 4 would become column 1; flipped, row 1 would become row 3.
constexpr int kOddY = 1;

// 6 x 5: the top row red, the rest blue, one distinct pixel. Rows of 18 bytes get 2 of padding.
BitmapHandle redOverBlue() {
  BitmapHandle bitmap = Bitmap::create(6, 5);
  if (!bitmap) return bitmap;
  platform::fillRect(*bitmap, {0, 0, 6, 5}, kBlue);
  // The order matters: red is painted over the blue and the odd pixel is set last, since a later
  // fill would cover it.
  platform::fillRect(*bitmap, {0, 0, 6, 1}, kRed);
  setPixel(*bitmap, kOddX, kOddY, kOdd);
  return bitmap;
}

class BmpWriterTest : public testsupport::TempFolderTest {};

TEST_F(BmpWriterTest, HeadersFieldByField) {
  BitmapHandle bitmap = redOverBlue();
  ASSERT_TRUE(bitmap);
  const fs::path path = dir_ / "six_by_five.bmp";
  ASSERT_EQ(writeBmpFile(path.c_str(), bitmap.get()), 1);
  const std::vector<std::uint8_t> file = readBytes(path);
  ASSERT_EQ(file.size(), 54u + 20u * 5u);

  struct Field {
    const char* name;
    std::size_t offset;
    int size;
    std::uint32_t value;
  };
  const Field fields[] = {
      {"bfType", 0, 2, 0x4D42},        {"bfSize", 2, 4, 154},       {"bfReserved1", 6, 2, 0},
      {"bfReserved2", 8, 2, 0},        {"bfOffBits", 10, 4, 54},    {"biSize", 14, 4, 40},
      {"biWidth", 18, 4, 6},           {"biHeight", 22, 4, 5},      {"biPlanes", 26, 2, 1},
      {"biBitCount", 28, 2, 24},       {"biCompression", 30, 4, 0}, {"biSizeImage", 34, 4, 100},
      {"biXPelsPerMeter", 38, 4, 300}, {"biYPelsPerMeter", 42, 4, 300},
      {"biClrUsed", 46, 4, 0},         {"biClrImportant", 50, 4, 0},
  };
  std::size_t covered = 0;
  for (const Field& f : fields) {
    const std::uint32_t actual = f.size == 2 ? le16(file, f.offset) : le32(file, f.offset);
    EXPECT_EQ(actual, f.value) << f.name << " at offset " << f.offset;
    // Each field must start where the one before it ended, so the table has to stay in file order:
    // bfType covers bytes 0 and 1, so bfSize must start at 2. Ending at 54, the table leaves no
    // header byte unchecked.
    EXPECT_EQ(f.offset, covered) << "the field table has a gap before " << f.name;
    covered = f.offset + f.size;
  }
  EXPECT_EQ(covered, 54u);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  // 300 per metre, written as bytes, twice.
  const std::vector<std::uint8_t> resolution(file.begin() + 38, file.begin() + 46);
  // 300 is 0x012C, stored low byte first.
  EXPECT_EQ(resolution, (std::vector<std::uint8_t>{0x2C, 0x01, 0, 0, 0x2C, 0x01, 0, 0}));
}

TEST_F(BmpWriterTest, PixelArrayIsBottomUpBgrWithPadding) {
  BitmapHandle bitmap = redOverBlue();
  ASSERT_TRUE(bitmap);
  const fs::path path = dir_ / "six_by_five.bmp";
  ASSERT_EQ(writeBmpFile(path.c_str(), bitmap.get()), 1);
  const std::vector<std::uint8_t> file = readBytes(path);
  ASSERT_EQ(file.size(), 154u);

  // File rows, first to last: picture rows 4, 3, 2, 1, 0. B G R per pixel, then 2 padding bytes.
  const std::uint8_t b[] = {0xFF, 0x00, 0x00};
  const std::uint8_t r[] = {0x00, 0x00, 0xFF};
  const std::uint8_t o[] = {0x56, 0x34, 0x12};
  const char* rows[5] = {
      "bbbbbb",  // picture row 4 (bottom)
      "bbbbbb",
      "bbbbbb",
      "bbbbob",  // picture row 1
      "rrrrrr",  // picture row 0 (top)
  };
  for (int fileRow = 0; fileRow < 5; ++fileRow) {
    // File row 3 starts at 54 + 60 = 114, so its odd pixel, at x 4, starts at byte 126 and must
    // read 56 34 12 in hexadecimal.
    const std::size_t start = 54 + 20 * fileRow;
    for (int x = 0; x < 6; ++x) {
      const char c = rows[fileRow][x];
      const std::uint8_t* want = c == 'b' ? b : c == 'r' ? r : o;
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(file[start + 3 * x + k], want[k])
            << "file row " << fileRow << ", pixel " << x << ", byte " << k << " (" << "BGR"[k] << ")";
    }
    EXPECT_EQ(file[start + 18], 0) << "padding, file row " << fileRow;
    EXPECT_EQ(file[start + 19], 0) << "padding, file row " << fileRow;
  }
}

// The expected sizes are written out, not computed by the test. The stride is 3 * width rounded up
// to a multiple of 4, imageBytes is stride * height, and fileBytes adds 54: 7 x 3 gives 21, hence
// 24, then 72 and 126.
struct SizeCase {
  int width;
  int height;
  std::uint32_t stride;
  std::uint32_t imageBytes;
  std::uint32_t fileBytes;
};

TEST_F(BmpWriterTest, SizesAndPixelArrayPerWidth) {
  const SizeCase cases[] = {
      {1, 1, 4, 4, 58},   {2, 1, 8, 8, 62},     {3, 3, 12, 36, 90},
      {5, 2, 16, 32, 86}, {7, 3, 24, 72, 126},  {512, 512, 1536, 786432, 786486},
  };
  for (const SizeCase& c : cases) {
    const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height);
    BitmapHandle bitmap = Bitmap::create(c.width, c.height);
    ASSERT_TRUE(bitmap) << name;
    ASSERT_EQ(bitmap->stride(), c.stride) << name;
    // Every pixel different in every channel, so that any moved byte shows.
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        setPixel(*bitmap, x, y, rgb(static_cast<std::uint8_t>(x * 7 + 1),
                                    static_cast<std::uint8_t>(y * 13 + 2),
                                    static_cast<std::uint8_t>(x * 3 + y * 5 + 3)));
    const fs::path path = dir_ / (name + ".bmp");
    ASSERT_EQ(writeBmpFile(path.c_str(), bitmap.get()), 1) << name;
    const std::vector<std::uint8_t> file = readBytes(path);
    ASSERT_EQ(file.size(), c.fileBytes) << name;
    const auto header = bmpHeaderOf(file);
    ASSERT_TRUE(header) << name;
    EXPECT_EQ(header->bfSize, c.fileBytes) << name << ": bfSize";
    EXPECT_EQ(header->biWidth, c.width) << name << ": biWidth";
    EXPECT_EQ(header->biHeight, c.height) << name << ": biHeight";
    EXPECT_EQ(header->biSizeImage, c.imageBytes) << name << ": biSizeImage";
    const std::vector<std::uint8_t> pixels(file.begin() + 54, file.end());
    // The bitmap's memory must match the file as it stands, padding and bottom-up row order
    // included, so no conversion comes between them.
    const std::vector<std::uint8_t> memory(bitmap->bits(), bitmap->bits() + bitmap->byteSize());
    EXPECT_TRUE(pixels == memory) << name << ": the pixel array differs from the bitmap's memory";
    // At 0,0 the formulas above give red 1, green 2 and blue 3.
    if (c.width == 1 && c.height == 1) {
      // Blue, green, red of the one pixel, then one padding byte.
      EXPECT_EQ(pixels, (std::vector<std::uint8_t>{3, 2, 1, 0})) << name;
    }
  }
}

TEST_F(BmpWriterTest, OverwritingALargerFileTruncatesIt) {
  const fs::path path = dir_ / "old.bmp";
  {
    std::ofstream old(path, std::ios::binary);
    old << std::string(5000, '\xEE');
  }
  BitmapHandle bitmap = Bitmap::create(5, 2);
  ASSERT_TRUE(bitmap);
  ASSERT_EQ(writeBmpFile(path.c_str(), bitmap.get()), 1);
  const std::vector<std::uint8_t> file = readBytes(path);
  ASSERT_EQ(file.size(), 54u + 32u);
  EXPECT_EQ(bmpHeaderOf(file)->bfSize, 86u);
  // The size check catches a tail left from the old file; this one catches old bytes inside the
  // new 32-byte pixel array.
  EXPECT_EQ(std::count(file.begin() + 54, file.end(), 0xEE), 0) << "old bytes survived";
}

TEST_F(BmpWriterTest, FailuresReturnZeroAndCreateNothing) {
  BitmapHandle bitmap = Bitmap::create(5, 2);
  ASSERT_TRUE(bitmap);
  const fs::path folder = dir_ / "folder";
  fs::create_directory(folder);
  const std::string missing = (dir_ / "no_such_folder" / "a.bmp").string();
  const std::string intoFolder = folder.string();
  const std::string nullBitmapPath = (dir_ / "null.bmp").string();
  // One name past NAME_MAX, and a whole path past PATH_MAX made of names that fit.
  const std::string longName = (dir_ / (std::string(256, 'n') + ".bmp")).string();
  // Each turn adds a slash and a name of 200 characters, below the limit of 255 for one name,
  // until the path is longer than 4096; only the whole length is then at fault.
  std::string longPath = dir_.string();
  while (longPath.size() <= 4096) longPath += "/" + std::string(200, 'p');
  longPath += "/a.bmp";

  // The pointers are borrowed from the strings above, which live to the end of the test. Each case
  // has one bad argument, so that the 0 comes from that one alone.
  struct Case {
    const char* name;
    const char* path;
    const Bitmap* bitmap;
  };
  const Case cases[] = {
      {"null path", nullptr, bitmap.get()},
      {"empty path", "", bitmap.get()},
      {"null bitmap", nullBitmapPath.c_str(), nullptr},
      {"missing folder", missing.c_str(), bitmap.get()},
      {"path is a folder", intoFolder.c_str(), bitmap.get()},
      {"name too long", longName.c_str(), bitmap.get()},
      {"path too long", longPath.c_str(), bitmap.get()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(writeBmpFile(c.path, c.bitmap), 0) << c.name;
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir_)) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"folder"}) << "a failed write created a file";
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(BmpWriterTest, FolderWithoutWritePermission) {
  BitmapHandle bitmap = Bitmap::create(5, 2);
  ASSERT_TRUE(bitmap);
  const fs::path folder = dir_ / "locked";
  fs::create_directory(folder);
  // Read and search rights stay, so that the check at the end can still look inside; only creating
  // a file is denied.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  const fs::path path = folder / "a.bmp";
  if (geteuid() == 0) {
    // Root writes anywhere, so the write is tried in a child that has become an ordinary user;
    // the folders above must let that user through.
    fs::permissions(dir_, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(folder, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    // The child reports through its exit status: 0 means the write was refused, 1 that it
    // succeeded, 2 that the change of user failed. The parent stays root.
    const pid_t pid = fork();
    if (pid == 0) {
      // The group goes first, because after setuid the process no longer has the right to change
      // it.
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
      // _exit skips the exit handlers and buffered output copied from the parent, and never
      // returns into the test framework, whose clean-up belongs to the parent.
      _exit(writeBmpFile(path.c_str(), bitmap.get()));
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 2) << "could not become an ordinary user";
    EXPECT_EQ(WEXITSTATUS(status), 0);
  } else {
    EXPECT_EQ(writeBmpFile(path.c_str(), bitmap.get()), 0);
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(BmpWriterTest, FullDeviceReturnsZero) {
  // 58 bytes stay in the stream's buffer until the close; 786 486 bytes fail at the write.
  for (const int side : {1, 512}) {
    BitmapHandle bitmap = Bitmap::create(side, side);
    ASSERT_TRUE(bitmap);
    // This device refuses every write with a no-space error. For the small picture, a writer that
    // ignored the result of the close would return 1.
    EXPECT_EQ(writeBmpFile("/dev/full", bitmap.get()), 0) << side << "x" << side;
  }
}

// A reader that shares no code with the writer.
TEST_F(BmpWriterTest, IndependentReaderSeesThePicture) {
  BitmapHandle bitmap = redOverBlue();
  ASSERT_TRUE(bitmap);
  const fs::path path = dir_ / "six_by_five.bmp";
  ASSERT_EQ(writeBmpFile(path.c_str(), bitmap.get()), 1);

  const char* python = "/usr/bin/python3";
  ASSERT_EQ(access(python, X_OK), 0) << python << " is missing; the setup script installs it";
  // load() decodes the pixels, as Image.open alone reads little more than the header. Without PIL
  // the script prints a marker and exits with 3, which the checks below turn into a message of its
  // own.
  const std::string script =
      "import sys\n"
      "try:\n"
      "    from PIL import Image\n"
      "except ImportError:\n"
      "    print('NO-PIL'); sys.exit(3)\n"
      "im = Image.open(sys.argv[1]); im.load()\n"
      "print(im.format, im.size[0], im.size[1], im.mode)\n"
      "for x, y in ((0, 0), (5, 0), (0, 1), (4, 1), (1, 3), (5, 4)):\n"
      "    print('%d,%d=%02X%02X%02X' % ((x, y) + im.getpixel((x, y))))\n";
  const fs::path scriptPath = dir_ / "read.py";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // script before Python opens it.
  std::ofstream(scriptPath) << script;
  const std::string command = std::string(python) + " " + scriptPath.string() + " " + path.string();
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  const int status = pclose(pipe);
  // find gives 0 only if the output begins with the marker. This comes before the status check, so
  // that an absent library is named instead of a general failure.
  ASSERT_NE(output.find("NO-PIL"), 0u) << "Python's PIL (python3-pil) is missing; the setup script installs it";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reader failed:\n" << output;
  // The points are both ends of the top row, the pixel below its left end, the odd pixel, the
  // place 1,3 where that pixel would land if the picture were both mirrored and flipped, and the
  // bottom right corner.
  EXPECT_EQ(output,
            "BMP 6 5 RGB\n"
            "0,0=FF0000\n"
            "5,0=FF0000\n"
            "0,1=0000FF\n"
            "4,1=123456\n"
            "1,3=0000FF\n"
            "5,4=0000FF\n");
}

}  // namespace
