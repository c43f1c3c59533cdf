#include "output/png_encoder.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "output/safe_file.h"
#include "platform/bitmap.h"

namespace {

// A segment aims at this many bytes of filtered rows: large enough that resetting the
// compressor's dictionary between segments costs almost nothing (its window is 32 KiB), small
// enough that the segments of a repeating pattern line up with its repeats.
constexpr std::size_t kSegmentTargetBytes = 1024 * 1024;
constexpr int kMaxSegmentRows = 1 << 16;
constexpr std::size_t kChunkDataBytes = 1 << 20;  // image data per IDAT chunk
constexpr std::size_t kDeflateOutBytes = 256 * 1024;
constexpr int kMaxCachedSegments = 4096;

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
    void* grown = std::realloc(data_, n);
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

// Picks likely-equal segments; equality itself is always checked byte for byte.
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

// Bytes counted as signed values, as a measure of how well a filtered row will compress.
inline unsigned signedMagnitude(std::uint8_t v) { return v < 128 ? v : 256u - v; }

inline std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  if (pb <= pc) return static_cast<std::uint8_t>(b);
  return static_cast<std::uint8_t>(c);
}

// The PNG filters on 3-byte pixels; `up` is null where the row above may not be used.
enum Filter : std::uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

void applyFilter(Filter filter, const std::uint8_t* row, const std::uint8_t* up, std::size_t n,
                 std::uint8_t* out) {
  switch (filter) {
    case kNone:
      std::memcpy(out, row, n);
      return;
    case kSub:
      for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(row[i] - (i >= 3 ? row[i - 3] : 0));
      return;
    case kUp:
      for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(row[i] - up[i]);
      return;
    case kAverage:
      for (std::size_t i = 0; i < n; ++i) {
        const int left = i >= 3 ? row[i - 3] : 0;
        out[i] = static_cast<std::uint8_t>(row[i] - ((left + up[i]) >> 1));
      }
      return;
    case kPaeth:
      for (std::size_t i = 0; i < 3 && i < n; ++i) out[i] = static_cast<std::uint8_t>(row[i] - up[i]);
      for (std::size_t i = 3; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(row[i] - paeth(row[i - 3], up[i], up[i - 3]));
      return;
  }
}

std::uint64_t filterCost(Filter filter, const std::uint8_t* row, const std::uint8_t* up, std::size_t n) {
  std::uint64_t sum = 0;
  switch (filter) {
    case kNone:
      for (std::size_t i = 0; i < n; ++i) sum += signedMagnitude(row[i]);
      break;
    case kSub:
      for (std::size_t i = 0; i < n; ++i)
        sum += signedMagnitude(static_cast<std::uint8_t>(row[i] - (i >= 3 ? row[i - 3] : 0)));
      break;
    case kUp:
      for (std::size_t i = 0; i < n; ++i) sum += signedMagnitude(static_cast<std::uint8_t>(row[i] - up[i]));
      break;
    case kAverage:
      for (std::size_t i = 0; i < n; ++i) {
        const int left = i >= 3 ? row[i - 3] : 0;
        sum += signedMagnitude(static_cast<std::uint8_t>(row[i] - ((left + up[i]) >> 1)));
      }
      break;
    case kPaeth:
      for (std::size_t i = 0; i < 3 && i < n; ++i) sum += signedMagnitude(static_cast<std::uint8_t>(row[i] - up[i]));
      for (std::size_t i = 3; i < n; ++i)
        sum += signedMagnitude(static_cast<std::uint8_t>(row[i] - paeth(row[i - 3], up[i], up[i - 3])));
      break;
  }
  return sum;
}

// The filter with the smallest signed sum; only None and Sub when the row above is off limits.
Filter chooseFilter(const std::uint8_t* row, const std::uint8_t* up, std::size_t n) {
  const int last = up == nullptr ? kSub : kPaeth;
  Filter best = kNone;
  std::uint64_t bestCost = filterCost(kNone, row, up, n);
  for (int f = kSub; f <= last && bestCost > 0; ++f) {
    const std::uint64_t cost = filterCost(static_cast<Filter>(f), row, up, n);
    if (cost < bestCost) {
      best = static_cast<Filter>(f);
      bestCost = cost;
    }
  }
  return best;
}

// A segment kept so that an equal one later in the picture reuses its compressed bytes.
struct CachedSegment {
  std::uint64_t hash = 0;
  Bytes pixels;    // the segment's rows as the bands held them, without row padding
  Bytes deflated;  // its compressed bytes, ending on a full flush
  std::uint32_t adler = 1;           // Adler-32 of its filtered bytes
  std::uint64_t filteredBytes = 0;
  bool used = false;
};

}  // namespace

