// SPDX-License-Identifier: MIT
// The cell map, read back with Python's json module as an independent parser.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>

#include "app/cell_map.h"
#include "output/safe_file.h"
#include "tests/support/allocation_sweep.h"
#include "tests/support/files.h"

using namespace platform;
using namespace pattern;
using namespace output;
using namespace app;

namespace {

constexpr COLORREF kSwatches[8] = {rgb(0xE6, 0x9F, 0x00), rgb(0x56, 0xB4, 0xE9), rgb(0x00, 0x9E, 0x73),
                                   rgb(0xF0, 0xE4, 0x42), rgb(0x00, 0x72, 0xB2), rgb(0xD5, 0x5E, 0x00),
                                   rgb(0xCC, 0x79, 0xA7), rgb(0x01, 0x02, 0x03)};

// Loads the file with json.load and prints the header, then one line per cell:
// column row x y width height index swatch label (as code points, so that no escaping can hide).
// Any other key, a missing key or a key out of order is printed as an error, and so are UV bounds
// other than the pixel bounds over the image's size with v upward. With "uv" as a second argument
// each line is the cell's label and u0 v0 u1 v1 instead.
constexpr const char kReader[] = R"PY(
import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
head = ["width", "height", "cell_width", "cell_height", "columns", "rows", "cells"]
if list(d) != head: print("bad keys", list(d))
print(*[d[k] for k in head[:6]])
keys = ["column", "row", "x", "y", "width", "height", "index", "label", "swatch", "u0", "v0", "u1", "v1"]
W, H = d["width"], d["height"]
for c in d["cells"]:
    if list(c) != keys: print("bad cell keys", list(c))
    uv = (c["x"] / W, (H - c["y"] - c["height"]) / H, (c["x"] + c["width"]) / W, (H - c["y"]) / H)
    if (c["u0"], c["v0"], c["u1"], c["v1"]) != uv: print("bad uv", c)
    if sys.argv[2:] == ["uv"]:
        print(c["label"], c["u0"], c["v0"], c["u1"], c["v1"])
        continue
    print(c["column"], c["row"], c["x"], c["y"], c["width"], c["height"], c["index"], c["swatch"],
          "+".join("%X" % ord(ch) for ch in c["label"]))
)PY";

class CellMapTest : public testsupport::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    path_ = (dir_ / "map.json").string();
  }

  // Writes the map and returns what the reader printed, or a line starting "failed".
  std::string writeAndRead(const CellMapSpec& spec, const std::string& mode = "") {
    {
      SafeFile file(path_);
      if (!file.ok()) return "failed: no file";
      if (!writeCellMap(file, spec)) return "failed: write";
      if (!file.commit()) return "failed: commit";
    }
    const std::string script = (dir_ / "read.py").string();
    FILE* f = std::fopen(script.c_str(), "w");
    std::fputs(kReader, f);
    std::fclose(f);
    FILE* pipe = ::popen(("/usr/bin/python3 " + script + " " + path_ + " " + mode + " 2>&1").c_str(), "r");
    std::string out;
    char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
    const int status = ::pclose(pipe);
    std::remove(script.c_str());
    return status == 0 ? out : "failed: python: " + out;
  }

  std::string path_;
};

CellMapSpec specFor(int width, int height, int repeat, int shift, const char* text, int length) {
  CellMapSpec spec;
  spec.grid = patternCellGrid(width, height, repeat, shift, length);
  spec.swatches = kSwatches;
  spec.text = text;
  return spec;
}

