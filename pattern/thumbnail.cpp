#include "pattern/thumbnail.h"

#include <cstdlib>
#include <cstring>

#include "imaging/raster.h"

BitmapSize thumbnailSize(int width, int height) {
  const double sx = static_cast<double>(kThumbnailBoxWidth) / width;
  const float heightF = static_cast<float>(height);
  const float sy = static_cast<float>(kThumbnailBoxHeight) / heightF;
  const double scale = sx < sy ? sx : static_cast<double>(sy);
  return BitmapSize{static_cast<int>(width * scale), static_cast<int>(static_cast<double>(heightF) * scale)};
}

bool ThumbnailBuilder::begin(int width, int height, int threads) {
  started_ = false;
  rowsTaken_ = 0;
  whole_.reset();
  if (width < 1 || height < 1) return false;
  size_ = thumbnailSize(width, height);
  height_ = height;
  if (size_.width < 1 || size_.height < 1) return false;
  if (size_.width < width && size_.height < height) {
    started_ = reducer_.begin(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                              static_cast<std::uint32_t>(size_.width), static_cast<std::uint32_t>(size_.height),
                              threads);
  } else {
    // Enlarging needs the whole image, which is then no larger than the box on one axis and
    // small on the other.
    whole_ = createBlankBitmap(width, height);
    started_ = static_cast<bool>(whole_);
  }
  return started_;
}

bool ThumbnailBuilder::take(const Band& band) {
  auto nothing = [] {};
  return take(band, nothing);
}

bool ThumbnailBuilder::take(const Band& band, FunctionRef<void()> meanwhile) {
  if (!started_ || band.isPiece() || band.top != rowsTaken_ || band.rows < 1 || band.imageHeight != height_) {
    meanwhile();
    return false;
  }
  if (whole_) {
    meanwhile();
    if (band.width != whole_->width() || band.stride != whole_->stride()) return false;
    std::memcpy(whole_->row(band.top + band.rows - 1), band.bits, band.byteSize());
  } else if (!reducer_.take(band, meanwhile)) {
    return false;
  }
  rowsTaken_ += band.rows;
  return true;
}

BitmapHandle ThumbnailBuilder::finish() {
  if (!started_ || rowsTaken_ != height_) return nullptr;
  started_ = false;
  if (whole_) {
    BitmapHandle thumbnail = createBlankBitmap(size_.width, size_.height);
    const bool stretched = stretchCopyBitmap(whole_.get(), thumbnail.get()) == 1;
    whole_.reset();
    if (!stretched) return nullptr;
    return thumbnail;
  }
  BitmapHandle thumbnail =
      createBitmap(static_cast<std::uint16_t>(size_.width), static_cast<std::uint16_t>(size_.height));
  RgbRaster reduced;
  if (!thumbnail || !reducer_.finish(reduced)) {
    std::free(reduced.pixels);
    return nullptr;
  }
  const int written = writeRaster(reduced, *thumbnail);
  std::free(reduced.pixels);
  if (!written) return nullptr;
  return thumbnail;
}

BitmapHandle makeThumbnail(const Bitmap& image, int threads) {
  ThumbnailBuilder builder;
  if (!builder.begin(image.width(), image.height(), threads)) return nullptr;
  if (!builder.take(bandOf(image))) return nullptr;
  return builder.finish();
}
