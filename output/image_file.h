#pragma once
// The formats an image file is written in, the format that a file name asks for, and the writing
// of a whole bitmap in any of them through a SafeFile.
#include <optional>
#include <string>

#include "platform/bitmap.h"

namespace output {

class SafeFile;

enum class ImageFormat { Bmp, Png, Tiff, Exr };

// What a file name says about its format: the extension of its last component.
struct NamedFormat {
  std::string extension;              // with its dot, as written; empty when the name has none
  // for ".bmp", ".png", ".tif", ".tiff" or ".exr" in any case; empty for any other
  std::optional<ImageFormat> format;
};
NamedFormat formatOfName(const std::string& path);

// "bmp", "png", "tiff" or "exr" in any case; nothing for any other word.
std::optional<ImageFormat> formatFromWord(const std::string& word);

// Writes the whole bitmap into `file` in `format`; .bmp and PNG by appending only, so that a
// pipe works too, TIFF and OpenEXR at offsets, into a regular file only. The file is left for
// the caller to commit; on false `error` holds the errno value.
bool writeImageFile(SafeFile& file, ImageFormat format, const platform::Bitmap& bitmap, int& error);

// Writes the bitmap to `path` as a PNG file, through a temporary put in place whole: 1 when the
// file is in place, else 0 with any earlier file at `path` as it was. Null or empty arguments
// give 0 and touch nothing.
int writePngFile(const char* path, const platform::Bitmap* bitmap);

// The same in any format but .bmp.
int writeImageFileAt(const char* path, ImageFormat format, const platform::Bitmap* bitmap);

}  // namespace output
