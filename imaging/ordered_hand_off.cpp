// SPDX-License-Identifier: MIT
#include "imaging/ordered_hand_off.h"

#include <algorithm>

#include "platform/allocation.h"

namespace imaging {

// Tracks numbered items with counters under one mutex: claims advance next_, finishes advance
// frontier_ over the unbroken run of done items, and releases advance released_. Claimers sleep on
// room_ and awaiters on finished_, and both are notified after the lock is dropped. prepare must
// come first because finish writes into done_, whose -1 entries match no item.
bool OrderedHandOff::prepare(int window, Release release) noexcept {
  window_ = std::max(window, 1);
  release_ = release;
  done_ = platform::makeArray<long long>(static_cast<std::size_t>(window_));
  if (!done_) return false;
  std::fill_n(done_.get(), window_, -1LL);
  return true;
}

void OrderedHandOff::offer(long long count) noexcept {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count <= offered_) return;
    offered_ = count;
  }
  room_.notify_all();
}

long long OrderedHandOff::claim(long long limit) noexcept {
  std::unique_lock<std::mutex> lock(mutex_);
  // With a window of 4 and released_ at 2, items up to 5 have room under byConsumer.
  room_.wait(lock, [&] { return stopped_ || next_ >= limit || hasRoom(); });
  if (stopped_ || next_ >= limit) return -1;
  ++inFlight_;
  return next_++;
}

long long OrderedHandOff::tryClaim() noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopped_ || !hasRoom()) return -1;
  ++inFlight_;
  return next_++;
}

void OrderedHandOff::finish(long long item, bool ok) noexcept {
  bool reached = false;
  bool freed = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --inFlight_;
    // Storing the number, not a flag, keeps an old mark from counting again: with a window of 4,
    // item 1's mark cannot pass for item 5.
    done_[static_cast<std::size_t>(item % window_)] = item;
    if (!ok && item < failedItem_) failedItem_ = item;
    // Never past a failed item: the consumer reaches it, and nothing after it.
    while (frontier_ <= failedItem_ && done_[static_cast<std::size_t>(frontier_ % window_)] == frontier_) {
      // If items 1 and 2 finished before 0, finishing 0 moves the frontier from 0 to 3.
      ++frontier_;
      reached = true;
    }
    freed = reached && release_ == Release::onFinish;
    if (!ok) {
      failed_ = true;
      stopped_ = true;
      // Wakes claimers even if the frontier stayed put, so that they see the stop.
      freed = true;
    }
    // Those waiting for an item the stop left unfinished go on once nothing is being made.
    if (stopped_ && inFlight_ == 0) reached = true;
  }
  if (reached) finished_.notify_all();
  if (freed) room_.notify_all();
}

bool OrderedHandOff::await(long long item) noexcept {
  std::unique_lock<std::mutex> lock(mutex_);
  finished_.wait(lock, [&] { return frontier_ > item || (stopped_ && inFlight_ == 0); });
  // An item finished before the stop still gives true.
  return frontier_ > item;
}

bool OrderedHandOff::finished(long long item) noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  return frontier_ > item;
}

void OrderedHandOff::release(long long item) noexcept {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (item < released_) return;
    released_ = item + 1;
  }
  room_.notify_all();
}

void OrderedHandOff::stop() noexcept {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  room_.notify_all();
  // Awaiters woken while items are in flight sleep again until the last finish.
  finished_.notify_all();
}

bool OrderedHandOff::failed() noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  return failed_;
}

}  // namespace imaging
