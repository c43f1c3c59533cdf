// SPDX-License-Identifier: MIT
#include "output/tiff_writer.h"

#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "imaging/thread_team.h"
#include "output/repeating_rows.h"
#include "output/safe_file.h"
#include "output/tiff_library.h"
#include "output/tiff_segments.h"
#include "output/srgb_profile.h"
#include "platform/allocation.h"
#include "platform/bitmap.h"

namespace output {

namespace {

constexpr std::size_t kStripTargetBytes = 512 * 1024;
// Strips kept, their rows (as the bytes that repeat across them) and compressed bytes, so that an
// equal strip later reuses the bytes. Rows of a pattern repeat one run of the text across, so a
// whole period of a wide pattern fits: at 65536 wide with 128-pixel cells, the 256 strips of one
// period take about 5 MiB.
constexpr std::size_t kCacheBytes = 32 << 20;
constexpr int kMaxStripsAtOnce = 32;
// The most memory the strips being gathered and deflated take, but for one strip: rows so wide
// that a strip is hundreds of megabytes are gathered a few strips at a time, or one.
constexpr std::size_t kSlotBudget = std::size_t{96} << 20;
// Rows of more bytes than this are long: too wide to keep (keepStrip), and so wide that a strip
// is one row whose deflating would hold up every other thread. Their strips go in segments.
constexpr std::size_t kLongRowBytes = kCacheBytes / 4;
constexpr std::size_t kSegmentBytes = 768 * 1024;
// The last offset a classic TIFF can hold.
constexpr std::uint64_t kClassicLimit = 0xFFFFFFFFull;

// One strip being gathered and deflated: its rows as the bands hold them (blue-green-red, no
// padding; red-green-blue while they are deflated), then its zlib stream.
struct StripSlot {
  platform::Block<std::uint8_t> pixels;
  platform::Block<std::uint8_t> deflated;
  std::size_t deflatedBytes = 0;
  std::uint64_t hash = 0;
  int cached = -1;  // an equal strip in the cache, whose bytes are written instead
  int sameAs = -1;  // an equal strip earlier in the batch, likewise
  z_stream z{};
  bool ready = false;
  int error = 0;

  StripSlot() = default;
  StripSlot(const StripSlot&) = delete;
  StripSlot& operator=(const StripSlot&) = delete;
  ~StripSlot() {
    if (ready) deflateEnd(&z);
  }
};

// A strip already written: its rows, kept as the bytes that repeat across them
// (repeating_rows.h), to be sure that a strip with the same hash (of its first row) is equal, and
// its compressed bytes.
struct CachedStrip {
  std::uint64_t hash = 0;
  int rows = 0;
  platform::Block<std::uint8_t> keptRows;
  std::size_t deflatedBytes = 0;
  platform::Block<std::uint8_t> deflated;
};

// True when the `rows` rows of `rowBytes` bytes at `pixels` are the strip kept.
bool equalsCachedStrip(const CachedStrip& kept, const std::uint8_t* pixels, int rows, std::size_t rowBytes) noexcept {
  if (kept.rows != rows) return false;
  const std::uint8_t* at = kept.keptRows.get();
  for (int r = 0; r < rows; ++r, pixels += rowBytes) {
    if (!equalsKeptRow(at, pixels, rowBytes)) return false;
    at += keptRowSize(at);
  }
  return true;
}

std::uint64_t hashBytes(const std::uint8_t* p, std::size_t n) {
  constexpr std::uint64_t k = 0x9E3779B97F4A7C15ull;
  std::uint64_t h = n * k;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    h = ((h ^ w) * k) ^ (h >> 29);
  }
  for (; i < n; ++i) h = ((h ^ p[i]) * k) ^ (h >> 29);
  return h ^ (h >> 32);
}

}  // namespace

