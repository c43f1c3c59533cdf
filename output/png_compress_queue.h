// SPDX-License-Identifier: MIT
#pragma once
// The PNG encoder's segments to compress, handed to helpers that compress them side by side
// while the gathering thread goes on, and taken back in the order gathered. It owns its threads
// and its hand-off (imaging/ordered_hand_off.h), and nothing else shares them.
#include <cstddef>

#include "imaging/ordered_hand_off.h"
#include "imaging/thread_team.h"
#include "output/png_deflate.h"
#include "output/png_segments.h"

namespace output::png {

// Segments gathered and not yet written out, at most: enough for every helper to compress one
// while the gathering thread gathers further ahead behind a segment that takes long.
inline constexpr int kMaxThreads = 16;
inline constexpr int kMaxPendingSegments = 2 * kMaxThreads + 2;

class CompressQueue {
 public:
  CompressQueue() = default;
  CompressQueue(const CompressQueue&) = delete;
  CompressQueue& operator=(const CompressQueue&) = delete;
  ~CompressQueue();  // stops the helpers

  // The segments live in `pending`; compressor 0 is the gathering thread's, 1 to `threads` the
  // helpers'. Without helpers (threads 1, or none to be had) every segment is compressed as it
  // is added.
  void setUp(PendingSegment* pending, Compressor* compressors, int threads, int level, std::size_t pixelBytes) noexcept;

  // Hands the segment in `slot` to the helpers, starting them with the first; without helpers
  // this thread compresses it at once. At most kMaxPendingSegments segments are added and not
  // yet awaited.
  void add(int slot) noexcept;
  // Whether the segment is compressed, without waiting.
  bool ready(const PendingSegment& p) noexcept;
  // Waits until the segment is compressed, compressing queued ones on this thread meanwhile.
  // False when it never will be (the queue stopped first).
  bool await(const PendingSegment& p) noexcept;
  // Stops the helpers: what they have not taken is dropped. After it this thread alone uses the
  // compressors, and nothing is added any more.
  void stop() noexcept;

 private:
  void compress(Compressor& c, long long job) noexcept;

  // The team's one job: part t compresses with compressor t + 1 until the queue stops, so no
  // two threads share a compressor whoever runs which part.
  struct Helper {
    CompressQueue* queue;
    void operator()(int part) const noexcept;
  };

  PendingSegment* pending_ = nullptr;
  Compressor* compressors_ = nullptr;
  int threads_ = 1;
  int level_ = 6;
  std::size_t pixelBytes_ = 0;
  imaging::ThreadTeam team_;
  imaging::OrderedHandOff jobs_;  // a job per segment added, in the order added
  int slots_[kMaxPendingSegments] = {};  // per job % kMaxPendingSegments: its segment's slot
  long long added_ = 0;
  bool serving_ = false;  // the helpers are compressing jobs
  bool stopped_ = false;  // stop() ended the helpers: segments are compressed here from now on
  Helper helper_{this};
};

}  // namespace output::png
