#include "imaging/resampler.h"

#include <cstddef>
#include <cstdlib>

#include "imaging/area_reducer.h"
#include "imaging/band.h"

void areaResample(const RgbRaster& source, RgbRaster& destination, std::uint32_t width,
                  std::uint32_t height) {
  if (source.pixels == nullptr) return;
  if (source.stride < platform::strideForWidth(source.width)) return;
  AreaReducer reducer;
  if (!reducer.begin(source.width, source.height, width, height)) return;
  if (!reducer.takeRows(source.pixels, static_cast<std::ptrdiff_t>(source.stride), source.height)) return;
  reducer.finish(destination);
}

BitmapHandle resampleBitmap(const Bitmap* source, int width, int height, int threads) {
  if (source == nullptr) return nullptr;
  BitmapHandle result =
      createBitmap(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
  if (!result) return nullptr;

  // The source is one band, its rows read where they lie: a thumbnail's source is the whole
  // image, and a scratch copy of it would change nothing but the time and memory spent.
  AreaReducer reducer;
  RgbRaster to;
  if (reducer.begin(static_cast<std::uint32_t>(source->width()), static_cast<std::uint32_t>(source->height()),
                    static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), threads) &&
      reducer.take(bandOf(*source)))
    reducer.finish(to);
  writeRaster(to, *result);
  std::free(to.pixels);
  return result;
}