struct TiffWriterState {
  SafeFile* file = nullptr;
  const TiffLibrary* library = nullptr;
  TIFF* tiff = nullptr;
  std::uint64_t position = 0;  // where libtiff writes next
  std::uint64_t end = 0;       // the end of what libtiff has written
  int fileError = 0;           // the SafeFile's errno when a write of libtiff's failed
  bool libraryFailed = false;  // libtiff reported an error of its own
  bool big = false;
  bool closing = false;  // abandoned: libtiff's last flush must not reach the file

  int width = 0;
  int height = 0;
  imaging::SampleDepth depth = imaging::SampleDepth::Eight;
  std::size_t pixelBytes = 3;  // 6 at 16 bits
  std::size_t rowBytes = 0;  // pixelBytes * width
  int stripRows = 1;
  std::size_t stripBytesBound = 0;  // deflateBound of a full strip
  int nextRow = 0;                  // the next picture row expected
  int pieceEnd = 0;                 // where the next piece of the current row begins
  int batchTop = 0;                 // first picture row held in the slots
  int nextStrip = 0;                // the next strip to hand to libtiff
  int level = 6;

  imaging::ThreadTeam team;
  std::unique_ptr<SegmentedStrips> segmented;  // for long rows, in place of the slots
  std::unique_ptr<StripSlot[]> slots;
  int slotTotal = 0;
  std::vector<CachedStrip> cache;
  std::size_t cacheBytes = 0;
  platform::Block<std::size_t> periods;          // stripRows entries: of a strip's rows, as they are kept
  platform::Block<std::uint32_t> periodScratch;  // rowBytes entries, for rowPeriod
  std::uint64_t reused = 0;

  ~TiffWriterState() {
    closing = true;
    if (tiff != nullptr) library->cleanup(tiff);
  }

  int slotCount() const { return slotTotal; }
  // Where picture row y (inside the batch) lies in the slots.
  std::uint8_t* rowAt(int y) {
    const int inBatch = y - batchTop;
    return slots[inBatch / stripRows].pixels.get() + static_cast<std::size_t>(inBatch % stripRows) * rowBytes;
  }
};

namespace {

// libtiff's file access, onto the SafeFile.
tmsize_t readNothing(thandle_t, void*, tmsize_t) { return 0; }

tmsize_t writeTo(thandle_t handle, void* bytes, tmsize_t n) {
  auto* s = static_cast<TiffWriterState*>(handle);
  if (s->closing) return -1;
  if (n < 0 || !s->file->writeAt(s->position, bytes, static_cast<std::size_t>(n))) {
    s->fileError = s->file->error() != 0 ? s->file->error() : EIO;
    return -1;
  }
  s->position += static_cast<std::uint64_t>(n);
  s->end = std::max(s->end, s->position);
  return n;
}

toff_t seekIn(thandle_t handle, toff_t offset, int whence) {
  auto* s = static_cast<TiffWriterState*>(handle);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = s->position;
  if (whence == SEEK_END) base = s->end;
  s->position = base + offset;
  return s->position;
}

int closeNothing(thandle_t) { return 0; }
toff_t sizeOf(thandle_t handle) { return static_cast<TiffWriterState*>(handle)->end; }
int mapNothing(thandle_t, void**, toff_t*) { return 0; }
void unmapNothing(thandle_t, void*, toff_t) {}

// libtiff's messages go nowhere but into the state: the sink reports its own.
int noteError(TIFF*, void* user, const char*, const char*, va_list) {
  static_cast<TiffWriterState*>(user)->libraryFailed = true;
  return 1;
}
int ignoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The size the file could reach were no strip to shrink: every strip at its deflate bound,
// the profile, and the two tables of the strips' places and sizes, with room for the rest.
// Strips in segments (segmentBytes not 0) are bounded as such.
std::uint64_t worstCaseBytes(int height, int stripRows, std::size_t rowBytes, std::size_t segmentBytes) {
  const std::uint64_t fullStrips = static_cast<std::uint64_t>(height) / stripRows;
  const int lastRows = height % stripRows;
  const auto bound = [segmentBytes](std::size_t n) -> std::uint64_t {
    return segmentBytes > 0 ? SegmentedStrips::stripBound(n, segmentBytes) : compressBound(static_cast<uLong>(n));
  };
  std::uint64_t bytes = fullStrips * bound(rowBytes * stripRows);
  if (lastRows > 0) bytes += bound(rowBytes * lastRows);
  const std::uint64_t strips = fullStrips + (lastRows > 0 ? 1 : 0);
  return bytes + strips * 16 + srgbIccProfile().size() + 4096;
}

}  // namespace

