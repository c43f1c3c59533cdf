#include "output/bmp_writer.h"

#include <cstdint>

namespace {

void put16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

bool writeBmp(SafeFile& file, const platform::Bitmap& bitmap) {
  if (bitmap.bits() == nullptr) return false;
  const auto width = static_cast<std::uint32_t>(bitmap.width());
  const auto height = static_cast<std::uint32_t>(bitmap.height());
  const std::uint64_t stride = ((std::uint64_t{width} * 24 + 31) >> 3) & ~std::uint64_t{3};
  // Fits 32 bits: a bitmap holds at most 2^31 - 55 bytes.
  const auto imageBytes = static_cast<std::uint32_t>(stride * height);

  std::uint8_t fileHeader[14] = {};
  fileHeader[0] = 'B';                     // bfType
  fileHeader[1] = 'M';
  put32(fileHeader + 2, 54 + imageBytes);  // bfSize: the whole file
  put16(fileHeader + 6, 0);                // bfReserved1
  put16(fileHeader + 8, 0);                // bfReserved2
  put32(fileHeader + 10, 54);              // bfOffBits: pixels follow both headers

  std::uint8_t infoHeader[40] = {};
  put32(infoHeader + 0, 40);               // biSize
  put32(infoHeader + 4, width);            // biWidth
  put32(infoHeader + 8, height);           // biHeight: positive, rows bottom-up
  put16(infoHeader + 12, 1);               // biPlanes
  put16(infoHeader + 14, 24);              // biBitCount
  put32(infoHeader + 16, 0);               // biCompression: BI_RGB
  put32(infoHeader + 20, imageBytes);      // biSizeImage
  put32(infoHeader + 24, 300);             // biXPelsPerMeter: 300 per metre, not per inch
  put32(infoHeader + 28, 300);             // biYPelsPerMeter
  put32(infoHeader + 32, 0);               // biClrUsed
  put32(infoHeader + 36, 0);               // biClrImportant

  return file.append(fileHeader, sizeof fileHeader) && file.append(infoHeader, sizeof infoHeader) &&
         file.append(bitmap.bits(), imageBytes);
}

int writeBmpFile(const char* path, const platform::Bitmap* bitmap) {
  if (path == nullptr || path[0] == '\0' || bitmap == nullptr || bitmap->bits() == nullptr) return 0;
  SafeFile file(path);
  return file.ok() && writeBmp(file, *bitmap) && file.commit() ? 1 : 0;
}
