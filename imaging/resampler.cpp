// SPDX-License-Identifier: MIT
#include "imaging/resampler.h"

#include <cstddef>
#include <cstdlib>

#include "imaging/area_reducer.h"
#include "imaging/band.h"

namespace imaging {

int areaResample(const RgbRaster& source, RgbRaster& destination, std::uint32_t width,
                 std::uint32_t height) {
  if (source.pixels == nullptr) return 0;
  if (source.stride < platform::strideForWidth(source.width)) return 0;
  AreaReducer reducer;
  if (!reducer.begin(source.width, source.height, width, height)) return 0;
  if (!reducer.takeRows(source.pixels, static_cast<std::ptrdiff_t>(source.stride), source.height)) return 0;
  return reducer.finish(destination) ? 1 : 0;
}

platform::BitmapHandle resampleBitmap(const platform::Bitmap* source, int width, int height,
                                      int threads) {
  if (source == nullptr) return nullptr;
  platform::BitmapHandle result =
      createBitmap(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
  if (!result) return nullptr;

  // The source is one band, its rows read where they lie: a thumbnail's source is the whole
  // image, and a scratch copy of it would change nothing but the time and memory spent.
  // A bitmap that does not hold the reduction would be a wrong picture passed off as a result.
  AreaReducer reducer;
  RgbRaster to;
  if (!reducer.begin(static_cast<std::uint32_t>(source->width()), static_cast<std::uint32_t>(source->height()),
                     static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), threads) ||
      !reducer.take(bandOf(*source)) || !reducer.finish(to))
    return nullptr;
  const int written = writeRaster(to, *result);
  std::free(to.pixels);
  if (!written) return nullptr;
  return result;
}

bool resampleBitmapWide(const platform::Bitmap* source, int width, int height, WideRaster& destination) {
  destination.samples = nullptr;
  if (source == nullptr) return false;
  AreaReducer reducer;
  return reducer.begin(static_cast<std::uint32_t>(source->width()), static_cast<std::uint32_t>(source->height()),
                       static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)) &&
         reducer.take(bandOf(*source)) && reducer.finish(destination);
}

}  // namespace imaging
