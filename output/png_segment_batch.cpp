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

void CompressMisses::operator()(int part) const {
  for (int k; (k = s->nextMiss.fetch_add(1)) < s->flightMissCount;)
    compressPending(s->compressors[part], s->level, s->pixelBytes, s->flight[s->flightMisses[k]]);
}

// Segments equal to a cached one or to an earlier one take its bytes; the others are
// compressed on the team, while this thread goes on gathering the next batch.
int runBatch(State& s) {
  const int e = retireFlight(s);
  if (e != 0) return e;
  static_assert(2 * kMaxThreads <= 64, "a batch holds at most two segments per thread");
  s.batch.swap(s.flight);
  s.flightCount = s.batchCount;
  s.batchCount = 0;
  s.flightMissCount = 0;
  for (int i = 0; i < s.flightCount; ++i)
    if (s.flight[i].compressedHere()) s.flightMisses[s.flightMissCount++] = i;
  // The helpers start with the first batch that has work for them, so a small picture costs no
  // thread. They are as many as the threads asked for, since this thread gathers meanwhile;
  // fewer than asked for (none with one thread) leave their parts to this thread.
  if (s.flightMissCount > 1 && s.threads > 1 && s.team.size() == 1) s.team.start(s.threads);
  s.nextMiss.store(0);
  s.flying = true;
  s.team.launch(std::min(s.threads, s.flightMissCount), s.compressMisses);
  return 0;
}

int retireFlight(State& s) {
  if (!s.flying) return 0;
  s.team.join();
  s.flying = false;
  const int count = s.flightCount;
  s.flightCount = 0;
  for (int i = 0; i < count; ++i) {
    const PendingSegment& p = s.flight[i];
    if (p.error != 0) return p.error;
    const Bytes* bytes = &p.deflated;
    std::uint32_t adler = p.adler;
    std::uint64_t filteredBytes = p.filteredBytes;
    if (!p.compressedHere()) ++s.reused;
    if (p.cached != nullptr) {
      bytes = &p.cached->deflated;
      adler = p.cached->adler;
      filteredBytes = p.cached->filteredBytes;
    } else if (p.sameAs >= 0) {
      const PendingSegment& q = s.flight[p.sameAs];
      bytes = &q.deflated;
      adler = q.adler;
      filteredBytes = q.filteredBytes;
    }
    const int e = emit(s, bytes->data(), bytes->size());
    if (e != 0) return e;
    addAdler(s, adler, filteredBytes);
  }
  // Segments gathered since, equal to one of these or to a cached one, take a copy of its bytes
  // now: keeping these for reuse moves their bytes into the cache, in place of older entries.
  for (int i = 0; i < s.batchCount; ++i) {
    PendingSegment& p = s.batch[i];
    if (p.sameAsFlight < 0 && p.cached == nullptr) continue;
    const Bytes& bytes = p.cached != nullptr ? p.cached->deflated : s.flight[p.sameAsFlight].deflated;
    p.adler = p.cached != nullptr ? p.cached->adler : s.flight[p.sameAsFlight].adler;
    p.filteredBytes = p.cached != nullptr ? p.cached->filteredBytes : s.flight[p.sameAsFlight].filteredBytes;
    p.deflated.clear();
    if (!p.deflated.append(bytes.data(), bytes.size())) return ENOMEM;
    p.cached = nullptr;
    p.sameAsFlight = -1;
    p.copied = true;
  }
  // Only now: the entries that this batch reused had to stay until they were written.
  for (int k = 0; k < s.flightMissCount; ++k) keep(s, s.flight[s.flightMisses[k]]);
  for (int i = 0; i < count; ++i) s.flight[i].pixels.clear();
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
    p.sameAsFlight = -1;
    p.copied = false;
    p.error = 0;
    p.hash = hashBytes(row, n);
    s.candidateCount = 0;
    auto consider = [&](Candidate c) {
      if (s.candidateCount < kMaxCandidates && matchesNext(c, 0, row, n)) s.candidates[s.candidateCount++] = c;
    };
    for (int i = 0; i < s.cacheSlots; ++i)
      if (s.cache[i].used && s.cache[i].hash == p.hash) consider({nullptr, &s.cache[i], s.cache[i].rows.data(), -1, -1});
    // Those in flight only have their pixels read, while the team compresses them.
    for (int j = 0; s.flying && j < s.flightCount; ++j) {
      const PendingSegment& q = s.flight[j];
      if (q.compressedHere() && q.hash == p.hash) consider({&q.pixels, nullptr, nullptr, -1, j});
    }
    for (int j = 0; j < s.batchCount; ++j) {
      const PendingSegment& q = s.batch[j];
      if (q.compressedHere() && q.hash == p.hash) consider({&q.pixels, nullptr, nullptr, j, -1});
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
      p.sameAsFlight = equal->flight;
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