TiffWriter::TiffWriter(const TiffSettings& settings) noexcept : settings_(settings) {}
TiffWriter::~TiffWriter() = default;

bool TiffWriter::bigTiff() const noexcept { return state_ != nullptr && state_->big; }
bool TiffWriter::longRows() const noexcept { return state_ != nullptr && state_->segmented != nullptr; }
std::uint64_t TiffWriter::reusedSegments() const noexcept {
  return state_ != nullptr && state_->segmented != nullptr ? state_->segmented->reusedSegments() : 0;
}

bool TiffWriter::begin(SafeFile& file, imaging::ImageSize size) {
  if (error_.failed()) return false;
  if (state_ != nullptr || size.width < 1 || size.height < 1) return error_.fail(EINVAL);
  if (!file.ok()) return error_.fail(file.error());
  if (!file.seekable() && file.appending())
    return error_.fail(ESPIPE, "a TIFF file is written in place and cannot be appended to a file (>>)");
  if (!file.seekable())
    return error_.fail(ESPIPE, "a TIFF file needs a regular file, not a pipe or a device");
  const char* unloaded = nullptr;
  const TiffLibrary* library = tiffLibrary(unloaded);
  if (library == nullptr) return error_.fail(ELIBACC, unloaded);
  std::unique_ptr<TiffWriterState> s = platform::makeObject<TiffWriterState>();
  if (s == nullptr) return error_.fail(ENOMEM, "out of memory");
  s->library = library;
  s->file = &file;
  s->width = size.width;
  s->height = size.height;
  s->depth = size.depth;
  if (s->depth != imaging::SampleDepth::Eight && s->depth != imaging::SampleDepth::Sixteen) return error_.fail(EINVAL);
  s->pixelBytes = 3 * imaging::sampleBytesOf(s->depth);
  s->rowBytes = s->pixelBytes * static_cast<std::size_t>(size.width);
  s->level = std::clamp(settings_.level, 0, 9);
  // A power of two rows, so that the strips of a pattern line up with its repeats.
  int chosenRows = 1;
  while (chosenRows < (1 << 16) && static_cast<std::size_t>(chosenRows) * s->rowBytes < kStripTargetBytes) chosenRows *= 2;
  s->stripRows = settings_.stripRows > 0 ? settings_.stripRows : chosenRows;
  s->stripRows = std::min(s->stripRows, size.height);
  const std::size_t stripBytes = s->rowBytes * s->stripRows;
  const bool longRows = s->rowBytes > (settings_.longRowBytes > 0 ? settings_.longRowBytes : kLongRowBytes);
  // zlib counts in uLong; a strip is one row at the least, and strips of more than 4 GiB are
  // beyond what this writer gathers whole (long rows are never gathered).
  if (!longRows && stripBytes > 0xFFFFFFFFull) return error_.fail(ENOMEM, "out of memory");
  std::size_t segmentBytes = 0;
  if (longRows) {
    segmentBytes = settings_.segmentBytes > 0 ? settings_.segmentBytes : kSegmentBytes;
    segmentBytes = std::min<std::size_t>((segmentBytes + s->pixelBytes - 1) / s->pixelBytes * s->pixelBytes, std::size_t{1} << 30);
  }
  s->big = worstCaseBytes(size.height, s->stripRows, s->rowBytes, segmentBytes) > kClassicLimit;
  const int strips = (size.height + s->stripRows - 1) / s->stripRows;
  if (longRows) {
    s->segmented = platform::makeObject<SegmentedStrips>();
    if (s->segmented == nullptr) return error_.fail(ENOMEM, "out of memory");
    if (!s->segmented->prepare(imaging::threadCount(settings_.threads), s->level, s->depth, segmentBytes))
      return error_.fail(s->segmented->error().code, s->segmented->error().words);
  }
  s->stripBytesBound = longRows ? 0 : compressBound(static_cast<uLong>(stripBytes));

  // No more threads than strips: a small picture starts no helper at all.
  const int threads = longRows ? 1 : std::min(imaging::threadCount(settings_.threads), strips);
  const int team = s->team.start(threads - 1);
  const std::size_t slotBytes = stripBytes + s->stripBytesBound;
  const int affordable = static_cast<int>(std::clamp<std::size_t>(kSlotBudget / slotBytes, 1, kMaxStripsAtOnce));
  const int slots = longRows ? 0 : std::min({2 * team, affordable, strips});
  s->slots = platform::makeArray<StripSlot>(static_cast<std::size_t>(slots));
  if (s->slots == nullptr) return error_.fail(ENOMEM, "out of memory");
  s->slotTotal = slots;
  for (StripSlot& slot : std::span(s->slots.get(), static_cast<std::size_t>(slots))) {
    slot.pixels.reset(static_cast<std::uint8_t*>(platform::allocateBlock(stripBytes)));
    slot.deflated.reset(static_cast<std::uint8_t*>(platform::allocateBlock(s->stripBytesBound)));
    if (slot.pixels == nullptr || slot.deflated == nullptr)
      return error_.fail(ENOMEM, "out of memory");
    slot.z.zalloc = platform::allocateForZlib;
    slot.z.zfree = platform::freeForZlib;
    if (deflateInit(&slot.z, s->level) != Z_OK) return error_.fail(ENOMEM, "out of memory");
    slot.ready = true;
  }

  const TiffLibrary& lib = *s->library;
  TIFFOpenOptions* options = lib.openOptionsAlloc();
  if (options == nullptr) return error_.fail(ENOMEM, "out of memory");
  lib.setErrorHandler(options, noteError, s.get());
  lib.setWarningHandler(options, ignoreWarning, s.get());
  // "m": no memory mapping; "l": little-endian; "8": BigTIFF.
  s->tiff = lib.clientOpen(file.path().c_str(), s->big ? "wml8" : "wml", s.get(), readNothing, writeTo, seekIn,
                              closeNothing, sizeOf, mapNothing, unmapNothing, options);
  lib.openOptionsFree(options);
  if (s->tiff == nullptr) return error_.fail(s->fileError != 0 ? s->fileError : EIO, s->fileError != 0 ? nullptr : "the TIFF library could not start the file");

  TIFF* t = s->tiff;
  const std::span<const std::uint8_t> profile = srgbIccProfile();
  bool set = lib.setField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(size.width)) &&
             lib.setField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(size.height)) &&
             lib.setField(t, TIFFTAG_BITSPERSAMPLE, 8 * static_cast<int>(imaging::sampleBytesOf(s->depth))) && lib.setField(t, TIFFTAG_SAMPLESPERPIXEL, 3) &&
             lib.setField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
             lib.setField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
             lib.setField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
             lib.setField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) &&
             lib.setField(t, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(s->stripRows));
  if (set && settings_.srgbProfile)
    set = lib.setField(t, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(profile.size()), profile.data());
  // TIFF 6.0 wants a resolution in every RGB image: without one asked for, the one that the .bmp
  // carries, 300 pixels per metre (3 per centimetre).
  const bool perInch = settings_.ppi > 0;
  const double resolution = perInch ? static_cast<double>(settings_.ppi) : 3.0;
  if (set)
    set = lib.setField(t, TIFFTAG_RESOLUTIONUNIT, perInch ? RESUNIT_INCH : RESUNIT_CENTIMETER) &&
          lib.setField(t, TIFFTAG_XRESOLUTION, resolution) && lib.setField(t, TIFFTAG_YRESOLUTION, resolution);
  if (!set) return error_.fail(EIO, "the TIFF library refused a tag");
  state_ = std::move(s);
  return true;
}

