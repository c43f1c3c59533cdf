// SPDX-License-Identifier: MIT
#pragma once
// The program's one hand-off between threads, beside ThreadTeam: items numbered 0, 1, 2, ...
// are claimed in order by producers, made side by side and finished in any order, and taken in
// order by a consumer; the first failure stops everyone. The band renderer's bands, the
// coordinate labels' cells and the PNG encoder's segments go through it.
//
//   producer:  while ((i = handOff.claim()) >= 0) { make(i); handOff.finish(i, ok); }
//   consumer:  for (i = 0; i < n; ++i) { if (!handOff.await(i)) break; take(i); handOff.release(i); }
//
// An item's own data lives with the caller, in a ring of `window` slots indexed by item %
// window: a producer may claim an item only once the item `window` places before it has been
// released, so that it never writes into a slot the consumer still reads.
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace imaging {

class OrderedHandOff {
 public:
  // When a slot counts as free again: once the consumer releases its item, or once its item and
  // every item before it are finished (for callers whose items are done with when made).
  enum class Release { byConsumer, onFinish };

  OrderedHandOff() = default;
  OrderedHandOff(const OrderedHandOff&) = delete;
  OrderedHandOff& operator=(const OrderedHandOff&) = delete;

  // Makes room for `window` items in flight (at least 1); before any other call. False when
  // memory is short.
  bool prepare(int window, Release release) noexcept;

  // Makes the items below `count` claimable (the number only grows): all at once for a known
  // number of items, or one by one as a consumer gives out work.
  void offer(long long count) noexcept;

  // Producer: the next item, waiting until it is offered and its slot is free; -1 at once when
  // the next item is `limit` or beyond, and -1 once the hand-off has stopped.
  long long claim(long long limit = LLONG_MAX) noexcept;
  // The same without waiting: -1 also when no item is ready to be claimed.
  long long tryClaim() noexcept;
  // Producer: `item` is made; `ok` false stops the hand-off. The failed item still counts as
  // finished, so that the consumer reaches it and reads its own reason; no item after it does.
  void finish(long long item, bool ok) noexcept;

  // Consumer: waits until `item` and every item before it are finished (true), or until the
  // hand-off has stopped with `item` unfinished (false, once no claimed item is still being
  // made, so that nothing writes into the caller's memory after it).
  bool await(long long item) noexcept;
  // Whether `item` and every item before it are finished, without waiting.
  bool finished(long long item) noexcept;
  // Consumer: done with every item up to and including `item` (Release::byConsumer): their
  // slots go back to the producers.
  void release(long long item) noexcept;

  // Stops everyone: claims give -1 from now on and awaits of unfinished items give false. The
  // consumer calls it when it refuses an item or is done early.
  void stop() noexcept;
  // A producer finished an item with `ok` false.
  bool failed() noexcept;

 private:
  bool hasRoom() const noexcept { return next_ < offered_ && next_ < base() + window_; }
  long long base() const noexcept { return release_ == Release::byConsumer ? released_ : frontier_; }

  std::mutex mutex_;
  std::condition_variable room_;      // an item offered or a slot freed, or the hand-off stopped
  std::condition_variable finished_;  // the finished items reach further, or the last one made after a stop
  std::unique_ptr<long long[]> done_;  // per slot: the item finished there, or -1
  int window_ = 1;
  Release release_ = Release::byConsumer;
  long long offered_ = 0;
  long long next_ = 0;       // the next item to claim
  long long frontier_ = 0;   // every item before it is finished
  long long released_ = 0;   // every item before it is released
  long long inFlight_ = 0;   // claimed and not finished
  long long failedItem_ = LLONG_MAX;  // the first item finished with `ok` false
  bool stopped_ = false;
  bool failed_ = false;
};

}  // namespace imaging
