// SPDX-License-Identifier: MIT
#pragma once
// The small picture of the image that the dialog shows: fits 178 x 144 and keeps the aspect.
#include "imaging/area_reducer.h"
#include "imaging/band.h"
#include "imaging/band_sink.h"
#include "imaging/bitmaps.h"
#include "platform/allocation.h"

namespace pattern {

inline constexpr int kThumbnailBoxWidth = 178;
inline constexpr int kThumbnailBoxHeight = 144;

// The thumbnail's size for a w x h image. The vertical scale is rounded to a 32-bit float, which
// shows: a 1000 x 1000 image gets 143 x 143. A side may come out 0 (999 x 1 gives 178 x 0).
imaging::BitmapSize thumbnailSize(int width, int height);

// The thumbnail of `image`: area-averaged when smaller on both axes, else the image stretched
// onto a new bitmap. Null when a side is 0 or memory for the bitmap or its reduction or stretch
// cannot be had. `threads` share the reduction of a large image; the result is the same for any
// number.
platform::BitmapHandle makeThumbnail(const platform::Bitmap& image, int threads = 1);

// The thumbnail built from bands of the image as they arrive, top to bottom, so that the image
// need never exist whole: the same bytes as makeThumbnail of the whole image. A band sink
// (imaging/band_sink.h) whose target is the handle that receives the thumbnail. It is 8-bit at
// any depth: 16-bit samples v are taken as the bytes round(v / 257), the nearest 8-bit value
// (so a thumbnail of a 16-bit image may differ from that of the 8-bit one by 1 where an average
// lay within 1/514 of a half).
class ThumbnailBuilder {
 public:
  // `threads` share the reduction; 0 takes the program's count for a reduction beside the
  // thread that writes the image (imaging::threadCount, Work::Reducing).
  explicit ThumbnailBuilder(int threads = 0) noexcept : threads_(threads) {}

  // Starts the thumbnail of a size.width x size.height image, to be put into `target` by
  // finish(). False when it would have a side of 0 or memory runs out.
  bool begin(platform::BitmapHandle& target, imaging::ImageSize size);
  // The next band of the image; false when it is not the next one or begin failed.
  bool take(const imaging::Band& band);
  // The same, the calling thread running `meanwhile` (exactly once) while other threads reduce.
  bool take(const imaging::Band& band, imaging::FunctionRef<void()> meanwhile);
  // Once every row was taken: puts the thumbnail into the target. False otherwise or when
  // memory runs out.
  bool finish();
  // The first failure: EINVAL (a side of 0, a band out of place), ENOMEM.
  imaging::SinkError error() const noexcept { return error_.get(); }

  imaging::BitmapSize size() const noexcept { return size_; }

 private:
  bool fail(int code, const char* words) noexcept;
  platform::BitmapHandle reduce();

  int threads_ = 0;
  platform::BitmapHandle* target_ = nullptr;
  imaging::FirstError error_;
  imaging::BitmapSize size_;
  int height_ = 0;
  int rowsTaken_ = 0;
  bool started_ = false;
  imaging::SampleDepth depth_ = imaging::SampleDepth::Eight;
  platform::Block<std::uint8_t> narrowed_;  // a 16-bit band's rows as bytes
  std::size_t narrowedBytes_ = 0;
  imaging::AreaReducer reducer_;  // a thumbnail smaller than the image on both axes
  platform::BitmapHandle whole_;  // otherwise the image itself (then at most 178 x 144),
                                  // to be stretched
};

}  // namespace pattern
