#include "output/png_encoder.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "output/png_filters.h"
#include "output/repeating_rows.h"
#include "output/safe_file.h"
#include "platform/allocation.h"
#include "platform/bitmap.h"

namespace output {

namespace {

// A segment aims at this many bytes of filtered rows: large enough that resetting the
// compressor's dictionary between segments costs almost nothing (its window is 32 KiB), small
// enough that the segments of a repeating pattern line up with its repeats.
constexpr std::size_t kSegmentTargetBytes = 1024 * 1024;
constexpr int kMaxSegmentRows = 1 << 16;
constexpr std::size_t kChunkDataBytes = 1 << 20;  // image data per IDAT chunk
constexpr std::size_t kDeflateOutBytes = 256 * 1024;
constexpr int kMaxCachedSegments = 4096;
constexpr int kMaxThreads = 16;

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// A final, empty block with fixed codes: ends the deflate data after the last flushed segment.
constexpr std::uint8_t kFinalBlock[2] = {0x03, 0x00};

void put32(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 24);
  at[1] = static_cast<std::uint8_t>(value >> 16);
  at[2] = static_cast<std::uint8_t>(value >> 8);
  at[3] = static_cast<std::uint8_t>(value);
}

// A growable byte buffer whose allocation reports failure instead of throwing.
class Bytes {
 public:
  Bytes() = default;
  ~Bytes() { std::free(data_); }
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;

  std::uint8_t* data() noexcept { return data_; }
  const std::uint8_t* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }

