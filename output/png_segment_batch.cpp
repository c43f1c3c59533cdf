#include <algorithm>
#include <atomic>
#include <cstring>

#include "output/png_encoder_state.h"
#include "output/png_row_hash.h"

namespace output::png {

using State = PngEncoderState;

namespace {

void forget(State& s, CachedSegment& c) {
  if (c.used) s.cachedBytes -= c.rows.size() + c.deflated.size();
  c.used = false;
}

// Keeps a compressed segment for reuse, in place of the oldest entries as the budget needs.
void keep(State& s, PendingSegment& p) {
  const std::size_t bytes = p.kept.size() + p.deflated.size();
  if (p.kept.size() == 0 || bytes > s.budget) return;
  CachedSegment& slot = s.cache[s.nextSlot];
  forget(s, slot);
  for (int i = 1; i < s.cacheSlots && s.cachedBytes + bytes > s.budget; ++i) {
    CachedSegment& older = s.cache[(s.nextSlot + i) % s.cacheSlots];
    forget(s, older);
    older.rows.release();
    older.deflated.release();
  }
  s.nextSlot = (s.nextSlot + 1) % s.cacheSlots;
  slot.hash = p.hash;
  slot.rowCount = p.pixels.size() / s.pixelBytes;
  slot.rows.swap(p.kept);  // and the slot's old memory holds a later segment's kept rows
  slot.deflated.swap(p.deflated);
  slot.adler = p.adler;
  slot.filteredBytes = p.filteredBytes;
  slot.used = true;
  s.cachedBytes += bytes;
}

}  // namespace

int emit(State& s, const std::uint8_t* bytes, std::size_t n) { return emitIdat(*s.file, s.chunk, bytes, n); }

void addAdler(State& s, std::uint32_t adler, std::uint64_t bytes) {
  s.adler = static_cast<std::uint32_t>(adler32_combine64(s.adler, adler, static_cast<z_off64_t>(bytes)));
}

// Those equal to a cached segment or to an earlier one in
// the batch take its bytes; the others are compressed, side by side when there are threads.
int runBatch(State& s) {
  const int count = s.batchCount;
  s.batchCount = 0;
  static_assert(2 * kMaxThreads <= 64, "a batch holds at most two segments per thread");
  int misses[64];
  int missCount = 0;
  for (int i = 0; i < count; ++i)
    if (s.batch[i].cached == nullptr && s.batch[i].sameAs < 0) misses[missCount++] = i;

  // Part t compresses with compressor t, claiming misses until none is left, so no two threads
  // share a compressor whoever runs which part.
  std::atomic<int> next{0};
  auto work = [&s, &next, &misses, missCount](int worker) {
    for (int k; (k = next.fetch_add(1)) < missCount;)
      compressPending(s.compressors[worker], s.level, s.pixelBytes, s.batch[misses[k]]);
  };
  // The helpers start with the first batch that has work for them, so a small picture costs no
  // thread; fewer than asked for (none with one thread) leave their parts to those there are.
  if (missCount > 1 && s.threads > 1 && s.team.size() == 1) s.team.start(s.threads - 1);
  s.team.run(std::max(1, std::min(s.team.size(), missCount)), work);

  for (int i = 0; i < count; ++i) {
    PendingSegment& p = s.batch[i];
    if (p.error != 0) return p.error;
    const Bytes* bytes = &p.deflated;
    std::uint32_t adler = p.adler;
    std::uint64_t filteredBytes = p.filteredBytes;
    if (p.cached != nullptr || p.sameAs >= 0) {
      ++s.reused;
      if (p.cached != nullptr) {
        bytes = &p.cached->deflated;
        adler = p.cached->adler;
        filteredBytes = p.cached->filteredBytes;
      } else {
        const PendingSegment& q = s.batch[p.sameAs];
        bytes = &q.deflated;
        adler = q.adler;
        filteredBytes = q.filteredBytes;
      }
    }
    const int e = emit(s, bytes->data(), bytes->size());
    if (e != 0) return e;
    addAdler(s, adler, filteredBytes);
  }
  // Only now: the entries that this batch reused had to stay until they were written.
  for (int k = 0; k < missCount; ++k) keep(s, s.batch[misses[k]]);
  for (int i = 0; i < count; ++i) s.batch[i].pixels.clear();
  return 0;
}


// Rows are compared with the
// segments that the rows so far have equalled and copied only once none is left, so that a
// repeated segment costs one comparison and no copy.
int gatherRow(State& s, const std::uint8_t* row) {
  PendingSegment& p = s.batch[s.batchCount];
  const std::size_t n = s.pixelBytes;
  const auto r = static_cast<std::size_t>(s.rowsInSegment);
  if (r == 0) {
    p.pixels.clear();
    p.cached = nullptr;
    p.sameAs = -1;
    p.error = 0;
    p.hash = hashBytes(row, n);
    s.candidateCount = 0;
    auto consider = [&](Candidate c) {
      if (s.candidateCount < kMaxCandidates && matchesNext(c, 0, row, n)) s.candidates[s.candidateCount++] = c;
    };
    for (int i = 0; i < s.cacheSlots; ++i)
      if (s.cache[i].used && s.cache[i].hash == p.hash) consider({nullptr, &s.cache[i], s.cache[i].rows.data(), -1});
    for (int j = 0; j < s.batchCount; ++j) {
      const PendingSegment& q = s.batch[j];
      if (q.cached == nullptr && q.sameAs < 0 && q.hash == p.hash) consider({&q.pixels, nullptr, nullptr, j});
    }
    if (s.candidateCount > 0) return 0;
  } else if (s.candidateCount > 0) {
    const Candidate equalSoFar = s.candidates[0];
    int kept = 0;
    for (int i = 0; i < s.candidateCount; ++i) {
      Candidate c = s.candidates[i];
      if (matchesNext(c, r, row, n)) s.candidates[kept++] = c;
    }
    s.candidateCount = kept;
    if (kept > 0) return 0;
    // The rows before this one are those of any candidate that came this far.
    if (!appendRowsOf(equalSoFar, r, n, p.pixels)) return ENOMEM;
  }
  return p.pixels.append(row, n) ? 0 : ENOMEM;
}

int closeSegment(State& s) {
  const auto rows = static_cast<std::size_t>(s.rowsInSegment);
  s.rowsInSegment = 0;
  if (s.caching && s.candidateCount > 0) {
    PendingSegment& p = s.batch[s.batchCount];
    const Candidate* equal = nullptr;
    for (int i = 0; i < s.candidateCount && equal == nullptr; ++i)
      if (rowsOf(s.candidates[i], s.pixelBytes) == rows) equal = &s.candidates[i];
    if (equal != nullptr) {
      p.cached = equal->cached;
      p.sameAs = equal->pending;
    } else if (!appendRowsOf(s.candidates[0], rows, s.pixelBytes, p.pixels)) {
      return ENOMEM;  // every candidate is longer: its first rows are this whole segment
    }
    s.candidateCount = 0;
  }
  if (!s.caching) {
    Compressor& c = s.compressors[0];
    const int e = endSegment(c, DeflateOut{s.file, &s.chunk, nullptr});
    if (e == 0) addAdler(s, c.adler, c.filteredBytes);
    return e;
  }
  return ++s.batchCount == s.batchSlots ? runBatch(s) : 0;
}

}  // namespace output::png
