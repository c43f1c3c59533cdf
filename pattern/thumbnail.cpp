/*
 * Shrinks or enlarges an image to the thumbnail box while its bands arrive from top to bottom.
 * begin() chooses one of two routes: an area reducer fed band by band, or a full copy in whole_
 * that is stretched at the end. take() insists on the next rows in order, and finish() delivers to
 * the target only after the last row. The first failure ends the run, and later calls stop at the
 * recorded error.
 */
#include "pattern/thumbnail.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "imaging/raster.h"
#include "imaging/thread_team.h"

namespace pattern {

imaging::BitmapSize thumbnailSize(int width, int height) {
  const double sx = static_cast<double>(kThumbnailBoxWidth) / width;
  const float heightF = static_cast<float>(height);
  // The float is what makes 1000 x 1000 come out at 143: 144 / 1000 rounds to just under 0.144,
  // and the truncation below drops the rest. Computing this in double could change thumbnail
  // sizes.
  const float sy = static_cast<float>(kThumbnailBoxHeight) / heightF;
  const double scale = sx < sy ? sx : static_cast<double>(sy);
  return imaging::BitmapSize{static_cast<int>(width * scale),
                             static_cast<int>(static_cast<double>(heightF) * scale)};
}

namespace {
constexpr const char* kOutOfMemory = "out of memory";
}  // namespace

bool ThumbnailBuilder::fail(int code, const char* words) noexcept {
  // Clearing started_ and freeing the image copy here lets each caller simply return this result,
  // with nothing left to tidy.
  started_ = false;
  whole_.reset();
  return error_.fail(code, words);
}

bool ThumbnailBuilder::begin(platform::BitmapHandle& target, imaging::ImageSize imageSize) {
  if (error_.failed()) return false;
  if (started_) return fail(EINVAL, "begun twice");
  // Only the address is kept, so the handle must stay alive and in place until finish(), which
  // writes it on success alone.
  target_ = &target;
  rowsTaken_ = 0;
  const int width = imageSize.width;
  const int height = imageSize.height;
  if (width < 1 || height < 1) return fail(EINVAL, "an image without pixels");
  size_ = thumbnailSize(width, height);
  height_ = height;
  if (size_.width < 1 || size_.height < 1) return fail(EINVAL, "the thumbnail would have a side of 0 pixels");
  // One scale serves both axes, so either both sides shrink or neither does. 712 x 400 has scale
  // 0.25 and is reduced to 178 x 100; 89 x 50 has scale 2, gives the same size and takes the other
  // branch.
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

bool ThumbnailBuilder::take(const imaging::Band& band, imaging::FunctionRef<void()> meanwhile) {
  if (error_.failed()) {
    // The caller's work is run on the refusing paths as well, because it is promised to run
    // exactly once whatever becomes of the band.
    meanwhile();
    return false;
  }
  if (!started_ || band.isPiece() || band.top != rowsTaken_ || band.rows < 1 || band.imageHeight != height_) {
    meanwhile();
    return fail(EINVAL, band.isPiece() ? "a piece of a row (the reduction needs whole rows)" : "a band out of place");
  }
  if (whole_) {
    meanwhile();
    if (band.width != whole_->width() || band.stride != whole_->stride()) return fail(EINVAL, "a band out of place");
    // Rows are stored bottom up, so a band's last row has its lowest address: for top 10 and 5
    // rows the copy starts at row 14 and ends with row 10. A single copy works only because the
    // strides were found equal.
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
  // Cleared whether or not the reduction worked, so no more bands are accepted without a new
  // begin().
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
    // The raster's pixels belong to this function, which frees them on both ways out; free does
    // nothing with null.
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
  // The whole image goes through as a single band, so this shares the size rules and both routes
  // with banded building.
  if (!builder.begin(thumbnail, {image.width(), image.height()}) || !builder.take(imaging::bandOf(image)) ||
      !builder.finish())
    return nullptr;
  return thumbnail;
}

}  // namespace pattern