  bool reserve(std::size_t n) noexcept {
    if (n <= capacity_) return true;
    void* grown = platform::reallocateBlock(data_, n);
    if (grown == nullptr) return false;
    data_ = static_cast<std::uint8_t*>(grown);
    capacity_ = n;
    return true;
  }
  bool resize(std::size_t n) noexcept {
    if (!reserve(n)) return false;
    size_ = n;
    return true;
  }
  bool append(const void* bytes, std::size_t n) noexcept {
    if (n == 0) return true;
    if (size_ + n > capacity_ && !reserve(std::max(size_ + n, 2 * capacity_))) return false;
    std::memcpy(data_ + size_, bytes, n);
    size_ += n;
    return true;
  }
  void clear() noexcept { size_ = 0; }
  void release() noexcept {
    std::free(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
  }
  void swap(Bytes& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

std::uint64_t rotl(std::uint64_t v, int r) { return (v << r) | (v >> (64 - r)); }

// Picks the segments whose first row may equal a new segment's; equality itself is always
// checked byte for byte.
std::uint64_t hashBytes(const std::uint8_t* p, std::size_t n) {
  constexpr std::uint64_t k = 0x9E3779B97F4A7C15ull;
  std::uint64_t h[4] = {n, ~std::uint64_t{n}, k, 0x243F6A8885A308D3ull};
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    std::uint64_t w[4];
    std::memcpy(w, p + i, 32);
    for (int lane = 0; lane < 4; ++lane) h[lane] = rotl(h[lane] ^ w[lane], 29) * k;
  }
  for (; i < n; i += 8) {
    std::uint64_t w = 0;
    std::memcpy(&w, p + i, std::min<std::size_t>(8, n - i));
    h[0] = rotl(h[0] ^ w, 29) * k;
  }
  std::uint64_t v = h[0] ^ rotl(h[1], 17) ^ rotl(h[2], 31) ^ rotl(h[3], 47);
  v ^= v >> 32;
  v *= k;
  return v ^ (v >> 29);
}

// A segment kept so that an equal one later in the picture reuses its compressed bytes.
struct CachedSegment {
  std::uint64_t hash = 0;  // of its first row
  Bytes rows;      // the segment's rows as the bands held them, each kept (repeating_rows.h)
  std::size_t rowCount = 0;
  Bytes deflated;  // its compressed bytes, ending on a full flush
  std::uint32_t adler = 1;  // Adler-32 of its filtered bytes
  std::uint64_t filteredBytes = 0;
  bool used = false;
};

// A segment waiting in the current batch: to be compressed, or found equal to an earlier one.
struct PendingSegment {
  std::uint64_t hash = 0;  // of its first row
  Bytes pixels;            // its rows when it is to be compressed
  Bytes kept;              // the same rows kept, once compressed, for the cache
  Bytes deflated;
  std::uint32_t adler = 1;
  std::uint64_t filteredBytes = 0;
  const CachedSegment* cached = nullptr;  // an equal segment in the cache
  int sameAs = -1;                         // an equal segment earlier in the batch
  int error = 0;
};

// What one thread needs to filter and compress segments.
struct Compressor {
  z_stream z{};
  bool ready = false;
  Bytes previous;  // the row above, red-green-blue
  Bytes current;
  Bytes filtered;  // one row with its filter byte
  Bytes out;       // compressor output
  Bytes periods;   // of a segment's rows, and the scratch that finds them
  Bytes periodScratch;
  std::uint32_t adler = 1;  // of the segment's filtered bytes so far
  std::uint64_t filteredBytes = 0;

  Compressor() = default;
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
  ~Compressor() {
    if (ready) deflateEnd(&z);
  }

  // The compressor itself. 0 or an errno value, as every step below.
  int prepare(int level) {
    if (ready) return 0;
    if (!out.resize(kDeflateOutBytes)) return ENOMEM;
    // Raw deflate: the zlib header and the Adler-32 trailer go around all segments.
    const int r = deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    if (r != Z_OK) return r == Z_MEM_ERROR ? ENOMEM : EIO;
    ready = true;
    return 0;
  }
  // And the rows that filtering whole rows needs; rows handed over in pieces need none.
  int prepare(int level, std::size_t pixelBytes) {
    const int e = prepare(level);
    if (e != 0) return e;
    if (filtered.size() == pixelBytes + 1) return 0;
    return previous.resize(pixelBytes) && current.resize(pixelBytes) && filtered.resize(pixelBytes + 1) ? 0 : ENOMEM;
  }
};

// An earlier segment that the one being gathered has equalled so far, row for row.
struct Candidate {
  const Bytes* pixels = nullptr;           // its rows, when it is earlier in the batch
  const CachedSegment* cached = nullptr;   // when it is in the cache
  const std::uint8_t* next = nullptr;      // there, the kept row that the next row is compared with
  int pending = -1;                        // when it is earlier in the batch
};

constexpr int kMaxCandidates = 64;

}  // namespace

struct PngEncoderState {
  SafeFile* file = nullptr;
  int width = 0;
  int height = 0;
  int level = 6;
  std::size_t pixelBytes = 0;  // 3 * width: one row without its filter byte
  int segmentRows = 1;
  int nextRow = 0;  // the next picture row expected
  int rowsInSegment = 0;
  bool caching = false;
  std::uint64_t reused = 0;
  std::uint32_t adler = 1;  // of every filtered byte written so far
  bool rowAboveKept = false;  // the streaming compressor holds the row above (not a row of pieces)
  int pieceEnd = 0;           // where the next piece of the current row begins; 0 between rows
  std::uint8_t pieceLeft[3] = {0, 0, 0};  // the pixel left of it, red-green-blue
  Bytes pieceBytes;           // a piece's part, converted and filtered

  Bytes chunk;  // the IDAT chunk being gathered: length and type, then its data
  std::unique_ptr<Compressor[]> compressors;  // one per thread; the first one streams when not caching
  int threads = 1;

  std::unique_ptr<PendingSegment[]> batch;
  int batchSlots = 0;
  int batchCount = 0;
  // While a segment is gathered, the earlier ones it equals so far; with none, its rows are kept.
  Candidate candidates[kMaxCandidates];
  int candidateCount = 0;

