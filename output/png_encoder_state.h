#pragma once
// The PNG encoder's state between its calls, shared by the encoder's verbs (png_encoder.cpp)
// and the gathering of segments into batches compressed side by side (png_segment_batch.cpp).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/band.h"
#include "imaging/thread_team.h"
#include "output/byte_buffer.h"
#include "output/png_chunks.h"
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
inline constexpr int kMaxThreads = 16;

// The team's job while a batch is in flight: part t compresses with compressor t, claiming the
// batch's misses until none is left, so no two threads share a compressor whoever runs which part.
struct CompressMisses {
  PngEncoderState* s;
  void operator()(int part) const;
};

}  // namespace png

struct PngEncoderState {
  PngEncoderState() = default;
  PngEncoderState(const PngEncoderState&) = delete;
  PngEncoderState& operator=(const PngEncoderState&) = delete;
  ~PngEncoderState() { team.join(); }  // before the batches and compressors the helpers use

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
  bool rowAboveKept = false;  // the streaming compressor holds the row above (not a row of pieces)
  int pieceEnd = 0;           // where the next piece of the current row begins; 0 between rows
  std::uint8_t pieceLeft[6] = {};  // the pixel left of it, red-green-blue as written
  Bytes pieceBytes;           // a piece's part, converted and filtered

  Bytes chunk;  // the IDAT chunk being gathered: length and type, then its data
  std::unique_ptr<png::Compressor[]> compressors;  // one per thread; the first one streams when not caching
  int threads = 1;
  imaging::ThreadTeam team;  // `threads` helpers, started once for all batches

  std::unique_ptr<png::PendingSegment[]> batch;  // being gathered
  int batchSlots = 0;
  int batchCount = 0;
  // The batch before, compressed by the team while this thread gathers the next one.
  std::unique_ptr<png::PendingSegment[]> flight;
  int flightCount = 0;
  bool flying = false;
  int flightMisses[64];  // those of its segments that are compressed
  int flightMissCount = 0;
  std::atomic<int> nextMiss{0};
  png::CompressMisses compressMisses{this};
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
// Hands the gathered batch to the team to compress those of its segments not seen before,
// after writing out the batch before it.
int runBatch(PngEncoderState& s);
// Writes out the batch in flight, once compressed, and keeps its segments for reuse.
int retireFlight(PngEncoderState& s);

}  // namespace png

}  // namespace output
