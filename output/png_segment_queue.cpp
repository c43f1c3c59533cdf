// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "output/png_encoder_state.h"
#include "output/png_row_hash.h"

namespace output::png {

using State = PngEncoderState;

bool emit(State& s, const std::uint8_t* bytes, std::size_t n, imaging::SinkError& error) {
  return emitIdat(*s.file, s.chunk, bytes, n, error);
}

void addAdler(State& s, std::uint32_t adler, std::uint64_t bytes) {
  s.adler = static_cast<std::uint32_t>(adler32_combine64(s.adler, adler, static_cast<z_off64_t>(bytes)));
}

namespace {

int slotAt(const State& s, int i) { return (s.oldest + i) % s.pendingSlots; }

// The segment whose bytes `p` takes has been seen to repeat: it is worth keeping.
void markTaken(State& s, const PendingSegment& p) {
  if (p.cached != nullptr) s.cache.markReused(*p.cached);
  if (p.sameAs >= 0) s.pending[p.sameAs].reused = true;
}

// The later pending segments that take the bytes of this one, or of a cached one, copy them
// now: keeping this one for reuse moves its bytes into the cache, in place of older entries.
bool copyBytesForLaterOnes(State& s, int slot, imaging::SinkError& error) {
  for (int i = 1; i < s.pendingCount; ++i) {
    PendingSegment& q = s.pending[slotAt(s, i)];
    if (q.sameAs != slot && q.cached == nullptr) continue;
    const PendingSegment& from = s.pending[slot];
    const Bytes& bytes = q.cached != nullptr ? q.cached->deflated : from.deflated;
    q.adler = q.cached != nullptr ? q.cached->adler : from.adler;
    q.filteredBytes = q.cached != nullptr ? q.cached->filteredBytes : from.filteredBytes;
    q.deflated.clear();
    if (!q.deflated.append(bytes.data(), bytes.size())) return failed(error, ENOMEM);
    q.cached = nullptr;
    q.sameAs = -1;
    q.copied = true;
  }
  return true;
}

// Writes out the oldest pending segment, once it is ready.
bool writeOutOldest(State& s, imaging::SinkError& error) {
  const int slot = s.oldest;
  PendingSegment& p = s.pending[slot];
  if (!s.queue.await(p) && !p.error.failed()) return failed(error, EIO);  // not to be: the queue stops after the last
  if (p.error.failed()) {
    error = p.error;
    return false;
  }
  const bool here = p.compressedHere();
  if (!here) ++s.reused;
  // Earlier segments were written out first and gave their bytes to those that equal them.
  const Bytes& bytes = p.cached != nullptr ? p.cached->deflated : p.deflated;
  if (!emit(s, bytes.data(), bytes.size(), error)) return false;
  addAdler(s, p.cached != nullptr ? p.cached->adler : p.adler,
           p.cached != nullptr ? p.cached->filteredBytes : p.filteredBytes);
  if (here) {
    if (!copyBytesForLaterOnes(s, slot, error)) return false;
    if (s.cache.slots() > 0) s.cache.keep(p, p.part.split ? p.part.length : s.pixelBytes);
  }
  p.pixels.clear();
  s.oldest = (s.oldest + 1) % s.pendingSlots;
  --s.pendingCount;
  return true;
}

enum class Wait { No, ForASlot };

// Writes out the pending segments that are ready, oldest first; with Wait::ForASlot, at least
// until one slot is free for the next segment.
bool writeOutReady(State& s, Wait wait, imaging::SinkError& error) {
  while (s.pendingCount > 0) {
    const bool mustWait = wait == Wait::ForASlot && s.pendingCount == s.pendingSlots;
    if (!mustWait && !s.queue.ready(s.pending[s.oldest])) return true;
    if (!writeOutOldest(s, error)) return false;
  }
  return true;
}

}  // namespace

bool writeOutAll(State& s, imaging::SinkError& error) {
  while (s.pendingCount > 0)
    if (!writeOutOldest(s, error)) return false;
  return true;
}

bool writeOutPending(State& s, imaging::SinkError& error) {
  const bool ok = writeOutAll(s, error);
  s.queue.stop();
  return ok;
}

namespace {

std::uint64_t partHash(const PendingSegment& p) {
  // Parts of a pattern's rows differ near their start when at all; equality is checked in full.
  constexpr std::size_t kHashedBytes = 1024;
  std::uint64_t h = hashBytes(p.pixels.data(), std::min(p.pixels.size(), kHashedBytes));
  std::uint64_t left = 0;
  std::memcpy(&left, p.part.left, sizeof p.part.left);
  h ^= (left + p.part.length * 0x9E3779B97F4A7C15ull) * 0xC2B2AE3D27D4EB4Full + (p.part.startsRow ? 1 : 0);
  return h;
}

// Ends the part being gathered: it takes the bytes of an equal part kept for reuse or not yet
// written out, else it is queued to be compressed.
bool closePart(State& s, imaging::SinkError& error) {
  const int slot = slotAt(s, s.pendingCount);
  PendingSegment& p = s.pending[slot];
  p.hash = partHash(p);
  for (int i = 0; i < s.cache.slots() && p.cached == nullptr; ++i)
    if (samePart(s.cache.at(i), p)) p.cached = &s.cache.at(i);
  for (int i = 0; i < s.pendingCount && p.cached == nullptr && p.sameAs < 0; ++i) {
    const PendingSegment& q = s.pending[slotAt(s, i)];
    if (q.compressedHere() && q.hash == p.hash && q.part == p.part &&
        std::memcmp(q.pixels.data(), p.pixels.data(), p.pixels.size()) == 0)
      p.sameAs = slotAt(s, i);
  }
  markTaken(s, p);
  ++s.pendingCount;
  if (p.compressedHere()) s.queue.add(slot);
  return writeOutReady(s, Wait::ForASlot, error);
}

}  // namespace

bool gatherParts(State& s, const std::uint8_t* bgr, std::size_t n, imaging::SinkError& error) {
  const std::size_t bpp = 3 * imaging::sampleBytesOf(s.depth);
  while (n > 0) {
    PendingSegment& p = s.pending[slotAt(s, s.pendingCount)];
    if (s.partFill == 0) {
      p.startAgain();
      p.part.split = true;
      p.part.startsRow = s.rowByte == 0;
      if (p.part.startsRow) std::memset(s.partLeft, 0, sizeof s.partLeft);
      std::memcpy(p.part.left, s.partLeft, sizeof s.partLeft);
      p.part.length = std::min(s.partBytes, s.pixelBytes - s.rowByte);
    }
    const std::size_t take = std::min(n, p.part.length - s.partFill);
    if (!p.pixels.append(bgr, take)) return failed(error, ENOMEM);
    bgr += take;
    n -= take;
    s.partFill += take;
    s.rowByte += take;
    if (s.partFill < p.part.length) continue;
    s.partFill = 0;
    // The pixel left of the next part, as written.
    const std::uint8_t* last = p.pixels.data() + p.pixels.size() - bpp;
    if (bpp == 6) {
      toBigEndianRgb(last, s.partLeft, 6);
    } else {
      s.partLeft[0] = last[2];
      s.partLeft[1] = last[1];
      s.partLeft[2] = last[0];
    }
    if (s.rowByte == s.pixelBytes) s.rowByte = 0;
    if (!closePart(s, error)) return false;
  }
  return true;
}

// Rows are compared with the segments that the rows so far have equalled and copied only once
// none is left, so that a repeated segment costs one comparison and no copy.
bool gatherRow(State& s, const std::uint8_t* row, imaging::SinkError& error) {
  PendingSegment& p = s.pending[slotAt(s, s.pendingCount)];
  const std::size_t n = s.pixelBytes;
  const auto r = static_cast<std::size_t>(s.rowsInSegment);
  if (r == 0) {
    p.startAgain();
    p.hash = hashBytes(row, n);
    s.candidateCount = 0;
    auto consider = [&](Candidate c) {
      if (s.candidateCount < kMaxCandidates && matchesNext(c, 0, row, n)) s.candidates[s.candidateCount++] = c;
    };
    for (int i = 0; i < s.cache.slots(); ++i) {
      const CachedSegment& c = s.cache.at(i);
      if (c.used && c.hash == p.hash) consider({nullptr, &c, c.rows.data(), -1});
    }
    // Those being compressed only have their pixels read meanwhile.
    for (int i = 0; i < s.pendingCount; ++i) {
      const int slot = slotAt(s, i);
      const PendingSegment& q = s.pending[slot];
      if (q.compressedHere() && q.hash == p.hash) consider({&q.pixels, nullptr, nullptr, slot});
    }
    if (s.candidateCount > 0) return true;
  } else if (s.candidateCount > 0) {
    const Candidate equalSoFar = s.candidates[0];
    int kept = 0;
    for (int i = 0; i < s.candidateCount; ++i) {
      Candidate c = s.candidates[i];
      if (matchesNext(c, r, row, n)) s.candidates[kept++] = c;
    }
    s.candidateCount = kept;
    if (kept > 0) return true;
    // The rows before this one are those of any candidate that came this far.
    if (!appendRowsOf(equalSoFar, r, n, p.pixels)) return failed(error, ENOMEM);
  }
  return p.pixels.append(row, n) || failed(error, ENOMEM);
}

bool closeSegment(State& s, imaging::SinkError& error) {
  const auto rows = static_cast<std::size_t>(s.rowsInSegment);
  s.rowsInSegment = 0;
  if (!s.caching) {
    Compressor& c = s.compressors[0];
    if (!endSegment(c, DeflateOut{s.file, &s.chunk, nullptr}, error)) return false;
    addAdler(s, c.adler, c.filteredBytes);
    return true;
  }
  const int slot = slotAt(s, s.pendingCount);
  PendingSegment& p = s.pending[slot];
  if (s.candidateCount > 0) {
    const Candidate* equal = nullptr;
    for (int i = 0; i < s.candidateCount && equal == nullptr; ++i)
      if (rowsOf(s.candidates[i], s.pixelBytes) == rows) equal = &s.candidates[i];
    if (equal != nullptr) {
      p.cached = equal->cached;
      p.sameAs = equal->pending;
      markTaken(s, p);
    } else if (!appendRowsOf(s.candidates[0], rows, s.pixelBytes, p.pixels)) {
      return failed(error, ENOMEM);  // every candidate is longer: its first rows are this whole segment
    }
    s.candidateCount = 0;
  }
  ++s.pendingCount;
  if (p.compressedHere()) s.queue.add(slot);
  return writeOutReady(s, Wait::ForASlot, error);
}

}  // namespace output::png