  std::unique_ptr<CachedSegment[]> cache;
  int cacheSlots = 0;
  int nextSlot = 0;  // the oldest entry, replaced first
  std::size_t budget = 0;
  std::size_t cachedBytes = 0;
};

namespace {

using State = PngEncoderState;

bool writeChunk(SafeFile& file, const char type[4], const std::uint8_t* data, std::uint32_t n) {
  std::uint8_t head[8];
  put32(head, n);
  std::memcpy(head + 4, type, 4);
  uLong crc = crc32(0L, head + 4, 4);
  if (n > 0) crc = crc32(crc, data, n);
  std::uint8_t tail[4];
  put32(tail, static_cast<std::uint32_t>(crc));
  return file.append(head, 8) && (n == 0 || file.append(data, n)) && file.append(tail, 4);
}

// Writes the gathered image data as one IDAT chunk.
int flushChunk(State& s) {
  const std::size_t n = s.chunk.size() - 8;
  if (n == 0) return 0;
  std::uint8_t* head = s.chunk.data();
  put32(head, static_cast<std::uint32_t>(n));
  std::memcpy(head + 4, "IDAT", 4);
  std::uint8_t tail[4];
  put32(tail, static_cast<std::uint32_t>(crc32(0L, head + 4, static_cast<uInt>(n + 4))));
  if (!s.file->append(head, n + 8) || !s.file->append(tail, 4)) return s.file->error();
  s.chunk.resize(8);
  return 0;
}

// Sends compressed bytes to the file.
int emit(State& s, const std::uint8_t* bytes, std::size_t n) {
  while (n > 0) {
    const std::size_t part = std::min(8 + kChunkDataBytes - s.chunk.size(), n);
    s.chunk.append(bytes, part);  // cannot fail: the chunk's whole size was reserved at the start
    bytes += part;
    n -= part;
    if (s.chunk.size() == 8 + kChunkDataBytes) {
      const int e = flushChunk(s);
      if (e != 0) return e;
    }
  }
  return 0;
}

// Where a compressor's output goes: straight to the file, or into a segment's own buffer.
struct Sink {
  State* direct = nullptr;
  Bytes* collect = nullptr;
  int put(const std::uint8_t* bytes, std::size_t n) const {
    if (direct != nullptr) return emit(*direct, bytes, n);
    return collect->append(bytes, n) ? 0 : ENOMEM;
  }
};

// Runs the compressor over what it was given and passes its output on.
int drain(Compressor& c, int flush, const Sink& sink) {
  for (;;) {
    c.z.next_out = c.out.data();
    c.z.avail_out = static_cast<uInt>(kDeflateOutBytes);
    const int r = deflate(&c.z, flush);
    if (r != Z_OK && r != Z_BUF_ERROR) return r == Z_MEM_ERROR ? ENOMEM : EIO;
    const std::size_t produced = kDeflateOutBytes - c.z.avail_out;
    if (produced > 0) {
      const int e = sink.put(c.out.data(), produced);
      if (e != 0) return e;
    }
    // Output space left over means that the compressor has nothing more to give for now.
    if (c.z.avail_out != 0) return 0;
  }
}

int startSegment(Compressor& c) {
  if (deflateReset(&c.z) != Z_OK) return EIO;
  c.adler = 1;
  c.filteredBytes = 0;
  return 0;
}

// Compresses filtered bytes and counts them into the segment's Adler-32.
int feed(Compressor& c, const std::uint8_t* bytes, std::size_t n, const Sink& sink) {
  // A row may be longer than one call of zlib takes.
  for (std::size_t at = 0; at < n;) {
    const std::size_t part = std::min<std::size_t>(n - at, std::size_t{1} << 30);
    c.adler = static_cast<std::uint32_t>(adler32(c.adler, bytes + at, static_cast<uInt>(part)));
    c.z.next_in = const_cast<std::uint8_t*>(bytes + at);  // zlib does not write through it
    c.z.avail_in = static_cast<uInt>(part);
    const int e = drain(c, Z_NO_FLUSH, sink);
    if (e != 0) return e;
    at += part;
  }
  c.filteredBytes += n;
  return 0;
}

// Filters and compresses one row given as blue-green-red.
int encodeRow(Compressor& c, const std::uint8_t* bgr, std::size_t pixelBytes, bool firstOfSegment,
              const Sink& sink) {
  std::uint8_t* rgb = c.current.data();
  for (std::size_t i = 0; i < pixelBytes; i += 3) {
    rgb[i] = bgr[i + 2];
    rgb[i + 1] = bgr[i + 1];
    rgb[i + 2] = bgr[i];
  }
  // A segment's bytes may be reused below some other row, so its first row must not depend on
  // the row above.
  const std::uint8_t* up = firstOfSegment ? nullptr : c.previous.data();
  const PngFilter filter = choosePngFilter(rgb, up, pixelBytes);
  std::uint8_t* row = c.filtered.data();
  row[0] = filter;
  applyPngFilter(filter, rgb, up, pixelBytes, row + 1);
  const int e = feed(c, row, pixelBytes + 1, sink);
  if (e == 0) c.previous.swap(c.current);
  return e;
}

// Ends the segment on a full flush: byte-aligned, and nothing after it refers back into it.
int endSegment(Compressor& c, const Sink& sink) {
  c.z.next_in = nullptr;
  c.z.avail_in = 0;
  return drain(c, Z_FULL_FLUSH, sink);
}

void addAdler(State& s, std::uint32_t adler, std::uint64_t bytes) {
  s.adler = static_cast<std::uint32_t>(adler32_combine64(s.adler, adler, static_cast<z_off64_t>(bytes)));
}

// The segment's rows kept, for the cache: a row that repeats across takes the bytes of one repeat.
int keepRows(Compressor& c, std::size_t pixelBytes, PendingSegment& p) {
  const std::size_t rows = p.pixels.size() / pixelBytes;
  if (pixelBytes > UINT32_MAX) return ENOMEM;  // no period could be written; such rows are not kept
  if (!c.periods.resize(rows * sizeof(std::size_t)) || !c.periodScratch.resize(pixelBytes * sizeof(std::uint32_t)))
    return ENOMEM;
  auto* periods = reinterpret_cast<std::size_t*>(c.periods.data());
  auto* scratch = reinterpret_cast<std::uint32_t*>(c.periodScratch.data());
  std::size_t total = 0;
  std::size_t guess = 0;  // the rows of a pattern share their period
  // A row that repeats less often than four times across is kept whole: looking further for
  // its period would cost more than it saves.
  const std::size_t limit = pixelBytes / 4;
  for (std::size_t r = 0; r < rows; ++r) {
    guess = periods[r] = rowPeriod(p.pixels.data() + r * pixelBytes, pixelBytes, guess, limit, scratch);
    total += keptRowBytes(periods[r]);
  }
  if (!p.kept.resize(total)) return ENOMEM;
  std::uint8_t* at = p.kept.data();
  for (std::size_t r = 0; r < rows; ++r) {
    keepRow(p.pixels.data() + r * pixelBytes, periods[r], at);
    at += keptRowBytes(periods[r]);
  }
  return 0;
}

// Compresses one whole batched segment into its own buffer.
void compressPending(Compressor& c, int level, std::size_t pixelBytes, PendingSegment& p) {
  p.error = c.prepare(level, pixelBytes);
  if (p.error != 0) return;
  p.deflated.clear();
  const Sink sink{nullptr, &p.deflated};
  const std::size_t rows = p.pixels.size() / pixelBytes;
  p.error = startSegment(c);
  for (std::size_t r = 0; r < rows && p.error == 0; ++r)
    p.error = encodeRow(c, p.pixels.data() + r * pixelBytes, pixelBytes, r == 0, sink);
  if (p.error == 0) p.error = endSegment(c, sink);
  p.adler = c.adler;
  p.filteredBytes = c.filteredBytes;
  // Without memory for the kept rows the segment is written all the same, only not kept.
  if (p.error == 0 && keepRows(c, pixelBytes, p) != 0) p.kept.release();
}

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

// Writes the batched segments in order. Those equal to a cached segment or to an earlier one in
// the batch take its bytes; the others are compressed, side by side when there are threads.
int runBatch(State& s) {
  const int count = s.batchCount;
  s.batchCount = 0;
  static_assert(2 * kMaxThreads <= 64, "a batch holds at most two segments per thread");
  int misses[64];
  int missCount = 0;
  for (int i = 0; i < count; ++i)
    if (s.batch[i].cached == nullptr && s.batch[i].sameAs < 0) misses[missCount++] = i;

  std::atomic<int> next{0};
  auto work = [&s, &next, &misses, missCount](int worker) {
    for (int k; (k = next.fetch_add(1)) < missCount;)
      compressPending(s.compressors[worker], s.level, s.pixelBytes, s.batch[misses[k]]);
  };
  std::thread helpers[kMaxThreads];
  int started = 0;
  for (int t = 1; t < std::min(s.threads, missCount); ++t) {
    // A thread that cannot be had leaves its share to the others.
    try {
      helpers[t] = std::thread(work, t);
      ++started;
    } catch (...) {
      break;
    }
  }
  work(0);
  for (int t = 1; t <= started; ++t) helpers[t].join();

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

std::size_t rowsOf(const Candidate& c, std::size_t pixelBytes) {
  return c.cached != nullptr ? c.cached->rowCount : c.pixels->size() / pixelBytes;
}

// Compares `row` with the candidate's next row and, when they are equal, moves it on to the row after.
bool matchesNext(Candidate& c, std::size_t r, const std::uint8_t* row, std::size_t n) {
  if (rowsOf(c, n) <= r) return false;
  if (c.cached == nullptr) return std::memcmp(c.pixels->data() + r * n, row, n) == 0;
  if (!equalsKeptRow(c.next, row, n)) return false;
  c.next += keptRowSize(c.next);
  return true;
}

// Appends the candidate's first `rows` rows, as pixels.
bool appendRowsOf(const Candidate& c, std::size_t rows, std::size_t n, Bytes& out) {
  if (c.cached == nullptr) return out.append(c.pixels->data(), rows * n);
  const std::size_t start = out.size();
  if (!out.resize(start + rows * n)) return false;
  const std::uint8_t* kept = c.cached->rows.data();
  for (std::size_t r = 0; r < rows; ++r, kept += keptRowSize(kept)) expandKeptRow(kept, n, out.data() + start + r * n);
  return true;
}

// Takes one row of the segment being gathered into the batch. Rows are compared with the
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

// Ends the segment being gathered: into the batch when caching, else straight out.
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
    const int e = endSegment(c, Sink{&s, nullptr});
    if (e == 0) addAdler(s, c.adler, c.filteredBytes);
    return e;
  }
  return ++s.batchCount == s.batchSlots ? runBatch(s) : 0;
}

int segmentRowsFor(std::size_t rowBytes, int requested) {
  if (requested > 0) return requested;
  int rows = 1;
  while (rows < kMaxSegmentRows && static_cast<std::size_t>(rows) * rowBytes < kSegmentTargetBytes) rows *= 2;
  return rows;
}

}  // namespace

