#include "output/bmp_band_writer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/allocation.h"

namespace output {

void BmpBandWriter::FreeBlock::operator()(void* p) const noexcept { std::free(p); }

bool BmpBandWriter::begin(int width, int height, int perMetre) {
  started_ = false;
  rowsWritten_ = 0;
  held_.reset();
  if (!file_.ok()) return false;
  if (!bmpFits(width, height)) return false;
  width_ = width;
  height_ = height;
  stride_ = platform::strideForWidth(static_cast<std::size_t>(width));
  std::uint8_t header[kBmpHeaderBytes];
  bmpHeader(width, height, header, perMetre);
  if (!file_.seekable()) {
    // Rows must reach a pipe in file order, bottom row first, and bands come top first.
    held_.reset(static_cast<std::uint8_t*>(platform::allocateBlock(stride_ * static_cast<std::size_t>(height))));
    if (!held_) return false;
  }
  if (!file_.append(header, sizeof header)) return false;
  started_ = true;
  return true;
}

bool BmpBandWriter::take(const imaging::Band& band) {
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

}  // namespace output