bool TiffWriter::take(const imaging::Band& band) {
  if (error_.failed()) return false;
  TiffWriterState* s = state_.get();
  if (s == nullptr || band.width != s->width || band.top != s->nextRow || band.rows < 1 ||
      band.top + band.rows > s->height || band.depth != s->depth)
    return error_.fail(EINVAL);
  if (band.isPiece()) {
    if (band.rows != 1 || band.left != s->pieceEnd || band.columns < 1 || band.left + band.columns > s->width)
      return error_.fail(EINVAL);
    if (s->segmented != nullptr) {
      s->pieceEnd += band.columns;
      const bool ends = s->pieceEnd == s->width;
      if (ends) s->pieceEnd = 0;
      return takeLongRow(band.bits, s->pixelBytes * static_cast<std::size_t>(band.columns), ends);
    }
    std::memcpy(s->rowAt(band.top) + s->pixelBytes * static_cast<std::size_t>(band.left), band.bits,
                s->pixelBytes * static_cast<std::size_t>(band.columns));
    s->pieceEnd += band.columns;
    if (s->pieceEnd < s->width) return true;
    s->pieceEnd = 0;
    ++s->nextRow;
    if (s->nextRow - s->batchTop == s->slotCount() * s->stripRows) return flushStrips();
    return true;
  }
  if (s->pieceEnd != 0) return error_.fail(EINVAL);
  for (int y = band.top; y < band.top + band.rows; ++y) {
    if (s->segmented != nullptr) {
      if (!takeLongRow(band.row(y), s->rowBytes, true)) return false;
      continue;
    }
    std::memcpy(s->rowAt(y), band.row(y), s->rowBytes);
    ++s->nextRow;
    if (s->nextRow - s->batchTop == s->slotCount() * s->stripRows && !flushStrips()) return false;
  }
  return true;
}

