#include "output/png_filters.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace output {

namespace {

// Bytes counted as signed values, as a measure of how well a filtered row will compress.
std::uint32_t signedMagnitude(std::uint8_t v) { return v < 128 ? v : 256u - v; }

std::uint8_t paethBranchless(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  const int pa = std::abs(int{b} - int{c});
  const int pb = std::abs(int{a} - int{c});
  const int pc = std::abs(int{a} + int{b} - 2 * int{c});
  const std::uint8_t bc = pb <= pc ? b : c;
  return pa <= pb && pa <= pc ? a : bc;
}

// B: bytes per pixel, the distance that Sub, Average and Paeth look to the left.
template <std::size_t B>
void applyFilter(PngFilter filter, const std::uint8_t* row, const std::uint8_t* up, std::size_t n,
                 std::uint8_t* out) {
  switch (filter) {
    case kPngNone:
      std::memcpy(out, row, n);
      return;
    case kPngSub:
      for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(row[i] - (i >= B ? row[i - B] : 0));
      return;
    case kPngUp:
      for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(row[i] - up[i]);
      return;
    case kPngAverage:
      for (std::size_t i = 0; i < n; ++i) {
        const int left = i >= B ? row[i - B] : 0;
        out[i] = static_cast<std::uint8_t>(row[i] - ((left + up[i]) >> 1));
      }
      return;
    case kPngPaeth:
      for (std::size_t i = 0; i < B && i < n; ++i) out[i] = static_cast<std::uint8_t>(row[i] - up[i]);
      for (std::size_t i = B; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(row[i] - paethBranchless(row[i - B], up[i], up[i - B]));
      return;
  }
}

// The filter with the smallest sum of its bytes taken as signed values, the usual measure of
// how well a filtered row will compress; only None and Sub when the row above is off limits.
// All sums in one pass, so that a row is read once.
template <std::size_t B>
PngFilter chooseFilter(const std::uint8_t* row, const std::uint8_t* up, std::size_t n) {
  std::uint64_t cost[5] = {0, 0, 0, 0, 0};
  const std::size_t head = std::min<std::size_t>(B, n);
  // Rows are cut into runs whose sums cannot overflow 32 bits, which vectorise better.
  constexpr std::size_t kRun = 1 << 20;
  if (up == nullptr) {
    for (std::size_t i = 0; i < head; ++i) {
      cost[kPngNone] += signedMagnitude(row[i]);
      cost[kPngSub] += signedMagnitude(row[i]);
    }
    for (std::size_t start = head; start < n; start += kRun) {
      const std::size_t end = std::min(n, start + kRun);
      std::uint32_t none = 0, sub = 0;
      for (std::size_t i = start; i < end; ++i) {
        none += signedMagnitude(row[i]);
        sub += signedMagnitude(static_cast<std::uint8_t>(row[i] - row[i - B]));
      }
      cost[kPngNone] += none;
      cost[kPngSub] += sub;
    }
  } else {
    for (std::size_t i = 0; i < head; ++i) {
      cost[kPngNone] += signedMagnitude(row[i]);
      cost[kPngSub] += signedMagnitude(row[i]);
      cost[kPngUp] += signedMagnitude(static_cast<std::uint8_t>(row[i] - up[i]));
      cost[kPngAverage] += signedMagnitude(static_cast<std::uint8_t>(row[i] - (up[i] >> 1)));
      cost[kPngPaeth] += signedMagnitude(static_cast<std::uint8_t>(row[i] - up[i]));
    }
    for (std::size_t start = head; start < n; start += kRun) {
      const std::size_t end = std::min(n, start + kRun);
      std::uint32_t none = 0, sub = 0, upSum = 0, average = 0, paethSum = 0;
      for (std::size_t i = start; i < end; ++i) {
        const std::uint8_t x = row[i], a = row[i - B], b = up[i], c = up[i - B];
        none += signedMagnitude(x);
        sub += signedMagnitude(static_cast<std::uint8_t>(x - a));
        upSum += signedMagnitude(static_cast<std::uint8_t>(x - b));
        average += signedMagnitude(static_cast<std::uint8_t>(x - ((a + b) >> 1)));
        paethSum += signedMagnitude(static_cast<std::uint8_t>(x - paethBranchless(a, b, c)));
      }
      cost[kPngNone] += none;
      cost[kPngSub] += sub;
      cost[kPngUp] += upSum;
      cost[kPngAverage] += average;
      cost[kPngPaeth] += paethSum;
    }
  }
  const int last = up == nullptr ? kPngSub : kPngPaeth;
  PngFilter best = kPngNone;
  for (int f = kPngSub; f <= last; ++f)
    if (cost[f] < cost[best]) best = static_cast<PngFilter>(f);
  return best;
}

}  // namespace

void applyPngFilter(PngFilter filter, const std::uint8_t* row, const std::uint8_t* up, std::size_t n,
                    std::uint8_t* out, std::size_t bytesPerPixel) {
  if (bytesPerPixel == 6) applyFilter<6>(filter, row, up, n, out);
  else applyFilter<3>(filter, row, up, n, out);
}

PngFilter choosePngFilter(const std::uint8_t* row, const std::uint8_t* up, std::size_t n, std::size_t bytesPerPixel) {
  return bytesPerPixel == 6 ? chooseFilter<6>(row, up, n) : chooseFilter<3>(row, up, n);
}


}  // namespace output
