#pragma once
// The PNG encoder's state between its calls, shared by the encoder's verbs (png_encoder.cpp)
// and the queue of gathered segments that helpers compress side by side (png_segment_queue.cpp).
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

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
// Segments gathered and not yet written out, at most: enough for every helper to compress one
// while this thread gathers further ahead behind a segment that takes long.
inline constexpr int kMaxPendingSegments = 2 * kMaxThreads + 2;

// The team's one job, from the first segment to compress to the end of the picture: part t
// compresses queued segments with compressor t + 1 until the queue is closed, so no two threads
// share a compressor whoever runs which part (the gathering thread's is compressor 0).
struct CompressQueued {
  PngEncoderState* s;
  void operator()(int part) const;
};

}  // namespace png

struct PngEncoderState {
  PngEncoderState() = default;
  PngEncoderState(const PngEncoderState&) = delete;
  PngEncoderState& operator=(const PngEncoderState&) = delete;
  ~PngEncoderState();  // stops the helpers before the segments and compressors they use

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
  // Compressor 0 is this thread's, and streams when not caching; 1 to `threads` the helpers'.
  std::unique_ptr<png::Compressor[]> compressors;
  int threads = 1;
  imaging::ThreadTeam team;  // `threads` helpers, started with the first segment to compress

  // The segments gathered and not yet written out, oldest first, in a ring of slots; the one
  // being gathered is in the slot after them. They are written out in order as they are ready.
  std::unique_ptr<png::PendingSegment[]> pending;
  int pendingSlots = 0;
  int oldest = 0;
  int pendingCount = 0;

  // The slots of segments to compress, in the order gathered, and the helpers serving them.
  std::mutex queueLock;
  std::condition_variable queueWake;      // a segment queued, or the queue closed
  std::condition_variable segmentDone;    // a queued segment compressed
  int queue[png::kMaxPendingSegments];    // queued % kMaxPendingSegments
  int queued = 0;                         // segments ever queued, under the lock
  int taken = 0;                          // of those, the ones a thread took, under the lock
  bool closed = false;                    // under the lock: the helpers return once it is empty
  bool serving = false;                   // the team is running `compressQueued`
  png::CompressQueued compressQueued{this};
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
// Takes one row of the segment being gathered.
int gatherRow(PngEncoderState& s, const std::uint8_t* row);
// Ends the segment being gathered: when caching, queued to be compressed unless it equals an
// earlier one, and the segments before it written out as far as they are ready; else straight out.
int closeSegment(PngEncoderState& s);
// Writes out every pending segment, waiting for those still being compressed, and stops the
// helpers: after it, this thread alone uses the compressors.
int writeOutPending(PngEncoderState& s);
// Closes the queue and waits for the helpers; what they have not taken is dropped.
void stopHelpers(PngEncoderState& s);

}  // namespace png

}  // namespace output