TEST_F(CellMapTest, EdgeCellsAreClippedAndIndicesFollowTheRows) {
  // 500 x 500, three characters: cells of 166 at 0, 166, 332 and a 2-pixel edge at 498; each
  // row starts one further on (shift 1), so rows start at 0, 1, 2, 0.
  const std::string got = writeAndRead(specFor(500, 500, 1, 1, "abc", 3));
  const std::string want =
      "500 500 166 166 4 4\n"
      "0 0 0 0 166 166 0 #E69F00 61\n"   "1 0 166 0 166 166 1 #56B4E9 62\n"
      "2 0 332 0 166 166 2 #009E73 63\n" "3 0 498 0 2 166 0 #E69F00 61\n"
      "0 1 0 166 166 166 1 #56B4E9 62\n" "1 1 166 166 166 166 2 #009E73 63\n"
      "2 1 332 166 166 166 0 #E69F00 61\n" "3 1 498 166 2 166 1 #56B4E9 62\n"
      "0 2 0 332 166 166 2 #009E73 63\n" "1 2 166 332 166 166 0 #E69F00 61\n"
      "2 2 332 332 166 166 1 #56B4E9 62\n" "3 2 498 332 2 166 2 #009E73 63\n"
      "0 3 0 498 166 2 0 #E69F00 61\n"   "1 3 166 498 166 2 1 #56B4E9 62\n"
      "2 3 332 498 166 2 2 #009E73 63\n" "3 3 498 498 2 2 0 #E69F00 61\n";
  EXPECT_EQ(got, want);
}

TEST_F(CellMapTest, LabelsPerMode) {
  // Windows-1252 bytes that need care: quote, backslash, é, € (0x80), a control, an undefined
  // byte (0x81, kept as U+0081), DEL, and index 7 onward on the eighth swatch.
  const char text[] = "\"\\\xE9\x80\x01\x81\x7F" "AB";
  CellMapSpec spec = specFor(18, 18, 1, 0, text, 9);  // nine rows alike (shift 0) of nine 2 x 2 cells
  const std::string all = writeAndRead(spec);
  std::size_t firstRow = 0;
  for (int line = 0; line < 10 && firstRow != std::string::npos; ++line) firstRow = all.find('\n', firstRow + 1);
  ASSERT_NE(firstRow, std::string::npos) << all;
  EXPECT_EQ(all.substr(0, firstRow + 1),
            "18 18 2 2 9 9\n"
            "0 0 0 0 2 2 0 #E69F00 22\n" "1 0 2 0 2 2 1 #56B4E9 5C\n" "2 0 4 0 2 2 2 #009E73 E9\n"
            "3 0 6 0 2 2 3 #F0E442 20AC\n" "4 0 8 0 2 2 4 #0072B2 1\n" "5 0 10 0 2 2 5 #D55E00 81\n"
            "6 0 12 0 2 2 6 #CC79A7 7F\n" "7 0 14 0 2 2 7 #010203 41\n" "8 0 16 0 2 2 8 #010203 42\n");

  spec = specFor(6, 4, 1, 1, "xyz", 3);
  spec.labels = CellLabels::Coordinates;
  EXPECT_EQ(writeAndRead(spec),
            "6 4 2 1 3 4\n"
            "0 0 0 0 2 1 0 #E69F00 41+31\n" "1 0 2 0 2 1 1 #56B4E9 42+31\n" "2 0 4 0 2 1 2 #009E73 43+31\n"
            "0 1 0 1 2 1 1 #56B4E9 41+32\n" "1 1 2 1 2 1 2 #009E73 42+32\n" "2 1 4 1 2 1 0 #E69F00 43+32\n"
            "0 2 0 2 2 1 2 #009E73 41+33\n" "1 2 2 2 2 1 0 #E69F00 42+33\n" "2 2 4 2 2 1 1 #56B4E9 43+33\n"
            "0 3 0 3 2 1 0 #E69F00 41+34\n" "1 3 2 3 2 1 1 #56B4E9 42+34\n" "2 3 4 3 2 1 2 #009E73 43+34\n");

  // Text off, in either mode, and an empty text (one NUL character): every label is "".
  for (const CellLabels labels : {CellLabels::Text, CellLabels::Coordinates}) {
    spec = specFor(4, 2, 1, 1, "pq", 2);
    spec.labels = labels;
    spec.drawText = false;
    EXPECT_EQ(writeAndRead(spec), "4 2 2 1 2 2\n"
                                  "0 0 0 0 2 1 0 #E69F00 \n" "1 0 2 0 2 1 1 #56B4E9 \n"
                                  "0 1 0 1 2 1 1 #56B4E9 \n" "1 1 2 1 2 1 0 #E69F00 \n");
  }
  EXPECT_EQ(writeAndRead(specFor(4, 2, 2, 1, "", 0)), "4 2 2 1 2 2\n"
                                                      "0 0 0 0 2 1 0 #E69F00 \n" "1 0 2 0 2 1 0 #E69F00 \n"
                                                      "0 1 0 1 2 1 0 #E69F00 \n" "1 1 2 1 2 1 0 #E69F00 \n");
}