struct PngEncoderState {
  SafeFile* file = nullptr;
  int width = 0;
  int height = 0;
  std::size_t pixelBytes = 0;  // 3 * width: one row without its filter byte
  int segmentRows = 1;
  int nextRow = 0;             // the next picture row expected
  int rowsInSegment = 0;
  bool caching = false;
  std::size_t budget = 0;      // bytes the cache may hold
  std::uint64_t reused = 0;

  z_stream z{};
  bool zReady = false;
  std::uint32_t adler = 1;  // of every filtered byte so far
  std::uint32_t segmentAdler = 1;
  std::uint64_t segmentBytes = 0;

  Bytes segment;   // rows of the current segment, while caching
  Bytes previous;  // the row above, red-green-blue
  Bytes current;
  Bytes filtered;  // one row with its filter byte
  Bytes out;       // compressor output
  Bytes chunk;     // the IDAT chunk being gathered: length and type, then its data

  std::unique_ptr<CachedSegment[]> cache;
  int cacheSlots = 0;
  int nextSlot = 0;  // the oldest entry, replaced first
  std::size_t cachedBytes = 0;
  CachedSegment* storing = nullptr;  // the entry that the current segment's bytes also go to

  PngEncoderState() = default;
  PngEncoderState(const PngEncoderState&) = delete;
  PngEncoderState& operator=(const PngEncoderState&) = delete;
  ~PngEncoderState() {
    if (zReady) deflateEnd(&z);
  }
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

// Writes the gathered image data as one IDAT chunk. 0 or an errno value, as every step below.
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

// Sends compressed bytes to the file, and to the cache entry being built.
int emit(State& s, const std::uint8_t* bytes, std::size_t n) {
  if (s.storing != nullptr && !s.storing->deflated.append(bytes, n)) return ENOMEM;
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

// Runs the compressor over what it was given and passes its output on.
int drain(State& s, int flush) {
  for (;;) {
    s.z.next_out = s.out.data();
    s.z.avail_out = static_cast<uInt>(kDeflateOutBytes);
    const int r = deflate(&s.z, flush);
    if (r != Z_OK && r != Z_BUF_ERROR) return r == Z_MEM_ERROR ? ENOMEM : EIO;
    const std::size_t produced = kDeflateOutBytes - s.z.avail_out;
    if (produced > 0) {
      const int e = emit(s, s.out.data(), produced);
      if (e != 0) return e;
    }
    // Output space left over means the compressor has nothing more to give for now.
    if (s.z.avail_out != 0) return 0;
  }
}

int startSegment(State& s) {
  if (deflateReset(&s.z) != Z_OK) return EIO;
  s.segmentAdler = 1;
  s.segmentBytes = 0;
  return 0;
}

// Filters and compresses one row given as blue-green-red.
int encodeRow(State& s, const std::uint8_t* bgr, bool firstOfSegment) {
  std::uint8_t* rgb = s.current.data();
  for (std::size_t i = 0; i < s.pixelBytes; i += 3) {
    rgb[i] = bgr[i + 2];
    rgb[i + 1] = bgr[i + 1];
    rgb[i + 2] = bgr[i];
  }
  // A segment's bytes may be reused below some other row, so its first row must not depend on
  // the row above.
  const std::uint8_t* up = firstOfSegment ? nullptr : s.previous.data();
  const Filter filter = chooseFilter(rgb, up, s.pixelBytes);
  std::uint8_t* row = s.filtered.data();
  row[0] = filter;
  applyFilter(filter, rgb, up, s.pixelBytes, row + 1);
  const std::size_t n = s.pixelBytes + 1;
  // A row may be longer than one call of zlib takes.
  for (std::size_t at = 0; at < n;) {
    const std::size_t part = std::min<std::size_t>(n - at, std::size_t{1} << 30);
    s.segmentAdler = static_cast<std::uint32_t>(adler32(s.segmentAdler, row + at, static_cast<uInt>(part)));
    s.z.next_in = row + at;
    s.z.avail_in = static_cast<uInt>(part);
    const int e = drain(s, Z_NO_FLUSH);
    if (e != 0) return e;
    at += part;
  }
  s.segmentBytes += n;
  s.previous.swap(s.current);
  return 0;
}

// Ends the segment on a full flush: byte-aligned, and nothing after it refers back into it.
int endSegment(State& s) {
  s.z.next_in = nullptr;
  s.z.avail_in = 0;
  const int e = drain(s, Z_FULL_FLUSH);
  if (e != 0) return e;
  s.adler = static_cast<std::uint32_t>(
      adler32_combine64(s.adler, s.segmentAdler, static_cast<z_off64_t>(s.segmentBytes)));
  return 0;
}

const CachedSegment* findCached(const State& s, std::uint64_t hash, const Bytes& pixels) {
  for (int i = 0; i < s.cacheSlots; ++i) {
    const CachedSegment& c = s.cache[i];
    if (c.used && c.hash == hash && c.pixels.size() == pixels.size() &&
        std::memcmp(c.pixels.data(), pixels.data(), pixels.size()) == 0)
      return &c;
  }
  return nullptr;
}

void forget(State& s, CachedSegment& c) {
  if (c.used) s.cachedBytes -= c.pixels.size() + c.deflated.size();
  c.used = false;
}

// The slot for a new entry of about `bytes`, after the oldest entries made room; null when it
// could never fit.
CachedSegment* makeRoom(State& s, std::size_t bytes) {
  if (bytes > s.budget) return nullptr;
  CachedSegment* slot = &s.cache[s.nextSlot];
  forget(s, *slot);
  for (int i = 1; i < s.cacheSlots && s.cachedBytes + bytes > s.budget; ++i) {
    CachedSegment& older = s.cache[(s.nextSlot + i) % s.cacheSlots];
    forget(s, older);
    older.pixels.release();
    older.deflated.release();
  }
  s.nextSlot = (s.nextSlot + 1) % s.cacheSlots;
  return slot;
}

// The current segment's rows are all in `segment`: reuse an equal segment's bytes, or compress
// them and keep them for the next equal one.
int finishCachedSegment(State& s) {
  const std::uint64_t hash = hashBytes(s.segment.data(), s.segment.size());
  if (const CachedSegment* hit = findCached(s, hash, s.segment)) {
    ++s.reused;
    const int e = emit(s, hit->deflated.data(), hit->deflated.size());
    if (e != 0) return e;
    s.adler = static_cast<std::uint32_t>(
        adler32_combine64(s.adler, hit->adler, static_cast<z_off64_t>(hit->filteredBytes)));
    s.segment.clear();
    return 0;
  }
  CachedSegment* slot = makeRoom(s, s.segment.size() + s.segment.size() / 8);
  if (slot != nullptr) {
    slot->deflated.clear();
    s.storing = slot;
  }
  int e = startSegment(s);
  const int rows = static_cast<int>(s.segment.size() / s.pixelBytes);
  for (int r = 0; r < rows && e == 0; ++r)
    e = encodeRow(s, s.segment.data() + static_cast<std::size_t>(r) * s.pixelBytes, r == 0);
  if (e == 0) e = endSegment(s);
  s.storing = nullptr;
  if (e == 0 && slot != nullptr) {
    slot->hash = hash;
    slot->pixels.swap(s.segment);  // and the slot's old memory holds the next segment
    slot->adler = s.segmentAdler;
    slot->filteredBytes = s.segmentBytes;
    slot->used = true;
    s.cachedBytes += slot->pixels.size() + slot->deflated.size();
  }
  s.segment.clear();
  return e;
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
  if (state_ || width < 1 || height < 1 || tuning_.level < 0 || tuning_.level > 9) return fail(EINVAL);
  if (!file.ok()) return fail(file.error());
  state_.reset(new (std::nothrow) State);
  if (!state_) return fail(ENOMEM);
  State& s = *state_;
  s.file = &file;
  s.width = width;
  s.height = height;
  s.pixelBytes = 3 * static_cast<std::size_t>(width);
  s.segmentRows = segmentRowsFor(s.pixelBytes + 1, tuning_.segmentRows);
  const std::size_t segmentPixels = s.pixelBytes * static_cast<std::size_t>(s.segmentRows);
  s.budget = tuning_.cacheBytes;
  s.caching = s.budget > 0 && segmentPixels <= s.budget / 2;
  if (s.caching) {
    s.cacheSlots = static_cast<int>(std::min<std::size_t>(kMaxCachedSegments, std::max<std::size_t>(1, s.budget / segmentPixels)));
    s.cache.reset(new (std::nothrow) CachedSegment[static_cast<std::size_t>(s.cacheSlots)]);
    if (!s.cache || !s.segment.reserve(segmentPixels)) return fail(ENOMEM);
  }
  if (!s.previous.resize(s.pixelBytes) || !s.current.resize(s.pixelBytes) ||
      !s.filtered.resize(s.pixelBytes + 1) || !s.out.resize(kDeflateOutBytes) ||
      !s.chunk.reserve(8 + kChunkDataBytes))
    return fail(ENOMEM);
  // Raw deflate: the zlib header and the Adler-32 trailer are written here, around the segments.
  const int r = deflateInit2(&s.z, tuning_.level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  if (r != Z_OK) return fail(r == Z_MEM_ERROR ? ENOMEM : EIO);
  s.zReady = true;

  std::uint8_t header[13];
  put32(header, static_cast<std::uint32_t>(width));
  put32(header + 4, static_cast<std::uint32_t>(height));
  header[8] = 8;   // bit depth
  header[9] = 2;   // colour type: RGB
  header[10] = 0;  // compression: deflate
  header[11] = 0;  // filter method: adaptive, five filters
  header[12] = 0;  // interlace: none
  if (!file.append(kSignature, sizeof kSignature) || !writeChunk(file, "IHDR", header, sizeof header))
    return fail(file.error());

  // The zlib header: deflate with a 32 KiB window, the level class as zlib itself would note it.
  const int levelClass = tuning_.level < 2 ? 0 : tuning_.level < 6 ? 1 : tuning_.level == 6 ? 2 : 3;
  const unsigned cmf = 0x78;
  unsigned flg = static_cast<unsigned>(levelClass) << 6;
  flg += 31 - (cmf * 256 + flg) % 31;
  const std::uint8_t zlibHeader[2] = {static_cast<std::uint8_t>(cmf), static_cast<std::uint8_t>(flg)};
  s.chunk.resize(8);
  s.chunk.append(zlibHeader, 2);
  return true;
}

bool PngEncoder::take(const Band& band) {
  if (error_ != 0) return false;
  if (!state_) return fail(EINVAL);
  State& s = *state_;
  if (band.width != s.width || band.imageHeight != s.height || band.top != s.nextRow || band.rows < 1 ||
      band.rows > s.height - band.top || band.stride < s.pixelBytes || band.bits == nullptr)
    return fail(EINVAL);
  for (int y = band.top; y < band.top + band.rows; ++y) {
    const std::uint8_t* row = band.row(y);
    int e = 0;
    if (s.caching) {
      if (!s.segment.append(row, s.pixelBytes)) e = ENOMEM;
    } else {
      if (s.rowsInSegment == 0) e = startSegment(s);
      if (e == 0) e = encodeRow(s, row, s.rowsInSegment == 0);
    }
    ++s.rowsInSegment;
    if (e == 0 && s.rowsInSegment == s.segmentRows) {
      e = s.caching ? finishCachedSegment(s) : endSegment(s);
      s.rowsInSegment = 0;
    }
    if (e != 0) return fail(e);
  }
  s.nextRow += band.rows;
  return true;
}

bool PngEncoder::finish() {
  if (error_ != 0) return false;
  if (!state_ || state_->nextRow != state_->height) return fail(EINVAL);
  State& s = *state_;
  int e = 0;
  if (s.rowsInSegment > 0) e = s.caching ? finishCachedSegment(s) : endSegment(s);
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
  Band band;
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
