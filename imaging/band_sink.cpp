// SPDX-License-Identifier: MIT
#include "imaging/band_sink.h"

#include <cassert>

namespace imaging {

BandFanOut::BandFanOut(const SinkRef* sinks, int count) noexcept : sinks_(sinks), count_(count) {
  assert(count >= 0 && count <= kMaxSinks);
  int placed = 0;
  // Two passes keep the given order within each group: if sinks 1 and 3 of four spread, order_
  // becomes 1, 3, 0, 2.
  for (int i = 0; i < count; ++i)
    if (sinks[i].spreadsOverWorkers()) order_[placed++] = i;
  for (int i = 0; i < count; ++i)
    if (!sinks[i].spreadsOverWorkers()) order_[placed++] = i;
}

bool BandFanOut::stop(int sink) noexcept {
  if (result_.ok()) {
    result_.sink = sink;
    result_.error = sinks_[sink].error();
    if (!result_.error.failed()) result_.error = SinkError{EIO, nullptr};  // a sink that kept no reason
  }
  return false;
}

bool BandFanOut::begin(ImageSize size) {
  if (!result_.ok()) return false;
  for (int i = 0; i < count_; ++i)
    if (!sinks_[i].begin(size)) return stop(i);
  return true;
}

// Sinks at order_[position...] take the band; refused[i] records who refused, so that the one
// given first is reported whatever ran on which thread.
bool BandFanOut::takeFrom(int position, const Band& band, bool* refused) {
  if (position == count_) return true;
  const int sink = order_[position];
  bool restOk = true;
  bool ok = true;
  if (sinks_[sink].spreadsOverWorkers()) {
    // Runs within this sink's take, so later sinks get the band even if this one refuses it;
    // below, a refusal ends the chain.
    auto rest = [&] { restOk = takeFrom(position + 1, band, refused); };
    ok = sinks_[sink].take(band, rest);
  } else {
    ok = sinks_[sink].take(band);
    if (ok) restOk = takeFrom(position + 1, band, refused);
  }
  if (!ok) refused[sink] = true;
  return ok && restOk;
}

bool BandFanOut::take(const Band& band) {
  if (!result_.ok()) return false;
  bool refused[kMaxSinks] = {};
  if (takeFrom(0, band, refused)) return true;
  // Scans by given index, not order_.
  for (int i = 0; i < count_; ++i)
    if (refused[i]) return stop(i);
  return false;  // not reached: a refusal is always recorded
}

std::size_t BandFanOut::copyOrigin() const {
  for (int i = 0; i < count_; ++i)
    if (sinks_[i].hasCopyOrigin()) return sinks_[i].copyOrigin();
  return 0;
}

bool BandFanOut::finish() {
  if (!result_.ok()) return false;
  for (int i = 0; i < count_; ++i)
    if (!sinks_[i].finish()) return stop(i);
  return true;
}

}  // namespace imaging
