// SPDX-License-Identifier: MIT
#pragma once
// A band sink (imaging/band_sink.h) whose target is a whole bitmap of the picture's size, as the
// document holds it: each band's rows are copied to their place, unless the producer composed
// them there already (renderPatternInto), which costs nothing.
#include <cerrno>
#include <cstring>

#include "imaging/band.h"
#include "imaging/band_sink.h"
#include "platform/bitmap.h"

namespace imaging {

class BitmapSink {
 public:
  // False when the bitmap is not size.width x size.height.
  bool begin(platform::Bitmap& target, ImageSize size) {
    if (error_.failed()) return false;
    target_ = &target;
    rowsTaken_ = 0;
    if (target.width() != size.width || target.height() != size.height || target.bits() == nullptr)
      return error_.fail(EINVAL, "a bitmap of another size");
    if (size.depth != SampleDepth::Eight) return error_.fail(EINVAL, "a bitmap holds 8-bit samples only");
    return true;
  }
  // Whole bands only, top to bottom.
  bool take(const Band& band) {
    if (error_.failed()) return false;
    if (target_ == nullptr || band.isPiece() || band.top != rowsTaken_ || band.width != target_->width() ||
        band.imageHeight != target_->height() || band.stride != target_->stride() || band.depth != SampleDepth::Eight)
      return error_.fail(EINVAL, "a band out of place");
    std::uint8_t* at = target_->row(band.top + band.rows - 1);
    if (at != band.bits) std::memcpy(at, band.bits, band.byteSize());
    rowsTaken_ += band.rows;
    return true;
  }
  bool finish() {
    if (error_.failed()) return false;
    if (target_ == nullptr || rowsTaken_ != target_->height()) return error_.fail(EINVAL, "rows are missing");
    return true;
  }
  SinkError error() const noexcept { return error_.get(); }

 private:
  platform::Bitmap* target_ = nullptr;
  int rowsTaken_ = 0;
  FirstError error_;
};

}  // namespace imaging
