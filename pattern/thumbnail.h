#pragma once
// The small picture of the image that the dialog shows: fits 178 x 144 and keeps the aspect.
#include "imaging/area_reducer.h"
#include "imaging/band.h"
#include "imaging/bitmaps.h"

inline constexpr int kThumbnailBoxWidth = 178;
inline constexpr int kThumbnailBoxHeight = 144;

// The thumbnail's size for a w x h image. The vertical scale is rounded to a 32-bit float, which
// shows: a 1000 x 1000 image gets 143 x 143. A side may come out 0 (999 x 1 gives 178 x 0).
BitmapSize thumbnailSize(int width, int height);

// The thumbnail of `image`: area-averaged when smaller on both axes, else the image stretched
// onto a new bitmap. Null when a side is 0 or memory for the bitmap or its reduction or stretch
// cannot be had. `threads` share the reduction of a large image; the result is the same for any
// number.
BitmapHandle makeThumbnail(const Bitmap& image, int threads = 1);

// The thumbnail built from bands of the image as they arrive, top to bottom, so that the image
// need never exist whole: the same bytes as makeThumbnail of the whole image.
class ThumbnailBuilder {
 public:
  // Starts the thumbnail of a width x height image. False when it would have a side of 0 or
  // memory runs out; the builder then takes nothing.
  bool begin(int width, int height, int threads = 1);
  // The next band of the image; false when it is not the next one or begin failed.
  bool take(const Band& band);
  // The same, the calling thread running `meanwhile` (exactly once) while other threads reduce.
  bool take(const Band& band, FunctionRef<void()> meanwhile);
  // The thumbnail, once every row was taken; null otherwise or when memory runs out.
  BitmapHandle finish();

  BitmapSize size() const noexcept { return size_; }

 private:
  BitmapSize size_;
  int height_ = 0;
  int rowsTaken_ = 0;
  bool started_ = false;
  AreaReducer reducer_;   // a thumbnail smaller than the image on both axes
  BitmapHandle whole_;    // otherwise the image itself (then at most 178 x 144), to be stretched
};