PngEncoder::PngEncoder() noexcept = default;
PngEncoder::PngEncoder(const PngEncoderTuning& tuning) noexcept : tuning_(tuning) {}
PngEncoder::~PngEncoder() = default;

std::uint64_t PngEncoder::reusedSegments() const noexcept { return state_ ? state_->reused : reused_; }

bool PngEncoder::fail(int error) noexcept {
  if (error_ == 0) error_ = error != 0 ? error : EIO;
  state_.reset();  // frees the memory at once; every later call fails
  return false;
}

bool PngEncoder::begin(SafeFile& file, int width, int height) {
  if (error_ != 0) return false;
  if (state_ || width < 1 || height < 1 || tuning_.level < 0 || tuning_.level > 9 || tuning_.threads < 0)
    return fail(EINVAL);
  if (!file.ok()) return fail(file.error());
  state_.reset(new (std::nothrow) State);
  if (!state_) return fail(ENOMEM);
  State& s = *state_;
  s.file = &file;
  s.width = width;
  s.height = height;
  s.level = tuning_.level;
  s.pixelBytes = 3 * static_cast<std::size_t>(width);
  s.segmentRows = segmentRowsFor(s.pixelBytes + 1, tuning_.segmentRows);
  const std::size_t segmentPixels = s.pixelBytes * static_cast<std::size_t>(s.segmentRows);
  s.budget = tuning_.cacheBytes;
  // Segments too large to keep a few of are compressed as they come, on this thread.
  s.caching = s.budget > 0 && segmentPixels <= s.budget / 4;
  if (s.caching) {
    const unsigned hardware = std::thread::hardware_concurrency();
    s.threads = tuning_.threads > 0 ? tuning_.threads : static_cast<int>(hardware == 0 ? 1 : hardware);
    s.threads = std::min(s.threads, kMaxThreads);
    // Kept rows of a pattern take a small part of their pixels, so the budget rather than the
    // slots limits what is kept; there is no use for more slots than the picture has segments.
    s.cacheSlots = std::min(kMaxCachedSegments, (height - 1) / s.segmentRows + 1);
    // Two segments per thread keep the threads busy; the batch's pixels stay within the budget.
    s.batchSlots = static_cast<int>(std::clamp<std::size_t>(s.budget / 2 / segmentPixels, 1,
                                                            static_cast<std::size_t>(2 * s.threads)));
    s.cache.reset(new (std::nothrow) CachedSegment[static_cast<std::size_t>(s.cacheSlots)]);
    s.batch.reset(new (std::nothrow) PendingSegment[static_cast<std::size_t>(s.batchSlots)]);
    if (!s.cache || !s.batch) return fail(ENOMEM);
  }
  s.compressors.reset(new (std::nothrow) Compressor[static_cast<std::size_t>(s.threads)]);
  if (!s.compressors || !s.chunk.reserve(8 + kChunkDataBytes)) return fail(ENOMEM);
  // Allocated here so that a shortage shows before any row; helpers prepare their own, and the
  // rows for filtering come with the first whole row.
  const int e = s.compressors[0].prepare(s.level);
  if (e != 0) return fail(e);

  std::uint8_t header[13];
  put32(header, static_cast<std::uint32_t>(width));
  put32(header + 4, static_cast<std::uint32_t>(height));
  header[8] = 8;   // bit depth
  header[9] = 2;   // colour type: RGB
  header[10] = 0;  // compression: deflate
  header[11] = 0;  // filter method: the five adaptive filters
  header[12] = 0;  // interlace: none
  // No pHYs chunk: the .bmp's 300 pixels per metre (7.6 per inch) is a fixed header value, not a
  // resolution anyone chose, and PNG lets a file say nothing; with it, programs that honour the
  // chunk would lay the image out metres wide.
  if (!file.append(kSignature, sizeof kSignature) || !writeChunk(file, "IHDR", header, sizeof header))
    return fail(file.error());

  // The zlib header: deflate with a 32 KiB window, and the level's class as zlib would note it.
  const unsigned levelClass = s.level < 2 ? 0 : s.level < 6 ? 1 : s.level == 6 ? 2 : 3;
  const unsigned cmf = 0x78;
  unsigned flg = levelClass << 6;
  flg += 31 - (cmf * 256 + flg) % 31;
  const std::uint8_t zlibHeader[2] = {static_cast<std::uint8_t>(cmf), static_cast<std::uint8_t>(flg)};
  s.chunk.resize(8);
  s.chunk.append(zlibHeader, 2);
  return true;
}

