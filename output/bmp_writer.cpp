// SPDX-License-Identifier: MIT
#include "output/bmp_writer.h"

#include <cstdint>
#include <cstring>

#include "output/byte_order.h"

namespace output {

// Builds 24-bit .bmp output from a finished bitmap. One function checks that a size fits, another
// lays the header out in a caller's array, and writeBmp appends that header and then the pixel
// memory to an open file. writeBmpFile wraps this in a file of its own and commits it last. Here
// the limit is divided by the height rather than the stride multiplied by it, so the test itself
// cannot overflow; sizes below 1 are turned away first, which also rules out a zero divisor.
bool bmpFits(int width, int height) {
  if (width < 1 || height < 1) return false;
  const std::size_t stride = platform::strideForWidth(static_cast<std::size_t>(width));
  return stride <= platform::kMaxBitmapBytes / static_cast<std::size_t>(height);
}

// An inch is 0.0254 m, so the exact value is ppi * 10000 / 254; adding 127, half the divisor,
// rounds it. 72 gives 720127 / 254 = 2835, where the exact value is about 2834.6. The 64-bit
// product holds for any int.
std::int64_t pixelsPerMetre(int ppi) { return (static_cast<std::int64_t>(ppi) * 10000 + 127) / 254; }

void bmpHeader(int width, int height, std::uint8_t (&header)[kBmpHeaderBytes], int perMetre) {
  const std::uint64_t stride = platform::strideForWidth(static_cast<std::size_t>(width));
  // Multiplied in 64 bits, then cut to the field's 32, which loses nothing only for a size that
  // fits. With 5 x 2 pixels the stride is 16, so this is 32 and bfSize 86.
  const auto imageBytes = static_cast<std::uint32_t>(stride * static_cast<std::uint64_t>(height));
  std::memset(header, 0, sizeof header);
  std::uint8_t* file = header;
  file[0] = 'B';                       // bfType
  file[1] = 'M';
  putLittle32(file + 2, 54 + imageBytes);    // bfSize: the whole file
  putLittle16(file + 6, 0);                  // bfReserved1
  putLittle16(file + 8, 0);                  // bfReserved2
  putLittle32(file + 10, 54);                // bfOffBits: pixels follow both headers
  // Offsets below count from the info header, so info + 20 is byte 34 of the file.
  std::uint8_t* info = header + 14;
  putLittle32(info + 0, 40);                 // biSize
  putLittle32(info + 4, static_cast<std::uint32_t>(width));   // biWidth
  putLittle32(info + 8, static_cast<std::uint32_t>(height));  // biHeight: positive, rows bottom-up
  putLittle16(info + 12, 1);                 // biPlanes
  putLittle16(info + 14, 24);                // biBitCount
  putLittle32(info + 16, 0);                 // biCompression: BI_RGB
  putLittle32(info + 20, imageBytes);        // biSizeImage
  putLittle32(info + 24, static_cast<std::uint32_t>(perMetre));  // biXPelsPerMeter: per metre, not per inch
  putLittle32(info + 28, static_cast<std::uint32_t>(perMetre));  // biYPelsPerMeter
  putLittle32(info + 32, 0);                 // biClrUsed
  putLittle32(info + 36, 0);                 // biClrImportant
}

bool writeBmp(SafeFile& file, const platform::Bitmap& bitmap) {
  if (bitmap.bits() == nullptr) return false;
  std::uint8_t header[kBmpHeaderBytes];
  bmpHeader(bitmap.width(), bitmap.height(), header);
  // The pixels go out only if the header did, since they must start at byte 54.
  return file.append(header, sizeof header) && file.append(bitmap.bits(), bitmap.byteSize());
}

int writeBmpFile(const char* path, const platform::Bitmap* bitmap) {
  if (path == nullptr || path[0] == '\0' || bitmap == nullptr || bitmap->bits() == nullptr) return 0;
  SafeFile file(path);
  // Commit is reached only after both appends succeeded, so a partial file is never committed.
  return file.ok() && writeBmp(file, *bitmap) && file.commit() ? 1 : 0;
}

}  // namespace output