namespace {

// libtiff's raw strip writes, the strip's bytes appended to what it has of it.
struct AppendToStrip {
  TiffWriterState* s;
  bool operator()(std::uint32_t strip, const std::uint8_t* bytes, std::size_t n) const {
    return s->library->writeRawStrip(s->tiff, strip, const_cast<std::uint8_t*>(bytes), static_cast<tmsize_t>(n)) >= 0;
  }
};

}  // namespace

// The next bytes of a long row (a piece, or the whole row), and when the row is whole the end
// of its strip if it is the strip's last row.
bool TiffWriter::takeLongRow(const std::uint8_t* bgr, std::size_t bytes, bool endsRow) {
  TiffWriterState* s = state_.get();
  AppendToStrip append{s};
  if (!s->segmented->feed(bgr, bytes, append)) return segmentsFailed();
  if (!endsRow) return true;
  ++s->nextRow;
  if ((s->nextRow % s->stripRows == 0 || s->nextRow == s->height) && !s->segmented->endStrip(append))
    return segmentsFailed();
  return true;
}

// The segments' failure, or the file's under it.
bool TiffWriter::segmentsFailed() {
  const TiffWriterState* s = state_.get();
  if (s->fileError != 0) return error_.fail(s->fileError);
  const imaging::SinkError e = s->segmented->error();
  if (e.code == EIO && e.words == nullptr) return error_.fail(EIO, "the TIFF library refused a strip");
  return error_.fail(e.code, e.words);
}

