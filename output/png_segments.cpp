// SPDX-License-Identifier: MIT
#include "output/png_segments.h"

#include <algorithm>
#include <cstring>

#include "output/png_filters.h"
#include "output/repeating_rows.h"
#include "platform/allocation.h"

namespace output::png {

bool SegmentCache::prepare(int slots, std::size_t budget, std::size_t unreusedBudget) noexcept {
  budget_ = budget;
  unreusedBudget_ = std::min(budget, unreusedBudget);
  slots_ = slots;
  clock_ = 0;
  bytes_ = 0;
  unreusedBytes_ = 0;
  entries_.reset();  // what an earlier use kept goes first
  entries_ = platform::makeArray<CachedSegment>(static_cast<std::size_t>(slots));
  order_ = platform::makeArray<std::uint64_t>(static_cast<std::size_t>(slots));
  if (!entries_ || !order_) return false;
  std::fill_n(order_.get(), slots, kFree);
  return true;
}

void SegmentCache::forget(CachedSegment& c) noexcept {
  if (c.used) {
    bytes_ -= bytesOf(c);
    if (!c.reused) unreusedBytes_ -= bytesOf(c);
  }
  c.used = false;
  c.reused = false;
  order_[&c - entries_.get()] = kFree;
}

int SegmentCache::oldest(bool unreusedOnly) const noexcept {
  int found = -1;
  std::uint64_t first = kFree;
  for (int i = 0; i < slots_; ++i) {
    const std::uint64_t o = order_[i];
    if (o < first && !(unreusedOnly && (o & 1) != 0)) {
      first = o;
      found = i;
    }
  }
  return found;
}

void SegmentCache::markReused(const CachedSegment& c) noexcept {
  const std::ptrdiff_t i = &c - entries_.get();
  CachedSegment& entry = entries_[i];
  if (!entry.used || entry.reused) return;
  entry.reused = true;
  order_[i] |= 1;
  unreusedBytes_ -= bytesOf(entry);
}

void SegmentCache::keep(PendingSegment& p, std::size_t pixelBytes) noexcept {
  Bytes& rows = p.keptWhole ? p.pixels : p.kept;
  const std::size_t bytes = rows.size() + p.deflated.size();
  if (rows.size() == 0 || bytes > (p.reused ? budget_ : unreusedBudget_)) return;
  // Room, first among those not reused yet when this one is not either, then among all.
  auto makeRoom = [&](bool unreusedOnly) {
    const std::size_t& used = unreusedOnly ? unreusedBytes_ : bytes_;
    const std::size_t limit = unreusedOnly ? unreusedBudget_ : budget_;
    while (used + bytes > limit) {
      const int i = oldest(unreusedOnly);
      if (i < 0) return;
      CachedSegment& c = entries_[i];
      forget(c);
      c.rows.release();
      c.deflated.release();
    }
  };
  if (!p.reused) makeRoom(true);
  makeRoom(false);
  int free = -1;
  for (int i = 0; i < slots_ && free < 0; ++i)
    if (order_[i] == kFree) free = i;
  CachedSegment& slot = entries_[free >= 0 ? free : oldest(false)];
  forget(slot);
  slot.hash = p.hash;
  slot.rowCount = p.pixels.size() / pixelBytes;
  slot.whole = p.keptWhole;
  slot.rows.swap(rows);  // and the slot's old memory holds a later segment's rows
  slot.deflated.swap(p.deflated);
  slot.adler = p.adler;
  slot.filteredBytes = p.filteredBytes;
  slot.part = p.part;
  slot.used = true;
  slot.reused = p.reused;
  order_[&slot - entries_.get()] = 2 * clock_++ + (p.reused ? 1 : 0);
  bytes_ += bytes;
  if (!p.reused) unreusedBytes_ += bytes;
}

namespace {

// The segment's rows kept, for the cache: a row that repeats across takes the bytes of one repeat.
int keepRows(Compressor& c, std::size_t pixelBytes, PendingSegment& p) {
  const std::size_t rows = p.pixels.size() / pixelBytes;
  if (pixelBytes > UINT32_MAX) return ENOMEM;  // no period could be written; such rows are not kept
  if (!c.periods.resize(rows * sizeof(std::size_t)) || !c.periodScratch.resize(pixelBytes * sizeof(std::uint32_t)))
    return ENOMEM;
  auto* periods = reinterpret_cast<std::size_t*>(c.periods.data());
  auto* scratch = reinterpret_cast<std::uint32_t*>(c.periodScratch.data());
  // A row that repeats less often than four times across is kept whole: looking further for
  // its period would cost more than it saves.
  const std::size_t limit = pixelBytes / 4;
  // Rows that mostly do not repeat (those of labelled cells) are kept as they are: copying them
  // would save little memory and cost as much as the copy. The search stops as soon as that is
  // certain.
  const std::size_t wholeFrom = p.pixels.size() / 2;
  std::size_t total = 0;
  std::size_t guess = 0;  // the rows of a pattern share their period
  for (std::size_t r = 0; r < rows; ++r) {
    guess = periods[r] = rowPeriod(p.pixels.data() + r * pixelBytes, pixelBytes, guess, limit, scratch);
    total += keptRowBytes(periods[r]);
    if (total > wholeFrom) {
      p.keptWhole = true;
      return 0;
    }
  }
  if (!p.kept.resize(total)) return ENOMEM;
  std::uint8_t* at = p.kept.data();
  for (std::size_t r = 0; r < rows; ++r) {
    keepRow(p.pixels.data() + r * pixelBytes, periods[r], at);
    at += keptRowBytes(periods[r]);
  }
  return 0;
}

// A part of a row takes this many pixels' bytes at a time through conversion and filtering.
constexpr std::size_t kPartStretchPixels = 64 * 1024;
// A part is kept for reuse when its pixels repeat with a period found within this many bytes
// of its start: within a pattern's row the long runs of one colour or one run of the text do.
constexpr std::size_t kPartProbeBytes = 64 * 1024;

// Sub on `n` bytes of pixels given as blue-green-red (native 16-bit samples, 6 bytes a pixel,
// when `wide`), `left` the pixel before them as written and, after, the last of them.
void subFilter(const std::uint8_t* bgr, std::size_t n, bool wide, std::uint8_t* left, std::uint8_t* rgb,
               std::uint8_t* out) {
  const std::size_t bpp = wide ? 6 : 3;
  toPngRgb(bgr, rgb, n, wide);
  applyPngFilter(kPngSub, rgb, nullptr, n, out, bpp);
  for (std::size_t k = 0; k < bpp; ++k) out[k] = static_cast<std::uint8_t>(rgb[k] - left[k]);
  std::memcpy(left, rgb + n - bpp, bpp);
}

// The part's pixels kept as one row, when they repeat across: p.kept, else empty.
void keepPart(Compressor& c, PendingSegment& p) {
  p.kept.clear();
  const std::size_t n = p.pixels.size();
  const std::size_t probe = std::min(n, kPartProbeBytes);
  if (n > UINT32_MAX || !c.periodScratch.resize(probe * sizeof(std::uint32_t))) return;
  const std::size_t limit = std::min(n / 4, probe / 2);
  const std::uint8_t* pixels = p.pixels.data();
  const std::size_t period = rowPeriod(pixels, probe, c.partPeriod, limit,
                                       reinterpret_cast<std::uint32_t*>(c.periodScratch.data()));
  // The start's period is the whole part's only when the rest repeats it too.
  if (period > limit || std::memcmp(pixels + period, pixels, n - period) != 0) return;
  c.partPeriod = period;
  if (!p.kept.resize(keptRowBytes(period))) return;
  keepRow(pixels, period, p.kept.data());
}

void compressPart(Compressor& c, int level, PendingSegment& p) {
  p.keptWhole = false;
  if (!c.prepare(level, p.error)) return;
  const std::size_t bpp = c.bytesPerPixel;
  const std::size_t n = p.pixels.size();
  const std::size_t stretch = std::min(n, kPartStretchPixels * bpp);
  if (!c.partRgb.resize(stretch) || !c.partFiltered.resize(stretch)) {
    p.error = imaging::SinkError{ENOMEM, nullptr};
    return;
  }
  p.deflated.clear();
  const DeflateOut sink{nullptr, nullptr, &p.deflated};
  bool ok = startSegment(c, p.error);
  const std::uint8_t filter = kPngSub;
  if (ok && p.part.startsRow) ok = feed(c, &filter, 1, sink, p.error);
  std::uint8_t left[6] = {};
  std::memcpy(left, p.part.left, sizeof left);
  for (std::size_t at = 0; ok && at < n; at += stretch) {
    const std::size_t m = std::min(stretch, n - at);
    subFilter(p.pixels.data() + at, m, bpp == 6, left, c.partRgb.data(), c.partFiltered.data());
    ok = feed(c, c.partFiltered.data(), m, sink, p.error);
  }
  if (ok) endSegment(c, sink, p.error);
  p.adler = c.adler;
  p.filteredBytes = c.filteredBytes;
  if (!p.error.failed()) keepPart(c, p);
}

}  // namespace

bool samePart(const CachedSegment& c, const PendingSegment& p) noexcept {
  return c.used && c.hash == p.hash && c.part == p.part && c.rows.size() > 0 &&
         equalsKeptRow(c.rows.data(), p.pixels.data(), p.pixels.size());
}

void compressPending(Compressor& c, int level, std::size_t pixelBytes, PendingSegment& p) {
  p.error = imaging::SinkError{};
  if (p.part.split) {
    compressPart(c, level, p);
    return;
  }
  if (!c.prepare(level, pixelBytes, p.error)) return;
  p.deflated.clear();
  const DeflateOut sink{nullptr, nullptr, &p.deflated};
  const std::size_t rows = p.pixels.size() / pixelBytes;
  bool ok = startSegment(c, p.error);
  for (std::size_t r = 0; r < rows && ok; ++r)
    ok = encodeRow(c, p.pixels.data() + r * pixelBytes, pixelBytes, r == 0, sink, p.error);
  if (ok) endSegment(c, sink, p.error);
  p.adler = c.adler;
  p.filteredBytes = c.filteredBytes;
  p.keptWhole = false;
  // Without memory for the kept rows the segment is written all the same, only not kept.
  if (!p.error.failed() && keepRows(c, pixelBytes, p) != 0) p.kept.release();
}

std::size_t rowsOf(const Candidate& c, std::size_t pixelBytes) noexcept {
  return c.cached != nullptr ? c.cached->rowCount : c.pixels->size() / pixelBytes;
}

bool matchesNext(Candidate& c, std::size_t r, const std::uint8_t* row, std::size_t pixelBytes) noexcept {
  if (rowsOf(c, pixelBytes) <= r) return false;
  if (c.cached == nullptr) return std::memcmp(c.pixels->data() + r * pixelBytes, row, pixelBytes) == 0;
  if (c.cached->whole) return std::memcmp(c.cached->rows.data() + r * pixelBytes, row, pixelBytes) == 0;
  if (!equalsKeptRow(c.next, row, pixelBytes)) return false;
  c.next += keptRowSize(c.next);
  return true;
}

bool appendRowsOf(const Candidate& c, std::size_t rows, std::size_t pixelBytes, Bytes& out) noexcept {
  if (c.cached == nullptr) return out.append(c.pixels->data(), rows * pixelBytes);
  if (c.cached->whole) return out.append(c.cached->rows.data(), rows * pixelBytes);
  const std::size_t start = out.size();
  if (!out.resize(start + rows * pixelBytes)) return false;
  const std::uint8_t* kept = c.cached->rows.data();
  for (std::size_t r = 0; r < rows; ++r, kept += keptRowSize(kept))
    expandKeptRow(kept, pixelBytes, out.data() + start + r * pixelBytes);
  return true;
}

}  // namespace output::png
