// SPDX-License-Identifier: MIT
#include "output/bmp_band_writer.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/allocation.h"

namespace output {

void BmpBandWriter::FreeBlock::operator()(void* p) const noexcept { std::free(p); }

bool BmpBandWriter::fail(int code, const char* words) noexcept {
  started_ = false;
  held_.reset();
  return error_.fail(code, words);
}

bool BmpBandWriter::begin(SafeFile& file, imaging::ImageSize size) {
  if (error_.failed()) return false;
  if (started_) return fail(EINVAL, "begun twice");
  file_ = &file;
  rowsWritten_ = 0;
  const int width = size.width;
  const int height = size.height;
  if (!file.ok()) return fail(file.error());
  if (!bmpFits(width, height)) return fail(EINVAL, "the image is too large for a .bmp file");
  if (size.depth != imaging::SampleDepth::Eight) return fail(EINVAL, "a .bmp file holds 8-bit samples only");
  width_ = width;
  height_ = height;
  stride_ = platform::strideForWidth(static_cast<std::size_t>(width));
  std::uint8_t header[kBmpHeaderBytes];
  bmpHeader(width, height, header, perMetre_);
  if (!file.seekable()) {
    // Rows must reach a pipe in file order, bottom row first, and bands come top first.
    held_.reset(static_cast<std::uint8_t*>(platform::allocateBlock(stride_ * static_cast<std::size_t>(height))));
    if (!held_) return fail(ENOMEM, "out of memory");
  }
  if (!file.append(header, sizeof header)) return fail(file.error());
  started_ = true;
  return true;
}

bool BmpBandWriter::take(const imaging::Band& band) {
  if (error_.failed()) return false;
  if (!started_ || band.width != width_ || band.imageHeight != height_ || band.stride != stride_ ||
      band.depth != imaging::SampleDepth::Eight ||
      band.top < 0 || band.rows < 1 || band.top + static_cast<long long>(band.rows) > height_)
    return fail(EINVAL, "a band out of place");
  if (band.isPiece() && (band.rows != 1 || band.left < 0 || band.columns < 0 ||
                         band.left + static_cast<long long>(band.columns) > width_))
    return fail(EINVAL, "a piece of a row out of place");
  // The band's bottom row is file row height - top - rows, and its memory runs upwards from it;
  // a piece lies inside its row.
  const std::size_t offset = static_cast<std::size_t>(height_ - band.top - band.rows) * stride_ +
                             3 * static_cast<std::size_t>(band.left);
  if (held_) {
    std::memcpy(held_.get() + offset, band.bits, band.byteSize());
  } else if (!file_->writeAt(kBmpHeaderBytes + offset, band.bits, band.byteSize())) {
    return fail(file_->error());
  }
  // Rows are counted as their last piece arrives.
  if (!band.isPiece() || band.left + band.columns == width_) rowsWritten_ += band.rows;
  return true;
}

std::size_t BmpBandWriter::copyOrigin() const noexcept {
  if (held_) return reinterpret_cast<std::uintptr_t>(held_.get());
  return file_ != nullptr ? static_cast<std::size_t>(file_->base() + kBmpHeaderBytes) : 0;
}

bool BmpBandWriter::finish() {
  if (error_.failed()) return false;
  if (!started_ || rowsWritten_ != height_) return fail(EINVAL, "rows are missing");
  started_ = false;
  if (held_) {
    const bool written = file_->append(held_.get(), stride_ * static_cast<std::size_t>(height_));
    held_.reset();
    if (!written) return fail(file_->error());
  }
  return true;
}

}  // namespace output
