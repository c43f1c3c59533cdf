// SPDX-License-Identifier: MIT
#include "output/image_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "imaging/bitmaps.h"
#include "output/safe_file.h"
#include "platform/draw.h"
#include "tests/support/files.h"

using namespace output;

namespace {

// How each format's file begins.
std::string signatureOf(ImageFormat format) {
  switch (format) {
    case ImageFormat::Bmp:
      return "BM";
    case ImageFormat::Png:
      return "\x89PNG\r\n\x1a\n";
    case ImageFormat::Tiff:
      return std::string("II*\0", 4);
    case ImageFormat::Exr:
      return "\x76\x2f\x31\x01";
  }
  return "";
}

class ImageFileTest : public testsupport::TempFolderTest {};

}  // namespace

// Every row of the table writes a whole bitmap through its own sink, in its own format: a row
// whose sink is missing, or that falls back to another format's bytes, fails here.
TEST_F(ImageFileTest, EveryRowOfTheTableWritesAWholeBitmapInItsOwnFormat) {
  platform::BitmapHandle bitmap = imaging::createBlankBitmap(6, 5);
  ASSERT_TRUE(bitmap);
  platform::fillRect(*bitmap, {0, 0, 6, 5}, platform::rgb(0, 0, 255));
  platform::fillRect(*bitmap, {1, 1, 2, 3}, platform::rgb(255, 0, 0));
  for (const ImageFormatRow& row : kImageFormats) {
    const std::string signature = signatureOf(row.format);
    ASSERT_FALSE(signature.empty()) << row.word << ": no signature known for this row";
    const std::filesystem::path path = dir_ / (std::string("image") + row.extension);
    imaging::SinkError error;
    {
      SafeFile file(path.string());
      ASSERT_TRUE(writeImageFile(file, row.format, *bitmap, error)) << row.word << ": " << error.code;
      ASSERT_TRUE(file.commit()) << row.word;
    }
    const std::vector<std::uint8_t> bytes = testsupport::readBytes(path);
    ASSERT_GE(bytes.size(), signature.size()) << row.word;
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + static_cast<long>(signature.size())), signature) << row.word;
  }
}
