#include "output/bmp_band_writer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/allocation.h"

namespace {

void put16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

void BmpBandWriter::FreeBlock::operator()(void* p) const noexcept { std::free(p); }

bool bmpFits(int width, int height) {
  if (width < 1 || height < 1) return false;
  const std::size_t stride = platform::strideForWidth(static_cast<std::size_t>(width));
  return stride <= platform::kMaxBitmapBytes / static_cast<std::size_t>(height);
}

void bmpHeader(int width, int height, std::uint8_t (&header)[kBmpHeaderBytes]) {
  const std::uint64_t stride = platform::strideForWidth(static_cast<std::size_t>(width));
  const auto imageBytes = static_cast<std::uint32_t>(stride * static_cast<std::uint64_t>(height));
  std::memset(header, 0, sizeof header);
  std::uint8_t* file = header;
  file[0] = 'B';                       // bfType
  file[1] = 'M';
  put32(file + 2, 54 + imageBytes);    // bfSize: the whole file
  put16(file + 6, 0);                  // bfReserved1
  put16(file + 8, 0);                  // bfReserved2
  put32(file + 10, 54);                // bfOffBits: pixels follow both headers
  std::uint8_t* info = header + 14;
  put32(info + 0, 40);                 // biSize
  put32(info + 4, static_cast<std::uint32_t>(width));   // biWidth
  put32(info + 8, static_cast<std::uint32_t>(height));  // biHeight: positive, rows bottom-up
  put16(info + 12, 1);                 // biPlanes
  put16(info + 14, 24);                // biBitCount
  put32(info + 16, 0);                 // biCompression: BI_RGB
  put32(info + 20, imageBytes);        // biSizeImage
  put32(info + 24, 300);               // biXPelsPerMeter: 300 per metre, not per inch
  put32(info + 28, 300);               // biYPelsPerMeter
  put32(info + 32, 0);                 // biClrUsed
  put32(info + 36, 0);                 // biClrImportant
}

bool BmpBandWriter::begin(int width, int height) {
  started_ = false;
  rowsWritten_ = 0;
  held_.reset();
  if (!file_.ok()) return false;
  if (!bmpFits(width, height)) return false;
  width_ = width;
  height_ = height;
  stride_ = platform::strideForWidth(static_cast<std::size_t>(width));
  std::uint8_t header[kBmpHeaderBytes];
  bmpHeader(width, height, header);
  if (!file_.seekable()) {
    // Rows must reach a pipe in file order, bottom row first, and bands come top first.
    held_.reset(static_cast<std::uint8_t*>(platform::allocateBlock(stride_ * static_cast<std::size_t>(height))));
    if (!held_) return false;
  }
  if (!file_.append(header, sizeof header)) return false;
  started_ = true;
  return true;
}

bool BmpBandWriter::take(const Band& band) {
  if (!started_ || band.width != width_ || band.imageHeight != height_ || band.stride != stride_ ||
      band.top < 0 || band.rows < 1 || band.top + static_cast<long long>(band.rows) > height_)
    return false;
  if (band.isPiece() && (band.rows != 1 || band.left < 0 || band.columns < 0 ||
                         band.left + static_cast<long long>(band.columns) > width_))
    return false;
  // The band's bottom row is file row height - top - rows, and its memory runs upwards from it;
  // a piece lies inside its row.
  const std::size_t offset = static_cast<std::size_t>(height_ - band.top - band.rows) * stride_ +
                             3 * static_cast<std::size_t>(band.left);
  if (held_) {
    std::memcpy(held_.get() + offset, band.bits, band.byteSize());
  } else if (!file_.writeAt(kBmpHeaderBytes + offset, band.bits, band.byteSize())) {
    return false;
  }
  // Rows are counted as their last piece arrives.
  if (!band.isPiece() || band.left + band.columns == width_) rowsWritten_ += band.rows;
  return true;
}

bool BmpBandWriter::finish() {
  if (!started_ || rowsWritten_ != height_) return false;
  started_ = false;
  if (held_) {
    const bool written = file_.append(held_.get(), stride_ * static_cast<std::size_t>(height_));
    held_.reset();
    return written;
  }
  return true;
}
