// SPDX-License-Identifier: MIT
#include "output/png_filters.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// B: bytes per pixel (3, or 6 for 16-bit samples), the distance that Sub, Average and Paeth
// look to the left.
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

}  // namespace

#if defined(__SSE2__)
// Sixteen bytes at a time: the same sums as the loop below, so the same choice.
namespace {

__m128i magnitudes(__m128i v) { return _mm_min_epu8(v, _mm_sub_epi8(_mm_setzero_si128(), v)); }

// Adds the signed magnitudes of the 16 bytes to the two 64-bit lanes of `sum`.
void addMagnitudes(__m128i& sum, __m128i v) { sum = _mm_add_epi64(sum, _mm_sad_epu8(magnitudes(v), _mm_setzero_si128())); }

__m128i abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

// The Paeth predictor of eight pixels' bytes widened to 16 bits, as paethBranchless.
__m128i paeth16(__m128i a, __m128i b, __m128i c) {
  const __m128i bc = _mm_sub_epi16(b, c);
  const __m128i ac = _mm_sub_epi16(a, c);
  const __m128i pa = abs16(bc);
  const __m128i pb = abs16(ac);
  const __m128i pc = abs16(_mm_add_epi16(bc, ac));
  const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
  const __m128i takeC = _mm_cmpgt_epi16(pb, pc);
  const __m128i bOrC = _mm_or_si128(_mm_and_si128(takeC, c), _mm_andnot_si128(takeC, b));
  return _mm_or_si128(_mm_and_si128(notA, bOrC), _mm_andnot_si128(notA, a));
}

__m128i paeth8(__m128i a, __m128i b, __m128i c) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = paeth16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
  const __m128i high = paeth16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
  return _mm_packus_epi16(low, high);
}

// (a + b) >> 1 byte by byte: the rounded-up average less the bit it rounded.
__m128i floorAverage(__m128i a, __m128i b) {
  return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

std::uint64_t total(__m128i sum) {
  std::uint64_t lanes[2];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), sum);
  return lanes[0] + lanes[1];
}

__m128i load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Adds the sums of bytes [B, end) to `cost`, end a multiple of 16 bytes past B; returns end.
template <std::size_t B>
std::size_t addVectorCosts(const std::uint8_t* row, const std::uint8_t* up, std::size_t n, std::uint64_t* cost) {
  const std::size_t end = n < B ? B : B + (n - B) / 16 * 16;
  __m128i none = _mm_setzero_si128(), sub = none, upSum = none, average = none, paethSum = none;
  for (std::size_t i = B; i < end; i += 16) {
    const __m128i x = load(row + i);
    const __m128i a = load(row + i - B);
    addMagnitudes(none, x);
    addMagnitudes(sub, _mm_sub_epi8(x, a));
    if (up == nullptr) continue;
    const __m128i b = load(up + i);
    const __m128i c = load(up + i - B);
    addMagnitudes(upSum, _mm_sub_epi8(x, b));
    addMagnitudes(average, _mm_sub_epi8(x, floorAverage(a, b)));
    addMagnitudes(paethSum, _mm_sub_epi8(x, paeth8(a, b, c)));
  }
  cost[kPngNone] += total(none);
  cost[kPngSub] += total(sub);
  cost[kPngUp] += total(upSum);
  cost[kPngAverage] += total(average);
  cost[kPngPaeth] += total(paethSum);
  return end;
}

}  // namespace
#endif

namespace {

// All sums in one pass, so that a row is read once.
template <std::size_t B>
void measureFilters(const std::uint8_t* row, const std::uint8_t* up, std::size_t n, std::uint64_t cost[5]) {
  std::fill_n(cost, 5, std::uint64_t{0});
  const std::size_t head = std::min<std::size_t>(B, n);
  for (std::size_t i = 0; i < head; ++i) {
    cost[kPngNone] += signedMagnitude(row[i]);
    cost[kPngSub] += signedMagnitude(row[i]);
    if (up == nullptr) continue;
    cost[kPngUp] += signedMagnitude(static_cast<std::uint8_t>(row[i] - up[i]));
    cost[kPngAverage] += signedMagnitude(static_cast<std::uint8_t>(row[i] - (up[i] >> 1)));
    cost[kPngPaeth] += signedMagnitude(static_cast<std::uint8_t>(row[i] - up[i]));
  }
  std::size_t start = head;
#if defined(__SSE2__)
  if (n > B) start = addVectorCosts<B>(row, up, n, cost);
#endif
  // What is left (every byte without vectors) in runs whose sums cannot overflow 32 bits.
  constexpr std::size_t kRun = 1 << 20;
  for (; start < n; start += kRun) {
    const std::size_t end = std::min(n, start + kRun);
    std::uint32_t none = 0, sub = 0, upSum = 0, average = 0, paethSum = 0;
    if (up == nullptr) {
      for (std::size_t i = start; i < end; ++i) {
        none += signedMagnitude(row[i]);
        sub += signedMagnitude(static_cast<std::uint8_t>(row[i] - row[i - B]));
      }
    } else {
      for (std::size_t i = start; i < end; ++i) {
        const std::uint8_t x = row[i], a = row[i - B], b = up[i], c = up[i - B];
        none += signedMagnitude(x);
        sub += signedMagnitude(static_cast<std::uint8_t>(x - a));
        upSum += signedMagnitude(static_cast<std::uint8_t>(x - b));
        average += signedMagnitude(static_cast<std::uint8_t>(x - ((a + b) >> 1)));
        paethSum += signedMagnitude(static_cast<std::uint8_t>(x - paethBranchless(a, b, c)));
      }
    }
    cost[kPngNone] += none;
    cost[kPngSub] += sub;
    cost[kPngUp] += upSum;
    cost[kPngAverage] += average;
    cost[kPngPaeth] += paethSum;
  }
}

}  // namespace

void applyPngFilter(PngFilter filter, const std::uint8_t* row, const std::uint8_t* up, std::size_t n,
                    std::uint8_t* out, std::size_t bytesPerPixel) {
  if (bytesPerPixel == 6) applyFilter<6>(filter, row, up, n, out);
  else applyFilter<3>(filter, row, up, n, out);
}

void measurePngFilters(const std::uint8_t* row, const std::uint8_t* up, std::size_t n, std::uint64_t cost[5],
                       std::size_t bytesPerPixel) {
  if (bytesPerPixel == 6) measureFilters<6>(row, up, n, cost);
  else measureFilters<3>(row, up, n, cost);
}

PngFilter choosePngFilter(const std::uint8_t* row, const std::uint8_t* up, std::size_t n, std::size_t bytesPerPixel) {
  std::uint64_t cost[5];
  measurePngFilters(row, up, n, cost, bytesPerPixel);
  const int last = up == nullptr ? kPngSub : kPngPaeth;
  PngFilter best = kPngNone;
  for (int f = kPngSub; f <= last; ++f)
    if (cost[f] < cost[best]) best = static_cast<PngFilter>(f);
  return best;
}

}  // namespace output
