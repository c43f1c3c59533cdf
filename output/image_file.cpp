#include "output/image_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "output/png_encoder.h"
#include "output/safe_file.h"

namespace {

std::string lowered(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

void put16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The .bmp file as writeBmpFile lays it out: both headers, then the bottom-up rows as they lie.
bool appendBmp(SafeFile& file, const platform::Bitmap& bitmap) {
  const auto imageBytes = static_cast<std::uint32_t>(bitmap.byteSize());  // a bitmap holds < 2^31 bytes
  std::uint8_t h[54] = {};
  h[0] = 'B';                                                    // bfType
  h[1] = 'M';
  put32(h + 2, 54 + imageBytes);                                 // bfSize: the whole file
  put32(h + 10, 54);                                             // bfOffBits: pixels follow both headers
  put32(h + 14, 40);                                             // biSize
  put32(h + 18, static_cast<std::uint32_t>(bitmap.width()));    // biWidth
  put32(h + 22, static_cast<std::uint32_t>(bitmap.height()));   // biHeight: positive, rows bottom-up
  put16(h + 26, 1);                                              // biPlanes
  put16(h + 28, 24);                                             // biBitCount
  put32(h + 34, imageBytes);                                     // biSizeImage
  put32(h + 38, 300);                                            // biXPelsPerMeter: per metre, not per inch
  put32(h + 42, 300);                                            // biYPelsPerMeter
  return file.append(h, sizeof h) && file.append(bitmap.bits(), imageBytes);
}

}  // namespace

NamedFormat formatOfName(const std::string& path) {
  NamedFormat named;
  const std::size_t slash = path.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = path.rfind('.');
  // A leading dot names a hidden file, not an extension.
  if (dot == std::string::npos || dot <= start) return named;
  named.extension = path.substr(dot);
  const std::string lower = lowered(named.extension);
  if (lower == ".bmp") named.format = ImageFormat::Bmp;
  if (lower == ".png") named.format = ImageFormat::Png;
  return named;
}

std::optional<ImageFormat> formatFromWord(const std::string& word) {
  const std::string lower = lowered(word);
  if (lower == "bmp") return ImageFormat::Bmp;
  if (lower == "png") return ImageFormat::Png;
  return std::nullopt;
}

bool writeImageFile(SafeFile& file, ImageFormat format, const platform::Bitmap& bitmap, int& error) {
  if (format == ImageFormat::Png) return encodePngBitmap(file, bitmap, error);
  if (appendBmp(file, bitmap)) return true;
  error = file.error() != 0 ? file.error() : EIO;
  return false;
}

int writePngFile(const char* path, const platform::Bitmap* bitmap) {
  if (path == nullptr || path[0] == '\0' || bitmap == nullptr || bitmap->bits() == nullptr) return 0;
  // The temporary would replace a file that the user may not write; refuse it as a direct write would.
  struct stat info {};
  if (::stat(path, &info) == 0 && S_ISREG(info.st_mode) && ::access(path, W_OK) != 0) return 0;
  SafeFile file(path);
  int error = 0;
  return file.ok() && encodePngBitmap(file, *bitmap, error) && file.commit() ? 1 : 0;
}