bool PngEncoder::take(const imaging::Band& band) {
  if (error_ != 0) return false;
  if (!state_) return fail(EINVAL);
  State& s = *state_;
  if (band.width != s.width || band.imageHeight != s.height || band.top != s.nextRow || band.rows < 1 ||
      band.rows > s.height - band.top || band.stride < s.pixelBytes || band.bits == nullptr || s.pieceEnd != 0)
    return fail(EINVAL);
  if (!s.caching) {
    const int e = s.compressors[0].prepare(s.level, s.pixelBytes);
    if (e != 0) return fail(e);
  }
  for (int y = band.top; y < band.top + band.rows; ++y) {
    const std::uint8_t* row = band.row(y);
    int e = 0;
    if (s.caching) {
      e = gatherRow(s, row);
    } else {
      Compressor& c = s.compressors[0];
      const Sink sink{&s, nullptr};
      if (s.rowsInSegment == 0) e = startSegment(c);
      if (e == 0) e = encodeRow(c, row, s.pixelBytes, s.rowsInSegment == 0 || !s.rowAboveKept, sink);
      s.rowAboveKept = true;
    }
    if (e == 0 && ++s.rowsInSegment == s.segmentRows) e = closeSegment(s);
    if (e != 0) return fail(e);
  }
  s.nextRow += band.rows;
  return true;
}

