// SPDX-License-Identifier: MIT
#include "pattern/thumbnail.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "imaging/raster.h"
#include "imaging/thread_team.h"

namespace pattern {

// Scales an image to a thumbnail that fits a fixed box, taking the image as bands of whole rows
// from the top down. ThumbnailBuilder::begin picks one of two paths: a reducer fed band by band
// when both sides shrink, or else a copy of the whole image that is stretched at the end. Each
// take passes its rows to that path, 16-bit samples first narrowed to bytes, and finish sets the
// caller's handle once every row has come. A recorded failure makes later calls fail too.
imaging::BitmapSize thumbnailSize(int width, int height) {
  const double sx = static_cast<double>(kThumbnailBoxWidth) / width;
  const float heightF = static_cast<float>(height);
  const float sy = static_cast<float>(kThumbnailBoxHeight) / heightF;
  const double scale = sx < sy ? sx : static_cast<double>(sy);
  return imaging::BitmapSize{static_cast<int>(width * scale),
                             static_cast<int>(static_cast<double>(heightF) * scale)};
}

namespace {
constexpr const char* kOutOfMemory = "out of memory";
}  // namespace

// Clearing started_ and dropping the image copy leaves nothing for a later call to continue with.
bool ThumbnailBuilder::fail(int code, const char* words) noexcept {
  started_ = false;
  whole_.reset();
  return error_.fail(code, words);
}

bool ThumbnailBuilder::begin(platform::BitmapHandle& target, imaging::ImageSize imageSize) {
  if (error_.failed()) return false;
  if (started_) return fail(EINVAL, "begun twice");
  // Only the address is kept, so the caller's handle must live until finish, which sets it on
  // success alone.
  target_ = &target;
  rowsTaken_ = 0;
  depth_ = imageSize.depth;
  const int width = imageSize.width;
  const int height = imageSize.height;
  if (width < 1 || height < 1) return fail(EINVAL, "an image without pixels");
  size_ = thumbnailSize(width, height);
  height_ = height;
  if (size_.width < 1 || size_.height < 1) return fail(EINVAL, "the thumbnail would have a side of 0 pixels");
  // Both sides must shrink strictly: an image of exactly the box's size has scale 1 and goes the
  // whole-image way.
  if (size_.width < width && size_.height < height) {
    started_ = reducer_.begin(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                              static_cast<std::uint32_t>(size_.width), static_cast<std::uint32_t>(size_.height),
                              imaging::threadCount(threads_, imaging::Work::Reducing));
  } else {
    // Enlarging needs the whole image, which is then no larger than the box on one axis and
    // small on the other.
    whole_ = imaging::createBlankBitmap(width, height);
    started_ = static_cast<bool>(whole_);
  }
  return started_ ? true : fail(ENOMEM, kOutOfMemory);
}

bool ThumbnailBuilder::take(const imaging::Band& band) {
  auto nothing = [] {};
  return take(band, nothing);
}

namespace {

// The nearest byte to the 16-bit sample v, round(v / 257); v / 257 never lies on a half.
std::uint8_t narrowSample(std::uint16_t v) noexcept { return static_cast<std::uint8_t>((v + 128u) / 257u); }

}  // namespace

bool ThumbnailBuilder::take(const imaging::Band& given, imaging::FunctionRef<void()> meanwhile) {
  imaging::Band band = given;
  // Every refusal below still runs `meanwhile`, so the caller's work is done even when the band is
  // not taken.
  if (error_.failed()) {
    meanwhile();
    return false;
  }
  if (band.depth != depth_) {
    meanwhile();
    return fail(EINVAL, "a band of another depth");
  }
  // A piece of a row skips the narrowing, since it is refused further down anyway.
  if (band.depth == imaging::SampleDepth::Sixteen && !band.isPiece()) {
    // The band's rows as bytes, laid out as an 8-bit band of the same rows.
    imaging::Band narrow = band;
    narrow.depth = imaging::SampleDepth::Eight;
    narrow.stride = imaging::bandStride(static_cast<std::size_t>(band.width), narrow.depth);
    const std::size_t bytes = narrow.stride * static_cast<std::size_t>(band.rows);
    // The buffer is kept between bands and replaced only when a larger one is needed.
    if (bytes > narrowedBytes_) {
      narrowed_.reset(static_cast<std::uint8_t*>(platform::allocateBlock(bytes)));
      narrowedBytes_ = narrowed_ ? bytes : 0;
      if (!narrowed_) {
        meanwhile();
        return fail(ENOMEM, kOutOfMemory);
      }
    }
    const std::size_t samples = 3 * static_cast<std::size_t>(band.width);
    for (int r = 0; r < band.rows; ++r) {
      const std::uint8_t* from = band.bits + static_cast<std::size_t>(r) * band.stride;
      std::uint8_t* to = narrowed_.get() + static_cast<std::size_t>(r) * narrow.stride;
      for (std::size_t i = 0; i < samples; ++i) {
        std::uint16_t v;
        // Copied bytewise because `from` is a byte pointer with no promise of 16-bit alignment.
        std::memcpy(&v, from + 2 * i, 2);
        // For example 128 gives 256 / 257 = 0, 129 gives 257 / 257 = 1 and 65535 gives 255.
        to[i] = narrowSample(v);
      }
      // The padding is cleared because the whole-image path copies full strides, padding included.
      std::memset(to + samples, 0, narrow.stride - samples);
    }
    narrow.bits = narrowed_.get();
    band = narrow;
  }
  // Bands must follow each other without gap or overlap: after rows 0 to 63 the next band has to
  // start at 64.
  if (!started_ || band.isPiece() || band.top != rowsTaken_ || band.rows < 1 || band.imageHeight != height_) {
    meanwhile();
    return fail(EINVAL, band.isPiece() ? "a piece of a row (the reduction needs whole rows)" : "a band out of place");
  }
  if (whole_) {
    meanwhile();
    if (band.width != whole_->width() || band.stride != whole_->stride()) return fail(EINVAL, "a band out of place");
    // One copy starting at the band's last row fills all its rows, which relies on both sides
    // storing rows bottom up with the equal stride checked above.
    std::memcpy(whole_->row(band.top + band.rows - 1), band.bits, band.byteSize());
  } else if (!reducer_.take(band, meanwhile)) {
    return fail(EINVAL, "a band out of place");
  }
  rowsTaken_ += band.rows;
  return true;
}

bool ThumbnailBuilder::finish() {
  if (error_.failed()) return false;
  if (!started_ || rowsTaken_ != height_) return fail(EINVAL, "rows are missing");
  platform::BitmapHandle thumbnail = reduce();
  // Cleared before the result is looked at, so a second finish is refused either way.
  started_ = false;
  if (!thumbnail) return fail(ENOMEM, kOutOfMemory);
  *target_ = std::move(thumbnail);
  return true;
}

platform::BitmapHandle ThumbnailBuilder::reduce() {
  if (whole_) {
    platform::BitmapHandle thumbnail = imaging::createBlankBitmap(size_.width, size_.height);
    const bool stretched = imaging::stretchCopyBitmap(whole_.get(), thumbnail.get()) == 1;
    whole_.reset();
    if (!stretched) return nullptr;
    return thumbnail;
  }
  platform::BitmapHandle thumbnail = imaging::createBitmap(
      static_cast<std::uint16_t>(size_.width), static_cast<std::uint16_t>(size_.height));
  imaging::RgbRaster reduced;
  if (!thumbnail || !reducer_.finish(reduced)) {
    // The raster's pixels belong to this function once the reducer has filled it, so both ways out
    // free them; free accepts null.
    std::free(reduced.pixels);
    return nullptr;
  }
  const int written = imaging::writeRaster(reduced, *thumbnail);
  std::free(reduced.pixels);
  if (!written) return nullptr;
  return thumbnail;
}

platform::BitmapHandle makeThumbnail(const platform::Bitmap& image, int threads) {
  ThumbnailBuilder builder(threads);
  platform::BitmapHandle thumbnail;
  // The image goes in as one band holding all its rows, which satisfies finish after a single
  // take.
  if (!builder.begin(thumbnail, {image.width(), image.height()}) || !builder.take(imaging::bandOf(image)) ||
      !builder.finish())
    return nullptr;
  return thumbnail;
}

}  // namespace pattern
