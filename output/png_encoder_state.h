// SPDX-License-Identifier: MIT
#pragma once
// The PNG encoder's state between its calls, shared by the encoder's verbs (png_encoder.cpp)
// and the queue of gathered segments that helpers compress side by side (png_segment_queue.cpp).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/band.h"
#include "output/byte_buffer.h"
#include "output/png_chunks.h"
#include "output/png_compress_queue.h"
#include "output/png_deflate.h"
#include "output/png_segments.h"
#include "output/safe_file.h"

namespace output {

struct PngEncoderState;

namespace png {

// A segment aims at this many bytes of filtered rows: large enough that resetting the
// compressor's dictionary between segments costs almost nothing (its window is 32 KiB), small
// enough that the segments of a repeating pattern line up with its repeats.
inline constexpr std::size_t kSegmentTargetBytes = 1024 * 1024;
inline constexpr int kMaxSegmentRows = 1 << 16;
inline constexpr int kMaxCachedSegments = 4096;
// Parts of rows kept for reuse at most: those of one pattern's row are a handful of runs of one
// colour or of the text, and each new part is looked for among them all.
inline constexpr int kMaxCachedParts = 256;

}  // namespace png

struct PngEncoderState {
  PngEncoderState() = default;
  PngEncoderState(const PngEncoderState&) = delete;
  PngEncoderState& operator=(const PngEncoderState&) = delete;

  SafeFile* file = nullptr;
  int width = 0;
  int height = 0;
  int level = 6;
  imaging::SampleDepth depth = imaging::SampleDepth::Eight;
  std::size_t pixelBytes = 0;  // 3 * width bytes (6 * width at 16 bits): one row without its filter byte
  int segmentRows = 1;
  int nextRow = 0;  // the next picture row expected
  int rowsInSegment = 0;
  bool caching = false;
  std::uint64_t reused = 0;
  std::uint32_t adler = 1;  // of every filtered byte written so far
  int pieceEnd = 0;           // where the next piece of the current row begins; 0 between rows
  // From the first row in pieces on, every row is cut into parts of `partBytes` bytes from its
  // left end (the last one shorter), each a segment compressed on a helper (RowPart).
  bool splitting = false;
  std::size_t partBytes = 0;
  std::size_t partFill = 0;  // the bytes gathered of the part being gathered
  std::size_t rowByte = 0;   // where in the row the next byte lies
  std::uint8_t partLeft[6] = {};  // the pixel left of the part being gathered, red-green-blue as written

  Bytes chunk;  // the IDAT chunk being gathered: length and type, then its data
  // Compressor 0 is this thread's, and streams when not caching; 1 to `threads` the helpers'.
  std::unique_ptr<png::Compressor[]> compressors;
  int threads = 1;

  // The segments gathered and not yet written out, oldest first, in a ring of slots; the one
  // being gathered is in the slot after them. They are written out in order as they are ready.
  std::unique_ptr<png::PendingSegment[]> pending;
  int pendingSlots = 0;
  int oldest = 0;
  int pendingCount = 0;
  // While a segment is gathered, the earlier ones it equals so far; with none, its rows are kept.
  png::Candidate candidates[png::kMaxCandidates];
  int candidateCount = 0;

  png::SegmentCache cache;
  png::CompressQueue queue;  // last: stops its helpers before the segments and compressors go
};

namespace png {

// Each that can fail returns false and leaves the errno in `error`.
// Sends compressed bytes to the file's IDAT chunks.
bool emit(PngEncoderState& s, const std::uint8_t* bytes, std::size_t n, imaging::SinkError& error);
// Counts a segment's filtered bytes into the whole image's Adler-32.
void addAdler(PngEncoderState& s, std::uint32_t adler, std::uint64_t bytes);
// Takes one row of the segment being gathered.
bool gatherRow(PngEncoderState& s, const std::uint8_t* row, imaging::SinkError& error);
// Ends the segment being gathered: when caching, queued to be compressed unless it equals an
// earlier one, and the segments before it written out as far as they are ready; else straight out.
bool closeSegment(PngEncoderState& s, imaging::SinkError& error);
// Writes out every pending segment, waiting for those still being compressed, and stops the
// helpers: after it, this thread alone uses the compressors.
bool writeOutPending(PngEncoderState& s, imaging::SinkError& error);
// The same, with the helpers left to compress what comes next.
bool writeOutAll(PngEncoderState& s, imaging::SinkError& error);
// Takes `n` bytes of the rows in pieces, as handed over, into the parts being gathered; each
// part, once whole, is queued to be compressed unless it equals an earlier one.
bool gatherParts(PngEncoderState& s, const std::uint8_t* bgr, std::size_t n, imaging::SinkError& error);

}  // namespace png

}  // namespace output