bool PngEncoder::takeRowPiece(int y, int left, int columns, const std::uint8_t* bgr) {
  if (error_ != 0) return false;
  if (!state_) return fail(EINVAL);
  State& s = *state_;
  if (y != s.nextRow || y >= s.height || left != s.pieceEnd || columns < 1 || columns > s.width - left ||
      bgr == nullptr)
    return fail(EINVAL);
  int e = 0;
  if (s.caching) {
    // Rows in pieces are streamed: what whole rows gathered so far is written out first.
    if (s.rowsInSegment > 0) e = closeSegment(s);
    if (e == 0 && s.batchCount > 0) e = runBatch(s);
    s.caching = false;
    if (e != 0) return fail(e);
  }
  Compressor& c = s.compressors[0];
  const Sink sink{&s, nullptr};
  if (left == 0) {
    // Sub is the one filter that needs neither the row above nor the whole row in advance.
    const std::uint8_t filter = kPngSub;
    if (s.rowsInSegment == 0) e = startSegment(c);
    if (e == 0) e = feed(c, &filter, 1, sink);
    std::memset(s.pieceLeft, 0, sizeof s.pieceLeft);
  }
  constexpr std::size_t kPart = 64 * 1024 * 3;
  if (e == 0 && !s.pieceBytes.resize(kPart)) e = ENOMEM;
  const std::size_t n = 3 * static_cast<std::size_t>(columns);
  for (std::size_t at = 0; at < n && e == 0; at += kPart) {
    const std::size_t part = std::min(kPart, n - at);
    std::uint8_t* out = s.pieceBytes.data();
    for (std::size_t i = 0; i < part; i += 3) {
      const std::uint8_t* p = bgr + at + i;
      const std::uint8_t rgb[3] = {p[2], p[1], p[0]};
      for (int k = 0; k < 3; ++k) {
        out[i + k] = static_cast<std::uint8_t>(rgb[k] - s.pieceLeft[k]);
        s.pieceLeft[k] = rgb[k];
      }
    }
    e = feed(c, out, part, sink);
  }
  if (e != 0) return fail(e);
  s.pieceEnd = left + columns;
  if (s.pieceEnd < s.width) return true;
  s.pieceEnd = 0;
  s.rowAboveKept = false;
  ++s.nextRow;
  if (++s.rowsInSegment == s.segmentRows) e = closeSegment(s);
  return e == 0 ? true : fail(e);
}

