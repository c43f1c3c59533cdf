// SPDX-License-Identifier: MIT
#include "output/png_segments.h"

#include <cstring>

#include "output/repeating_rows.h"
#include "platform/allocation.h"

namespace output::png {

bool SegmentCache::prepare(int slots, std::size_t budget) noexcept {
  budget_ = budget;
  slots_ = slots;
  entries_ = platform::makeArray<CachedSegment>(static_cast<std::size_t>(slots));
  return static_cast<bool>(entries_);
}

void SegmentCache::forget(CachedSegment& c) noexcept {
  if (c.used) bytes_ -= c.rows.size() + c.deflated.size();
  c.used = false;
}

void SegmentCache::keep(PendingSegment& p, std::size_t pixelBytes) noexcept {
  Bytes& rows = p.keptWhole ? p.pixels : p.kept;
  const std::size_t bytes = rows.size() + p.deflated.size();
  if (rows.size() == 0 || bytes > budget_) return;
  CachedSegment& slot = entries_[next_];
  forget(slot);
  for (int i = 1; i < slots_ && bytes_ + bytes > budget_; ++i) {
    CachedSegment& older = entries_[(next_ + i) % slots_];
    forget(older);
    older.rows.release();
    older.deflated.release();
  }
  next_ = (next_ + 1) % slots_;
  slot.hash = p.hash;
  slot.rowCount = p.pixels.size() / pixelBytes;
  slot.whole = p.keptWhole;
  slot.rows.swap(rows);  // and the slot's old memory holds a later segment's rows
  slot.deflated.swap(p.deflated);
  slot.adler = p.adler;
  slot.filteredBytes = p.filteredBytes;
  slot.used = true;
  bytes_ += bytes;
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

}  // namespace

void compressPending(Compressor& c, int level, std::size_t pixelBytes, PendingSegment& p) {
  p.error = imaging::SinkError{};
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
