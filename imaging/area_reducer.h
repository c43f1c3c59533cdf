// SPDX-License-Identifier: MIT
#pragma once
// The area-averaging (box filter) reduction of a picture that arrives in bands of rows, top to
// bottom. Each destination byte is the mean of the source area it covers, a source pixel that
// straddles a boundary shared in proportion on each axis. The float sums are added in exactly
// the order of a reduction of the whole picture at once (rows top-down, pixels left to right,
// rounded to float at every addition), so the result does not depend on how the picture was cut
// into bands, nor on how many threads share the work: threads split the destination columns,
// and each column's sums keep their order.
#include <cstddef>
#include <cstdint>

#include "imaging/band.h"
#include "imaging/raster.h"
#include "imaging/thread_team.h"

namespace imaging {

// The end of the reduction: `mean` is a destination sample's average on the 0..255 scale
// exactly as the reduction forms it, the float sum times the float ratio of the areas,
// multiplied at double precision (never negative). Its 8-bit value is floor(mean + 0.5), its
// 16-bit value floor(mean * 257 + 0.5) (65535 at most): the same average rounded to each
// scale, so a byte b reads 257 * b at 16 bits.
inline std::uint8_t roundMeanTo8(double mean) noexcept {
  return static_cast<std::uint8_t>(static_cast<long long>(mean + 0.5));
}
inline std::uint16_t roundMeanTo16(double mean) noexcept {
  const long long v = static_cast<long long>(mean * 257.0 + 0.5);
  return static_cast<std::uint16_t>(v < 65535 ? v : 65535);
}

// Packed top-down rows of 3 * width 16-bit samples (blue, green, red), no padding. The holder
// frees `samples` (std::free).
struct WideRaster {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t* samples = nullptr;
};

class AreaReducer {
 public:
  AreaReducer() = default;
  ~AreaReducer();
  AreaReducer(const AreaReducer&) = delete;
  AreaReducer& operator=(const AreaReducer&) = delete;

  // Starts a reduction of a sourceWidth x sourceHeight picture to the low 16 bits of width x
  // height. Only 1 <= width <= sourceWidth and 1 <= height <= sourceHeight reduce; false for any
  // other size or when memory runs out (nothing is then reduced). `threads` (1 or more) share
  // each band's work when the rows are wide enough to repay it.
  bool begin(std::uint32_t sourceWidth, std::uint32_t sourceHeight, std::uint32_t width,
             std::uint32_t height, int threads = 1);

  // The next band of rows: its top must be the first row not yet taken and its width the
  // source's. False when it is not, or when begin failed.
  bool take(const Band& band);
  // The same, the calling thread running `meanwhile` while the other threads start on the band
  // (which must stay unchanged until take returns). `meanwhile` runs exactly once, also when the
  // band is refused.
  bool take(const Band& band, FunctionRef<void()> meanwhile);
  // The next `count` rows, top-down: row i starts at first + i * step.
  bool takeRows(const std::uint8_t* first, std::ptrdiff_t step, std::uint32_t count);
  bool takeRows(const std::uint8_t* first, std::ptrdiff_t step, std::uint32_t count,
                FunctionRef<void()> meanwhile);

  // Once every source row was taken: allocates `destination` at the reduced size and writes the
  // means into it (padding left unwritten). False, with `destination` left without pixels, when
  // rows are missing or the memory cannot be had.
  bool finish(RgbRaster& destination);
  // The same means rounded to 16 bits (roundMeanTo16) instead of 8.
  bool finish(WideRaster& destination);

  struct ColumnPlan;

 private:
  void release() noexcept;
  // Calls put(x, y, k, mean) for every sample once the rows are in, then releases.
  template <typename Put>
  bool writeMeans(Put put);

  std::uint32_t sw_ = 0, sh_ = 0, w_ = 0, h_ = 0;
  bool started_ = false;
  // Each cell a whole block of source pixels (the sizes divide), whose sum a float holds exactly:
  // then a row's bytes are summed as integers and added at once, which is the same float.
  bool wholeBlocks_ = false;
  float* acc_ = nullptr;          // 4 lanes x w x h floats
  ColumnPlan* plan_ = nullptr;    // w entries
  float* asFloat_ = nullptr;      // per part: one source row converted to float, 3 * sw + 1
  int parts_ = 1;                 // column stripes that run side by side
  std::uint32_t v_ = 0;           // row counter, as in a walk over the whole picture
  std::size_t r_ = 0;             // current destination row
  std::uint32_t rowsTaken_ = 0;
  ThreadTeam team_;
};

}  // namespace imaging