namespace {

// Keeps a strip just written for the strips to come, while the budget lasts; a strip that
// cannot be kept is only not reused.
void keepStrip(TiffWriterState* s, const StripSlot& slot, int rows) {
  // Finding a row's period takes 4 bytes of scratch a byte of the row: rows of more than a quarter
  // of the budget are not kept.
  if (s->rowBytes > kCacheBytes / 4 || s->cacheBytes + slot.deflatedBytes > kCacheBytes) return;
  if (s->periodScratch == nullptr) {
    s->periodScratch.reset(static_cast<std::uint32_t*>(platform::allocateBlock(s->rowBytes * sizeof(std::uint32_t))));
    s->periods.reset(static_cast<std::size_t*>(platform::allocateBlock(s->stripRows * sizeof(std::size_t))));
    if (s->periodScratch == nullptr || s->periods == nullptr) {
      s->periodScratch.reset();
      return;
    }
  }
  // A period of at most a quarter row, as the PNG encoder keeps rows: a row that does not repeat
  // is kept whole after about that many steps.
  std::size_t keptBytes = 0;
  std::size_t guess = s->rowBytes;
  for (int r = 0; r < rows; ++r) {
    guess = s->periods[r] =
        rowPeriod(slot.pixels.get() + static_cast<std::size_t>(r) * s->rowBytes, s->rowBytes, guess, s->rowBytes / 4,
                  s->periodScratch.get());
    keptBytes += keptRowBytes(guess);
  }
  if (s->cacheBytes + keptBytes + slot.deflatedBytes > kCacheBytes) return;
  CachedStrip kept;
  kept.hash = slot.hash;
  kept.rows = rows;
  kept.deflatedBytes = slot.deflatedBytes;
  kept.keptRows.reset(static_cast<std::uint8_t*>(platform::allocateBlock(keptBytes)));
  kept.deflated.reset(static_cast<std::uint8_t*>(platform::allocateBlock(slot.deflatedBytes)));
  if (kept.keptRows == nullptr || kept.deflated == nullptr) return;
  if (s->cache.size() == s->cache.capacity() && !platform::reserveRoom(s->cache, std::max<std::size_t>(8, 2 * s->cache.size())))
    return;
  std::uint8_t* at = kept.keptRows.get();
  for (int r = 0; r < rows; ++r) {
    keepRow(slot.pixels.get() + static_cast<std::size_t>(r) * s->rowBytes, s->periods[r], at);
    at += keptRowBytes(s->periods[r]);
  }
  std::memcpy(kept.deflated.get(), slot.deflated.get(), slot.deflatedBytes);
  s->cacheBytes += keptBytes + slot.deflatedBytes;
  s->cache.push_back(std::move(kept));
}

}  // namespace