bool PngEncoder::finish() {
  if (error_ != 0) return false;
  if (!state_ || state_->nextRow != state_->height) return fail(EINVAL);
  State& s = *state_;
  int e = 0;
  if (s.rowsInSegment > 0) e = closeSegment(s);
  if (e == 0 && s.batchCount > 0) e = runBatch(s);
  std::uint8_t trailer[4];
  put32(trailer, s.adler);
  if (e == 0) e = emit(s, kFinalBlock, sizeof kFinalBlock);
  if (e == 0) e = emit(s, trailer, sizeof trailer);
  if (e == 0) e = flushChunk(s);
  if (e == 0 && !writeChunk(*s.file, "IEND", nullptr, 0)) e = s.file->error();
  if (e != 0) return fail(e);
  reused_ = s.reused;
  state_.reset();
  return true;
}

bool encodePngBitmap(SafeFile& file, const platform::Bitmap& bitmap, int& error) {
  PngEncoder encoder;
  imaging::Band band;
  band.width = bitmap.width();
  band.imageHeight = bitmap.height();
  band.top = 0;
  band.rows = bitmap.height();
  band.stride = bitmap.stride();
  band.bits = bitmap.bits();
  const bool ok = encoder.begin(file, bitmap.width(), bitmap.height()) && encoder.take(band) && encoder.finish();
  error = encoder.error();
  return ok;
}

}  // namespace output
