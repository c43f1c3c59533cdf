#include "pattern/thumbnail.h"

#include "imaging/resampler.h"

BitmapSize thumbnailSize(int width, int height) {
  const double sx = static_cast<double>(kThumbnailBoxWidth) / width;
  const float heightF = static_cast<float>(height);
  const float sy = static_cast<float>(kThumbnailBoxHeight) / heightF;
  const double scale = sx < sy ? sx : static_cast<double>(sy);
  return BitmapSize{static_cast<int>(width * scale), static_cast<int>(static_cast<double>(heightF) * scale)};
}

BitmapHandle makeThumbnail(const Bitmap& image) {
  const int w = image.width();
  const int h = image.height();
  const BitmapSize size = thumbnailSize(w, h);
  if (size.width < w && size.height < h) return resampleBitmap(&image, size.width, size.height);
  BitmapHandle thumbnail = createBlankBitmap(size.width, size.height);
  if (!stretchCopyBitmap(&image, thumbnail.get())) return nullptr;
  return thumbnail;
}