TEST_F(CellMapTest, ManyCellsStreamInBlocks) {
  // 65536 one-pixel cells: several megabytes, far more than one block.
  const std::string got = writeAndRead(specFor(256, 256, 32, 1, "12345678", 8));
  ASSERT_EQ(got.rfind("failed", 0), std::string::npos) << got.substr(0, 500);
  EXPECT_EQ(got.substr(0, got.find('\n')), "256 256 1 1 256 256");
  EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 1 + 65536) << got.substr(0, 500);
  // Row 255 starts at index 255 mod 8 = 7 (shift 1), so its last cell has index (7 + 255) mod 8.
  EXPECT_NE(got.find("\n255 255 255 255 1 1 6 #CC79A7 37\n"), std::string::npos);
}

TEST_F(CellMapTest, UvBoundsRunUpwardWhicheverRowIsLabelledOne) {
  // 300 x 200 in cells of 120 x 80: the right column and the bottom row are partial.
  CellMapSpec spec = specFor(300, 200, 1, 1, "ab", 2);
  spec.grid = patternCellGrid(300, 200, 1, 1, 2, CellSize{120, 80});
  spec.labels = CellLabels::Coordinates;
  const char* const top =
      "A1 0 0.6 0.4 1\n" "B1 0.4 0.6 0.8 1\n" "C1 0.8 0.6 1 1\n"
      "A2 0 0.2 0.4 0.6\n" "B2 0.4 0.2 0.8 0.6\n" "C2 0.8 0.2 1 0.6\n"
      "A3 0 0 0.4 0.2\n" "B3 0.4 0 0.8 0.2\n" "C3 0.8 0 1 0.2\n";
  EXPECT_EQ(writeAndRead(spec, "uv"), std::string("300 200 120 80 3 3\n") + top);
  // Row 1 at the bottom: the same cells and bounds, the row numbers turned over.
  spec.origin = LabelOrigin::BottomLeft;
  const char* const bottom =
      "A3 0 0.6 0.4 1\n" "B3 0.4 0.6 0.8 1\n" "C3 0.8 0.6 1 1\n"
      "A2 0 0.2 0.4 0.6\n" "B2 0.4 0.2 0.8 0.6\n" "C2 0.8 0.2 1 0.6\n"
      "A1 0 0 0.4 0.2\n" "B1 0.4 0 0.8 0.2\n" "C1 0.8 0 1 0.2\n";
  EXPECT_EQ(writeAndRead(spec, "uv"), std::string("300 200 120 80 3 3\n") + bottom);
}

TEST(CellMapFaults, AFileThatRefusesBytesFailsWithItsReason) {
  SafeFile full("/dev/full");
  ASSERT_TRUE(full.ok());
  CellMapSpec spec;
  spec.grid = patternCellGrid(500, 500, 1, 1, 3);
  spec.swatches = kSwatches;
  spec.text = "abc";
  EXPECT_FALSE(writeCellMap(full, spec));
  EXPECT_EQ(full.error(), ENOSPC);
}

TEST(CellMapFaults, NoMemoryForTheBlockWritesNothing) {
  CellMapSpec spec;
  spec.grid = patternCellGrid(500, 500, 1, 1, 3);
  spec.swatches = kSwatches;
  spec.text = "abc";
  SafeFile sink("/dev/null");
  ASSERT_TRUE(sink.ok());
  const std::uint64_t count = testsupport::countAllocations([&] { EXPECT_TRUE(writeCellMap(sink, spec)); });
  ASSERT_GE(count, 1u);
  for (const testsupport::Injection& injection : testsupport::injectionsFor(count)) {
    SafeFile file("/dev/null");
    const testsupport::ArmedFailure armed(injection);
    EXPECT_FALSE(writeCellMap(file, spec)) << injection.name();
  }
}

}  // namespace
