// SPDX-License-Identifier: MIT
#pragma once
// The segments of rows that the PNG encoder compresses on their own: those kept for reuse,
// those gathered and not yet written out, and the earlier ones a segment being gathered still
// equals.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "output/byte_buffer.h"
#include "output/png_deflate.h"

namespace output::png {

// What sets a segment of a row handed over in pieces apart besides its pixels. Such a row is cut
// into parts of a fixed length from its left end, each a segment of its own, filtered with Sub:
// a part's filtered bytes follow from its pixels, the pixel to its left and whether it begins
// the row (and so with the row's filter byte), so that equal parts reuse one another's bytes.
struct RowPart {
  bool split = false;         // a part of a row, rather than whole rows
  bool startsRow = false;     // it begins with the row's filter byte
  std::uint8_t left[6] = {};  // the pixel to its left as written, red-green-blue; 0 at the row's start
  std::size_t length = 0;     // its bytes of pixels

  bool operator==(const RowPart&) const = default;
};

// A segment kept so that an equal one later in the picture reuses its compressed bytes.
struct CachedSegment {
  std::uint64_t hash = 0;  // of its first row
  Bytes rows;      // the segment's rows as the bands held them, each kept (repeating_rows.h)
  bool whole = false;  // or, when few of them repeat across, the rows themselves
  std::size_t rowCount = 0;
  Bytes deflated;  // its compressed bytes, ending on a full flush
  std::uint32_t adler = 1;  // Adler-32 of its filtered bytes
  std::uint64_t filteredBytes = 0;
  RowPart part;  // for a part of a row: `rows` then holds its pixels kept as one row
  bool used = false;
  bool reused = false;  // a later segment took its bytes
};

// A segment gathered and not yet written out: to be compressed, or found equal to an earlier one.
struct PendingSegment {
  std::uint64_t hash = 0;  // of its first row
  Bytes pixels;            // its rows when it is to be compressed
  Bytes kept;              // the same rows kept, once compressed, for the cache
  bool keptWhole = false;  // or, when few of them repeat across, `pixels` are kept as they are
  Bytes deflated;
  std::uint32_t adler = 1;
  std::uint64_t filteredBytes = 0;
  const CachedSegment* cached = nullptr;  // an equal segment in the cache
  int sameAs = -1;                         // the slot of an equal segment not yet written out
  bool copied = false;                     // `deflated` holds the bytes of such a one
  long long job = -1;                      // its job in the compress queue; -1 once compressed here
  imaging::SinkError error;  // why it could not be compressed
  RowPart part;              // for a part of a row: `pixels` are its pixels as handed over
  bool reused = false;       // a later segment takes its bytes

  // Compressed from its own pixels, rather than taking the bytes of an equal segment.
  bool compressedHere() const noexcept { return cached == nullptr && sameAs < 0 && !copied; }

  // Ready for the next segment's pixels in this slot; its hash is set as it starts.
  void startAgain() noexcept {
    pixels.clear();
    part = RowPart{};
    reused = false;
    cached = nullptr;
    sameAs = -1;
    copied = false;
    job = -1;
    error = imaging::SinkError{};
  }
};

// The compressed segments kept for reuse, within a budget of bytes, the oldest replaced first.
// A segment is worth its memory once it is seen to repeat: those no later segment has taken the
// bytes of yet share a small part of the budget (a pattern's segments repeat within a period,
// kept in the bytes of a repeat across, while those of labelled cells never repeat and would
// fill the rest), and a segment reused before it was kept, or once it is, has the whole. Used
// by the gathering thread alone.
class SegmentCache {
 public:
  // `slots` entries (at least 1) holding at most `budget` bytes, those not reused yet at most
  // `unreusedBudget`. False when memory is short.
  bool prepare(int slots, std::size_t budget, std::size_t unreusedBudget) noexcept;
  int slots() const noexcept { return slots_; }
  const CachedSegment& at(int i) const noexcept { return entries_[i]; }
  // Keeps a compressed segment of rows of `pixelBytes` bytes, in place of the oldest entries as
  // the budget needs; its rows and bytes move into the cache.
  void keep(PendingSegment& p, std::size_t pixelBytes) noexcept;
  // A later segment takes the bytes of this entry.
  void markReused(const CachedSegment& c) noexcept;

 private:
  static std::size_t bytesOf(const CachedSegment& c) noexcept { return c.rows.size() + c.deflated.size(); }
  void forget(CachedSegment& c) noexcept;
  // The entry kept longest ago, of those not reused yet when `unreusedOnly`; -1 when none.
  int oldest(bool unreusedOnly) const noexcept;

  std::unique_ptr<CachedSegment[]> entries_;
  // Per entry, for a quick look through them all: when it was kept, twice, plus 1 once it is
  // reused; kFree while it holds nothing.
  static constexpr std::uint64_t kFree = UINT64_MAX;
  std::unique_ptr<std::uint64_t[]> order_;
  int slots_ = 0;
  std::uint64_t clock_ = 0;  // entries kept so far
  std::size_t budget_ = 0;
  std::size_t bytes_ = 0;
  std::size_t unreusedBudget_ = 0;
  std::size_t unreusedBytes_ = 0;  // of the entries not reused yet
};

// An earlier segment that the one being gathered has equalled so far, row for row.
struct Candidate {
  const Bytes* pixels = nullptr;          // its rows, when it is not yet written out
  const CachedSegment* cached = nullptr;  // when it is in the cache
  const std::uint8_t* next = nullptr;     // there, the kept row that the next row is compared with
  int pending = -1;                        // its slot, when it is not yet written out
};

constexpr int kMaxCandidates = 64;

// Compresses one whole gathered segment into its own buffer, and keeps its rows for the cache
// (p.kept, or p.keptWhole; neither when memory for it is short); the outcome is in p.error.
// A part of a row is filtered with Sub from its pixels, and kept only when its pixels repeat
// across.
void compressPending(Compressor& c, int level, std::size_t pixelBytes, PendingSegment& p);

// Whether the cached part of a row holds the same pixels as the pending one.
bool samePart(const CachedSegment& c, const PendingSegment& p) noexcept;

// The number of rows of the candidate segment.
std::size_t rowsOf(const Candidate& c, std::size_t pixelBytes) noexcept;
// Compares `row` (row r of the segment being gathered) with the candidate's row r and, when they
// are equal, moves the candidate on to its next row.
bool matchesNext(Candidate& c, std::size_t r, const std::uint8_t* row, std::size_t pixelBytes) noexcept;
// Appends the candidate's first `rows` rows, as pixels. False when memory is short.
bool appendRowsOf(const Candidate& c, std::size_t rows, std::size_t pixelBytes, Bytes& out) noexcept;

}  // namespace output::png
