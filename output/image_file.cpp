#include "output/image_file.h"

#include <cerrno>
#include <cstdint>

#include "output/bmp_writer.h"
#include "output/exr_writer.h"
#include "output/png_encoder.h"
#include "output/safe_file.h"
#include "output/tiff_writer.h"

namespace output {

namespace {

std::string lowered(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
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
  if (lower == ".tif" || lower == ".tiff") named.format = ImageFormat::Tiff;
  if (lower == ".exr") named.format = ImageFormat::Exr;
  return named;
}

std::optional<ImageFormat> formatFromWord(const std::string& word) {
  const std::string lower = lowered(word);
  if (lower == "bmp") return ImageFormat::Bmp;
  if (lower == "png") return ImageFormat::Png;
  if (lower == "tiff") return ImageFormat::Tiff;
  if (lower == "exr") return ImageFormat::Exr;
  return std::nullopt;
}

bool writeImageFile(SafeFile& file, ImageFormat format, const platform::Bitmap& bitmap, int& error) {
  if (format == ImageFormat::Png) return encodePngBitmap(file, bitmap, error);
  if (format == ImageFormat::Tiff || format == ImageFormat::Exr) {
    imaging::SinkError sinkError;
    const bool ok = format == ImageFormat::Tiff ? encodeTiffBitmap(file, bitmap, sinkError)
                                                : encodeExrBitmap(file, bitmap, sinkError);
    error = sinkError.code;
    return ok;
  }
  if (writeBmp(file, bitmap)) return true;
  error = file.error() != 0 ? file.error() : EIO;
  return false;
}

int writePngFile(const char* path, const platform::Bitmap* bitmap) {
  if (path == nullptr || path[0] == '\0' || bitmap == nullptr || bitmap->bits() == nullptr) return 0;
  SafeFile file(path);
  int error = 0;
  return file.ok() && encodePngBitmap(file, *bitmap, error) && file.commit() ? 1 : 0;
}

int writeImageFileAt(const char* path, ImageFormat format, const platform::Bitmap* bitmap) {
  if (path == nullptr || path[0] == '\0' || bitmap == nullptr || bitmap->bits() == nullptr) return 0;
  SafeFile file(path);
  int error = 0;
  return file.ok() && writeImageFile(file, format, *bitmap, error) && file.commit() ? 1 : 0;
}

}  // namespace output
