#pragma once
// The PNG encoder's state between its calls, shared by the encoder's verbs (png_encoder.cpp)
// and the gathering of segments into batches compressed side by side (png_segment_batch.cpp).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/thread_team.h"
#include "output/byte_buffer.h"
#include "output/png_chunks.h"
#include "output/png_deflate.h"
#include "output/png_segments.h"
#include "output/safe_file.h"

namespace output {

namespace png {

// A segment aims at this many bytes of filtered rows: large enough that resetting the
// compressor's dictionary between segments costs almost nothing (its window is 32 KiB), small
// enough that the segments of a repeating pattern line up with its repeats.
inline constexpr std::size_t kSegmentTargetBytes = 1024 * 1024;
inline constexpr int kMaxSegmentRows = 1 << 16;
inline constexpr int kMaxCachedSegments = 4096;
inline constexpr int kMaxThreads = 16;

}  // namespace png

struct PngEncoderState {
  SafeFile* file = nullptr;
  int width = 0;
  int height = 0;
  int level = 6;
  std::size_t pixelBytes = 0;  // 3 * width: one row without its filter byte
  int segmentRows = 1;
  int nextRow = 0;  // the next picture row expected
  int rowsInSegment = 0;
  bool caching = false;
  std::uint64_t reused = 0;
  std::uint32_t adler = 1;  // of every filtered byte written so far
  bool rowAboveKept = false;  // the streaming compressor holds the row above (not a row of pieces)
  int pieceEnd = 0;           // where the next piece of the current row begins; 0 between rows
  std::uint8_t pieceLeft[3] = {0, 0, 0};  // the pixel left of it, red-green-blue
  Bytes pieceBytes;           // a piece's part, converted and filtered

  Bytes chunk;  // the IDAT chunk being gathered: length and type, then its data
  std::unique_ptr<png::Compressor[]> compressors;  // one per thread; the first one streams when not caching
  int threads = 1;
  imaging::ThreadTeam team;  // threads - 1 helpers, started once for all batches

  std::unique_ptr<png::PendingSegment[]> batch;
  int batchSlots = 0;
  int batchCount = 0;
  // While a segment is gathered, the earlier ones it equals so far; with none, its rows are kept.
  png::Candidate candidates[png::kMaxCandidates];
  int candidateCount = 0;

  std::unique_ptr<png::CachedSegment[]> cache;
  int cacheSlots = 0;
  int nextSlot = 0;  // the oldest entry, replaced first
  std::size_t budget = 0;
  std::size_t cachedBytes = 0;
};

namespace png {

// Each returns 0 or an errno value.
// Sends compressed bytes to the file's IDAT chunks.
int emit(PngEncoderState& s, const std::uint8_t* bytes, std::size_t n);
// Counts a segment's filtered bytes into the whole image's Adler-32.
void addAdler(PngEncoderState& s, std::uint32_t adler, std::uint64_t bytes);
// Takes one row of the segment being gathered into the batch.
int gatherRow(PngEncoderState& s, const std::uint8_t* row);
// Ends the segment being gathered: into the batch when caching, else straight out.
int closeSegment(PngEncoderState& s);
// Writes the batched segments in order, compressing those not seen before on the team.
int runBatch(PngEncoderState& s);

}  // namespace png

}  // namespace output
