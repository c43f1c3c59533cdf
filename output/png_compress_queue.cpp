// SPDX-License-Identifier: MIT
#include "output/png_compress_queue.h"

namespace output::png {

// Segments become numbered jobs that helpers claim, and the adding thread compresses queued ones
// too while it waits; without helpers, add compresses at once.
CompressQueue::~CompressQueue() {
  stop();
  // stop() returns early when nothing was launched, though the team may have been started.
  team_.join();
}

void CompressQueue::setUp(PendingSegment* pending, Compressor* compressors, int threads, int level,
                          std::size_t pixelBytes) noexcept {
  pending_ = pending;
  compressors_ = compressors;
  threads_ = threads;
  level_ = level;
  pixelBytes_ = pixelBytes;
}

void CompressQueue::compress(Compressor& c, long long job) noexcept {
  // The ring has 34 entries: job 35 reads entry 1, which job 1 used before.
  PendingSegment& p = pending_[slots_[job % kMaxPendingSegments]];
  compressPending(c, level_, pixelBytes_, p);
  jobs_.finish(job, !p.error.failed());
}

void CompressQueue::Helper::operator()(int part) const noexcept {
  Compressor& c = queue->compressors_[part + 1];
  for (long long job; (job = queue->jobs_.claim()) >= 0;) queue->compress(c, job);
}

void CompressQueue::add(int slot) noexcept {
  PendingSegment& p = pending_[slot];
  // added_ stays 0 while segments are compressed here, so a failed start is tried again at the
  // next add.
  if (!serving_ && added_ == 0 && threads_ > 1 && !stopped_) {
    if (team_.size() == 1) team_.start(threads_);
    if (team_.size() > 1 && jobs_.prepare(kMaxPendingSegments, imaging::OrderedHandOff::Release::onFinish)) {
      team_.launch(threads_, helper_);
      serving_ = true;
    }
  }
  if (!serving_) {
    p.job = -1;
    compressPending(compressors_[0], level_, pixelBytes_, p);
    return;
  }
  p.job = added_;
  // Recorded before the offer, since a helper may claim the job at once.
  slots_[added_ % kMaxPendingSegments] = slot;
  jobs_.offer(++added_);
}

bool CompressQueue::ready(const PendingSegment& p) noexcept { return p.job < 0 || jobs_.finished(p.job); }

bool CompressQueue::await(const PendingSegment& p) noexcept {
  if (p.job < 0) return true;
  for (long long job; !jobs_.finished(p.job) && (job = jobs_.tryClaim()) >= 0;) compress(compressors_[0], job);
  return jobs_.await(p.job);
}

void CompressQueue::stop() noexcept {
  if (!serving_) return;
  // Ends the helpers' claim loops, which the join waits for.
  jobs_.stop();
  team_.join();
  serving_ = false;
  stopped_ = true;
}

}  // namespace output::png