// Deflates the strips gathered since the last flush side by side, then hands them to libtiff
// in order.
bool TiffWriter::flushStrips() {
  TiffWriterState* s = state_.get();
  const int rows = s->nextRow - s->batchTop;
  if (rows == 0) return true;
  const int strips = (rows + s->stripRows - 1) / s->stripRows;
  const auto pixelBytesOf = [s, rows](int i) { return s->rowBytes * std::min(s->stripRows, rows - i * s->stripRows); };
  // First each strip's hash and an equal strip in the cache, side by side.
  auto findKept = [s, &pixelBytesOf](int i) {
    StripSlot& slot = s->slots[static_cast<std::size_t>(i)];
    const std::size_t pixelBytes = pixelBytesOf(i);
    slot.error = 0;
    slot.sameAs = -1;
    // The first row picks the candidates; equality is always checked on the whole strip.
    slot.hash = hashBytes(slot.pixels.get(), s->rowBytes);
    slot.cached = -1;
    const int rows = static_cast<int>(pixelBytes / s->rowBytes);
    for (std::size_t c = 0; c < s->cache.size(); ++c) {
      const CachedStrip& kept = s->cache[c];
      if (kept.hash == slot.hash && equalsCachedStrip(kept, slot.pixels.get(), rows, s->rowBytes)) {
        slot.cached = static_cast<int>(c);
        return;
      }
    }
  };
  s->team.run(strips, findKept);
  // Then an equal strip earlier in the batch, for those not in the cache.
  for (int i = 1; i < strips; ++i) {
    StripSlot& slot = s->slots[static_cast<std::size_t>(i)];
    for (int j = 0; slot.cached < 0 && slot.sameAs < 0 && j < i; ++j) {
      const StripSlot& earlier = s->slots[static_cast<std::size_t>(j)];
      if (earlier.cached < 0 && earlier.sameAs < 0 && earlier.hash == slot.hash && pixelBytesOf(j) == pixelBytesOf(i) &&
          std::memcmp(earlier.pixels.get(), slot.pixels.get(), pixelBytesOf(i)) == 0)
        slot.sameAs = j;
    }
  }
  // Then the strips left deflated side by side.
  auto deflateStrip = [s, &pixelBytesOf](int i) {
    StripSlot& slot = s->slots[static_cast<std::size_t>(i)];
    if (slot.cached >= 0 || slot.sameAs >= 0) return;
    const std::size_t pixelBytes = pixelBytesOf(i);
    if (deflateReset(&slot.z) != Z_OK) {
      slot.error = EIO;
      return;
    }
    // In the file's order where they lie, and back for the cache to keep and compare with.
    toFileRgbInPlace(s->depth, slot.pixels.get(), pixelBytes);
    slot.z.next_in = slot.pixels.get();
    slot.z.avail_in = static_cast<uInt>(pixelBytes);
    slot.z.next_out = slot.deflated.get();
    slot.z.avail_out = static_cast<uInt>(s->stripBytesBound);
    const bool ended = deflate(&slot.z, Z_FINISH) == Z_STREAM_END;
    toBandOrderInPlace(s->depth, slot.pixels.get(), pixelBytes);
    if (!ended) {
      slot.error = EIO;
      return;
    }
    slot.deflatedBytes = s->stripBytesBound - slot.z.avail_out;
  };
  s->team.run(strips, deflateStrip);
  for (int i = 0; i < strips; ++i) {
    const StripSlot& slot = s->slots[static_cast<std::size_t>(i)];
    if (slot.error != 0) return error_.fail(slot.error, "the strip could not be compressed");
    const std::uint8_t* bytes = slot.deflated.get();
    std::size_t count = slot.deflatedBytes;
    if (slot.cached >= 0) {
      const CachedStrip& kept = s->cache[static_cast<std::size_t>(slot.cached)];
      bytes = kept.deflated.get();
      count = kept.deflatedBytes;
    } else if (slot.sameAs >= 0) {
      bytes = s->slots[static_cast<std::size_t>(slot.sameAs)].deflated.get();
      count = s->slots[static_cast<std::size_t>(slot.sameAs)].deflatedBytes;
    }
    const bool own = slot.cached < 0 && slot.sameAs < 0;
    if (!own) ++s->reused;
    if (s->library->writeRawStrip(s->tiff, static_cast<std::uint32_t>(s->nextStrip), const_cast<std::uint8_t*>(bytes),
                          static_cast<tmsize_t>(count)) < 0)
      return error_.fail(s->fileError != 0 ? s->fileError : EIO,
                         s->fileError != 0 ? nullptr : "the TIFF library refused a strip");
    ++s->nextStrip;
    if (own) keepStrip(s, slot, std::min(s->stripRows, rows - i * s->stripRows));
  }
  s->batchTop = s->nextRow;
  return true;
}


std::uint64_t TiffWriter::reusedStrips() const noexcept { return state_ != nullptr ? state_->reused : 0; }

bool TiffWriter::finish() {
  if (error_.failed()) return false;
  TiffWriterState* s = state_.get();
  if (s == nullptr || s->nextRow != s->height) return error_.fail(EINVAL);
  if (s->segmented != nullptr) {
    AppendToStrip append{s};
    if (!s->segmented->finish(append)) return segmentsFailed();
  } else if (!flushStrips()) {
    return false;
  }
  const bool written = s->library->writeDirectory(s->tiff) != 0 && s->fileError == 0 && !s->libraryFailed;
  s->library->cleanup(s->tiff);
  s->tiff = nullptr;
  if (!written)
    return error_.fail(s->fileError != 0 ? s->fileError : EIO,
                       s->fileError != 0 ? nullptr : "the TIFF library could not write the directory");
  return true;
}

}  // namespace output
