// SPDX-License-Identifier: MIT
#include "output/exr_writer.h"

#include <half.h>
#include <openexr.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstring>

#include "imaging/ordered_hand_off.h"
#include "output/exr_library.h"
#include "imaging/thread_team.h"
#include "output/safe_file.h"
#include "platform/allocation.h"
#include "platform/color.h"

namespace output {

namespace {

constexpr int kLinesPerBlock = 16;  // of ZIP compression
constexpr int kZipLevel = 4;        // zlib's level, OpenEXR's own default
// The file's halves are little-endian, as the halves in memory are here.
static_assert(std::endian::native == std::endian::little);
// What the writer keeps in memory at once: the 8-bit rows of the blocks in flight, and each
// thread's split halves of a block (or a piece of them) and zlib's state (its compressed bytes,
// a fraction of the room they are given, come on top). The threads are as many as fit beside a
// batch of rows each and the spare ones, so that the widest pictures stay within memory, and
// then the batches of blocks in flight as many as fit.
constexpr std::size_t kWriterBufferBytes = 64 << 20;
// Batches in flight: at least one a thread and two more (the one being filled and one being
// written); at most four a thread and the two, so that a thread the system holds back holds
// up no one.
constexpr int kSpareBatches = 2;
constexpr int kBatchesPerThread = 4;
// Blocks go to the threads in batches of at least this many bytes of rows: a hand-off costs a
// wake-up and a lock whatever its size, which is much of what a narrow block takes to compress
// (12 x 2000000 handed over block by block took 25.7 s with 15 threads, 0.70 s alone), so
// pictures narrower than 5462 pixels at 8 bits hand over several blocks at once.
constexpr std::size_t kBatchRowBytes = 256 << 10;
// Where a whole block of split halves for each thread would keep threads out (6 MiB a block at
// 65536 pixels wide, at 8 bits), they go to zlib split and predicted a piece of this many bytes
// at a time; zlib makes the same bytes of the block however its input is cut.
constexpr std::size_t kSplitPieceBytes = 64 << 10;

struct HalfTable {
  std::uint16_t bits[256];
  HalfTable() {
    for (int v = 0; v < 256; ++v) {
      const double c = v / 255.0;
      const double linear = platform::srgbToLinear(c);
      bits[v] = half(static_cast<float>(linear)).bits();
    }
  }
};

const HalfTable& halfTable() {
  // Built on the first call; the language makes that initialisation happen once even when several
  // threads arrive together.
  static const HalfTable table;
  return table;
}

// The same for 16-bit values v, decoded as v / 65535: 257 b gives byte b's half. Made on first
// use, by a 16-bit image. Rounding to a float first can land a half away from the nearest one,
// so the neighbours are weighed at double precision.
struct WideHalfTable {
  std::uint16_t bits[65536];
  WideHalfTable() {
    for (int v = 0; v < 65536; ++v) {
      const double c = v / 65535.0;
      const double linear = platform::srgbToLinear(c);
      std::uint16_t best = half(static_cast<float>(linear)).bits();
      // A positive half: 5 bits of exponent, 10 of fraction.
      const auto distance = [linear](std::uint16_t b) {
        const int exponent = b >> 10, fraction = b & 0x3FF;
        const double value = exponent == 0 ? std::ldexp(fraction, -24) : std::ldexp(1024 + fraction, exponent - 25);
        return std::abs(value - linear);
      };
      for (const int step : {-1, 1}) {
        const int next = best + step;
        if (next >= 0 && next <= 0x3C00 && distance(static_cast<std::uint16_t>(next)) < distance(best))
          best = static_cast<std::uint16_t>(next);
      }
      bits[v] = best;
    }
  }
};

const WideHalfTable& wideHalfTable() {
  static const WideHalfTable table;
  return table;
}

// The samples of a block's rows and the table that decodes them: bytes, or at 16 bits native
// 16-bit samples.
template <typename Sample>
const std::uint16_t* tableFor() {
  if constexpr (sizeof(Sample) == 1)
    return halfTable().bits;
  else
    return wideHalfTable().bits;
}

// The library's blocks of memory come through the counting point, as every other allocation.
void* allocateForLibrary(std::size_t bytes) { return platform::allocateBlock(bytes); }
void freeForLibrary(void* block) { std::free(block); }
// Its failures come back as codes; the words it would print are not wanted on stderr.
void ignoreLibraryMessage(exr_const_context_t, exr_result_t, const char*) {}

}  // namespace

std::uint16_t linearHalfOfSrgb(std::uint8_t v) noexcept { return halfTable().bits[v]; }
std::uint16_t linearHalfOfSrgb16(std::uint16_t v) noexcept { return wideHalfTable().bits[v]; }

// One thread's tools for compressing blocks, had before the first and reused for each: a piece
// of the block's bytes split and predicted as OpenEXR's ZIP stores them, zlib's state, and room
// for the most that zlib can make of the block.
struct ExrCoder {
  ~ExrCoder() {
    if (started) deflateEnd(&stream);
  }
  z_stream stream{};
  bool started = false;
  platform::Block<std::uint8_t> piece;  // the block's split bytes, or a piece of them
  std::size_t pieceRoom = 0;
  platform::Block<std::uint8_t> packed;
  std::size_t packedRoom = 0;
};

// A batch of consecutive blocks in flight: their rows as they came, then their compressed
// bytes one after the other.
struct ExrBatch {
  platform::Block<std::uint8_t> rows;  // the blocks' rows of blue-green-red samples, top to bottom
  platform::Block<std::uint8_t> bytes;
  std::unique_ptr<std::size_t[]> ends;  // where each block's bytes end in `bytes`
  std::size_t byteRoom = 0;
  int error = 0;  // errno value of a failure
  const char* words = nullptr;
};

struct ExrWriterState {
  ~ExrWriterState() {
    handOff.stop();
    team.join();
    closing = true;  // an abandoned file: what the library still writes goes nowhere
    if (context != nullptr) exr->exr_finish(&context);
  }

  bool prepare(ExrCoder& coder) noexcept;
  bool compress(long long batch, ExrCoder& coder) noexcept;
  bool compressBlock(ExrBatch& batch, long long block, ExrCoder& coder) noexcept;
  // A helper's part of the team's one job: compressing batches as they come, until the last.
  void work(int part) noexcept {
    ExrCoder& coder = coders[part + 1];
    for (long long b; (b = handOff.claim(batchCount)) >= 0;) handOff.finish(b, compress(b, coder));
  }
  ExrBatch& batchAt(long long batch) noexcept { return batches[static_cast<std::size_t>(batch % window)]; }
  // Where row y goes in the batch being filled.
  std::uint8_t* rowAt(int y) noexcept {
    return batchAt(filling).rows.get() + static_cast<std::size_t>(y % (kLinesPerBlock * blocksPerBatch)) * rowBytes;
  }
  long long firstBlockOf(long long batch) const noexcept { return batch * blocksPerBatch; }
  long long endBlockOf(long long batch) const noexcept { return std::min(blockCount, (batch + 1) * blocksPerBatch); }

  const ExrLibrary* exr = nullptr;
  SafeFile* file = nullptr;
  exr_context_t context = nullptr;
  std::atomic<int> writeError{0};
  bool closing = false;
  int width = 0;
  int height = 0;
  imaging::SampleDepth depth = imaging::SampleDepth::Eight;  // of the rows that come in
  long long blockCount = 0;
  int blocksPerBatch = 1;
  long long batchCount = 0;
  std::size_t rowBytes = 0;  // of one row as it comes
  std::size_t splitPieceBytes = 0;  // of a block's split halves that a thread makes at once
  int window = 1;            // batches in flight
  std::unique_ptr<ExrBatch[]> batches;
  std::unique_ptr<ExrCoder[]> coders;  // the calling thread's first, then one a helper
  int helpers = 0;  // threads beside the calling one
  // Batches numbered 0, 1, 2, ... handed from the thread that gathers their rows to the threads
  // that compress them and back, in order, to the thread that writes them: a batch's slot in the
  // ring is filled again only once the batch that had it is written.
  imaging::OrderedHandOff handOff;
  imaging::ThreadTeam team;
  struct Job {
    ExrWriterState* state;
    void operator()(int part) const noexcept { state->work(part); }
  } job{this};
  long long filling = 0;  // the batch whose rows come next
  long long written = 0;  // batches written so far
  int nextRow = 0;
  int pieceEnd = 0;
};

namespace {

int64_t writeToFile(exr_const_context_t, void* userData, const void* buffer, uint64_t bytes, uint64_t offset,
                    exr_stream_error_func_ptr_t) {
  auto* s = static_cast<ExrWriterState*>(userData);
  if (s->closing || s->writeError.load() != 0) return -1;
  if (!s->file->writeAt(offset, buffer, bytes)) {
    s->writeError.store(s->file->error() != 0 ? s->file->error() : EIO);
    return -1;
  }
  return static_cast<int64_t>(bytes);
}

// One block's rows as the library lays them out: each line's blue, then green, then red halves.
template <typename Sample>
void toLinearHalves(const std::uint8_t* rowBytes, std::uint16_t* halves, int width, int rows) {
  const Sample* bgr = reinterpret_cast<const Sample*>(rowBytes);
  const std::uint16_t* table = tableFor<Sample>();
  const std::size_t w = static_cast<std::size_t>(width);
  for (int y = 0; y < rows; ++y, bgr += 3 * w, halves += 3 * w) {
    std::uint16_t* b = halves;
    std::uint16_t* g = halves + w;
    std::uint16_t* r = halves + 2 * w;
    for (std::size_t x = 0; x < w; ++x) {
      b[x] = table[bgr[3 * x]];
      g[x] = table[bgr[3 * x + 1]];
      r[x] = table[bgr[3 * x + 2]];
    }
  }
}

bool failBatch(ExrBatch& batch, int error, const char* words) noexcept {
  batch.error = error;
  batch.words = words;
  return false;
}

// The block's halves as OpenEXR's ZIP takes them, line by line blue, green, red, each half in
// two bytes, low first: all the low bytes, then all the high bytes.
template <typename Sample>
void splitHalves(const std::uint8_t* rowBytes, std::uint8_t* split, int width, int rows) {
  const Sample* bgr = reinterpret_cast<const Sample*>(rowBytes);
  const std::uint16_t* table = tableFor<Sample>();
  const std::size_t w = static_cast<std::size_t>(width);
  std::uint8_t* low = split;
  std::uint8_t* high = split + 3 * w * static_cast<std::size_t>(rows);
  for (int y = 0; y < rows; ++y, bgr += 3 * w)
    for (int c = 0; c < 3; ++c)
      for (std::size_t x = 0; x < w; ++x) {
        const std::uint16_t h = table[bgr[3 * x + static_cast<std::size_t>(c)]];
        *low++ = static_cast<std::uint8_t>(h);
        *high++ = static_cast<std::uint8_t>(h >> 8);
      }
}

// Each byte but the first as its difference from the one before, plus 128.
void predict(std::uint8_t* bytes, std::size_t count) {
  std::uint8_t previous = bytes[0];
  for (std::size_t i = 1; i < count; ++i) {
    const std::uint8_t here = bytes[i];
    bytes[i] = static_cast<std::uint8_t>(here - previous + 128);
    previous = here;
  }
}

// The same bytes, split and predicted, made a piece of `room` bytes at a time into `piece`: each
// full piece is handed to `take`, and the last, short one, the byte before a piece carried over.
// The samples are read twice, for the low bytes and then for the high ones.
template <typename Sample, typename Take>
bool splitHalvesInPieces(const std::uint8_t* rowBytes, int width, int rows, std::uint8_t* piece, std::size_t room,
                         Take&& take) {
  const std::uint16_t* table = tableFor<Sample>();
  const std::size_t w = static_cast<std::size_t>(width);
  std::size_t filled = 0;
  std::uint8_t previous = 0;
  bool first = true;
  const auto predictAndTake = [&]() {
    std::size_t i = 0;
    if (first) {
      previous = piece[0];
      i = 1;
      first = false;
    }
    for (; i < filled; ++i) {
      const std::uint8_t here = piece[i];
      piece[i] = static_cast<std::uint8_t>(here - previous + 128);
      previous = here;
    }
    const bool ok = take(piece, filled);
    filled = 0;
    return ok;
  };
  for (const int shift : {0, 8})
    for (int y = 0; y < rows; ++y)
      for (std::size_t c = 0; c < 3; ++c) {
        const Sample* samples = reinterpret_cast<const Sample*>(rowBytes) + 3 * w * static_cast<std::size_t>(y) + c;
        for (std::size_t x = 0; x < w;) {
          const std::size_t end = std::min(w, x + (room - filled));
          std::uint8_t* out = piece + filled;
          for (std::size_t i = x; i < end; ++i) *out++ = static_cast<std::uint8_t>(table[samples[3 * i]] >> shift);
          filled += end - x;
          x = end;
          if (filled == room && !predictAndTake()) return false;
        }
      }
  return filled == 0 || predictAndTake();
}

}  // namespace

bool ExrWriterState::prepare(ExrCoder& coder) noexcept {
  const std::size_t splitBytes = 3 * sizeof(std::uint16_t) * static_cast<std::size_t>(width) * kLinesPerBlock;
  coder.stream.zalloc = &platform::allocateForZlib;
  coder.stream.zfree = &platform::freeForZlib;
  if (deflateInit(&coder.stream, kZipLevel) != Z_OK) return false;
  coder.started = true;
  coder.pieceRoom = std::min(splitBytes, splitPieceBytes);
  coder.piece.reset(static_cast<std::uint8_t*>(platform::allocateBlock(coder.pieceRoom)));
  static_assert(sizeof(uLong) >= sizeof(std::size_t), "zlib counts the whole block");
  coder.packedRoom = deflateBound(&coder.stream, static_cast<uLong>(splitBytes));
  coder.packed.reset(static_cast<std::uint8_t*>(platform::allocateBlock(coder.packedRoom)));
  return coder.piece != nullptr && coder.packed != nullptr;
}

// Compresses the batch's blocks one after the other, on the thread that claimed it. Their bytes
// wait in the batch until the writing thread takes them in order.
bool ExrWriterState::compress(long long index, ExrCoder& coder) noexcept {
  ExrBatch& batch = batchAt(index);
  for (long long b = firstBlockOf(index); b < endBlockOf(index); ++b)
    if (!compressBlock(batch, b, coder)) return false;
  return true;
}

// Decodes the block's rows to halves and compresses them as OpenEXR's ZIP does: the halves' low
// bytes, then their high bytes, each byte stored as its difference from the one before,
// deflated at the library's level. Its bytes go after those of the batch's blocks before it.
bool ExrWriterState::compressBlock(ExrBatch& batch, long long index, ExrCoder& coder) noexcept {
  const std::size_t place = static_cast<std::size_t>(index % blocksPerBatch);
  const std::uint8_t* blockRows = batch.rows.get() + place * kLinesPerBlock * rowBytes;
  const std::size_t start = place == 0 ? 0 : batch.ends[place - 1];
  const int top = static_cast<int>(index * kLinesPerBlock);
  const int rows = std::min(kLinesPerBlock, height - top);
  const std::size_t rawBytes = 3 * sizeof(std::uint16_t) * static_cast<std::size_t>(width) * static_cast<std::size_t>(rows);
  z_stream& z = coder.stream;
  if (deflateReset(&z) != Z_OK) return failBatch(batch, ENOMEM, "out of memory");
  // Each piece deflated as it is made, the last to the stream's end; the room for zlib's bound
  // given out in pieces that its counts hold, as compress2 does: with it the stream ends, or zlib
  // has failed for want of memory.
  constexpr std::size_t kMost = UINT_MAX;
  std::size_t inLeft = rawBytes, outLeft = coder.packedRoom;
  z.next_out = coder.packed.get();
  z.avail_out = 0;
  int status = Z_OK;
  const auto deflatePiece = [&](std::uint8_t* bytes, std::size_t count) {
    inLeft -= count;
    const int flush = inLeft != 0 ? Z_NO_FLUSH : Z_FINISH;
    z.next_in = bytes;
    z.avail_in = static_cast<uInt>(count);
    do {
      if (z.avail_out == 0) {
        z.avail_out = static_cast<uInt>(std::min(outLeft, kMost));
        outLeft -= z.avail_out;
      }
      status = deflate(&z, flush);
    } while (status == Z_OK && (flush == Z_FINISH || z.avail_in != 0));
    return status == (flush == Z_FINISH ? Z_STREAM_END : Z_OK);
  };
  const bool wide = depth == imaging::SampleDepth::Sixteen;
  std::uint8_t* piece = coder.piece.get();
  bool deflated = false;
  if (rawBytes <= coder.pieceRoom) {  // the whole block at once, its samples read once
    (wide ? splitHalves<std::uint16_t> : splitHalves<std::uint8_t>)(blockRows, piece, width, rows);
    predict(piece, rawBytes);
    deflated = deflatePiece(piece, rawBytes);
  } else {
    deflated = wide ? splitHalvesInPieces<std::uint16_t>(blockRows, width, rows, piece, coder.pieceRoom, deflatePiece)
                    : splitHalvesInPieces<std::uint8_t>(blockRows, width, rows, piece, coder.pieceRoom, deflatePiece);
  }
  if (!deflated || status != Z_STREAM_END) return failBatch(batch, ENOMEM, "out of memory");
  std::size_t count = z.total_out;
  // A block that does not get smaller is stored as it is: its halves. A reader takes a block
  // of the raw size as raw, so one exactly that size must not be deflated bytes either.
  if (count >= rawBytes) {
    (wide ? toLinearHalves<std::uint16_t> : toLinearHalves<std::uint8_t>)(
        blockRows, reinterpret_cast<std::uint16_t*>(coder.packed.get()), width, rows);
    count = rawBytes;
  }
  // A block's size is a signed 32-bit count in the file.
  if (count > static_cast<std::size_t>(INT32_MAX))
    return failBatch(batch, EFBIG, "a block of 16 rows would pass the 2 GiB an OpenEXR block can hold");
  if (start + count > batch.byteRoom) {
    // Grown by half again at least, so that a batch's blocks cost few reallocations between them.
    const std::size_t room = std::max(start + count, batch.byteRoom + batch.byteRoom / 2);
    void* grown = platform::reallocateBlock(batch.bytes.get(), room);
    if (grown == nullptr) return failBatch(batch, ENOMEM, "out of memory");
    batch.bytes.release();
    batch.bytes.reset(static_cast<std::uint8_t*>(grown));
    batch.byteRoom = room;
  }
  std::memcpy(batch.bytes.get() + start, coder.packed.get(), count);
  batch.ends[place] = start + count;
  return true;
}

ExrWriter::ExrWriter(const ExrSettings& settings) noexcept : settings_(settings) {}

ExrWriter::~ExrWriter() = default;

bool ExrWriter::begin(SafeFile& file, imaging::ImageSize size) {
  if (error_.failed()) return false;
  if (state_ != nullptr || size.width < 1 || size.height < 1) return error_.fail(EINVAL);
  // The halves decode the sRGB samples, bytes or 16-bit; the depth of the file is its own.
  if (!file.ok()) return error_.fail(file.error());
  if (!file.seekable())
    return error_.fail(ESPIPE, "an OpenEXR file needs a regular file, not a pipe or a device");
  const char* unloaded = nullptr;
  const ExrLibrary* exr = exrLibrary(unloaded);
  if (exr == nullptr) return unloaded != nullptr ? error_.fail(ELIBACC, unloaded) : error_.fail(ENOMEM, "out of memory");
  // A block's halves, stored as they are when they do not shrink, must fit the signed 32-bit
  // count of its size in the file, and so must what a reader unpacks it to.
  const std::uint64_t blockRows = static_cast<std::uint64_t>(std::min(size.height, kLinesPerBlock));
  if (3 * sizeof(std::uint16_t) * static_cast<std::uint64_t>(size.width) * blockRows > static_cast<std::uint64_t>(INT32_MAX))
    return error_.fail(EFBIG, "rows this wide would make OpenEXR blocks past the 2 GiB a block can hold");
  std::unique_ptr<ExrWriterState> s = platform::makeObject<ExrWriterState>();
  if (s == nullptr) return error_.fail(ENOMEM, "out of memory");
  s->exr = exr;
  s->file = &file;
  s->width = size.width;
  s->height = size.height;
  s->depth = size.depth;
  s->blockCount = (static_cast<long long>(size.height) + kLinesPerBlock - 1) / kLinesPerBlock;

  s->rowBytes = 3 * imaging::sampleBytesOf(size.depth) * static_cast<std::size_t>(size.width);
  const std::size_t rowBytes = s->rowBytes * kLinesPerBlock;  // a block's
  s->blocksPerBatch = static_cast<int>(std::min<long long>((kBatchRowBytes + rowBytes - 1) / rowBytes, s->blockCount));
  s->batchCount = (s->blockCount + s->blocksPerBatch - 1) / s->blocksPerBatch;
  const std::size_t batchBytes = rowBytes * static_cast<std::size_t>(s->blocksPerBatch);
  const std::size_t halfBytes = 2 * rowBytes;
  // zlib's state at the library's level: its window, hash chains and pending output.
  constexpr std::size_t kZlibStateBytes = std::size_t{320} << 10;
  const auto bytesOfThread = [&](std::size_t piece) { return piece + halfBytes / 4 + kZlibStateBytes; };
  // As many as fit with a batch of rows in flight each and the spare ones.
  const auto fittingThreads = [&](std::size_t piece) {
    const std::size_t spare = kSpareBatches * batchBytes;
    return static_cast<int>(std::clamp<std::size_t>(
        (kWriterBufferBytes - std::min(kWriterBufferBytes, spare)) / (bytesOfThread(piece) + batchBytes), 1, 256));
  };
  const int wanted = static_cast<int>(std::min<long long>(imaging::threadCount(settings_.threads), s->batchCount));
  // Each thread splits a whole block at once, its samples read once, unless the blocks are so
  // wide that fewer threads would fit than are wanted: then in pieces (65536 x 4096 took 1.44 s on
  // the 3 threads that fit whole blocks, 0.93 s on the ones that fit pieces).
  s->splitPieceBytes = fittingThreads(halfBytes) >= wanted ? halfBytes : std::min(halfBytes, kSplitPieceBytes);
  const std::size_t threadBytes = bytesOfThread(s->splitPieceBytes);
  int threads = std::min(wanted, fittingThreads(s->splitPieceBytes));
  // Under a limit on the address space, as many as find room for their stacks and all the room
  // their buffers are given.
  const std::size_t threadRoom =
      s->splitPieceBytes + halfBytes + halfBytes / 100 + kZlibStateBytes + (std::size_t{64} << 10) + batchBytes;
  while (threads > 1 && !platform::addressRoomForThreads(threads - 1, threadRoom)) threads /= 2;
  const std::size_t slots = (kWriterBufferBytes - std::min(kWriterBufferBytes, threads * threadBytes)) / batchBytes;
  s->window = static_cast<int>(std::min<long long>(
      std::clamp<long long>(static_cast<long long>(slots), threads + kSpareBatches, kBatchesPerThread * threads + kSpareBatches),
      s->batchCount));
  s->batches = platform::makeArray<ExrBatch>(static_cast<std::size_t>(s->window));
  s->coders = platform::makeArray<ExrCoder>(static_cast<std::size_t>(threads));
  if (s->batches == nullptr || s->coders == nullptr || !s->handOff.prepare(s->window, imaging::OrderedHandOff::Release::byConsumer))
    return error_.fail(ENOMEM, "out of memory");
  for (int i = 0; i < s->window; ++i) {
    ExrBatch& batch = s->batches[i];
    batch.rows.reset(static_cast<std::uint8_t*>(platform::allocateBlock(batchBytes)));
    batch.ends = platform::makeArray<std::size_t>(static_cast<std::size_t>(s->blocksPerBatch));
    if (batch.rows == nullptr || batch.ends == nullptr) return error_.fail(ENOMEM, "out of memory");
  }

  exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
  init.error_handler_fn = &ignoreLibraryMessage;
  init.alloc_fn = &allocateForLibrary;
  init.free_fn = &freeForLibrary;
  init.user_data = s.get();
  init.write_fn = &writeToFile;
  init.zip_level = kZipLevel;
#ifdef EXR_CONTEXT_FLAG_WRITE_LEGACY_HEADER
  init.flags |= EXR_CONTEXT_FLAG_WRITE_LEGACY_HEADER;  // no "type" attribute in a one-part file
#endif
  exr_result_t result = s->exr->exr_start_write(&s->context, file.path().c_str(), EXR_WRITE_FILE_DIRECTLY, &init);
  int part = 0;
  if (result == EXR_ERR_SUCCESS) result = s->exr->exr_add_part(s->context, nullptr, EXR_STORAGE_SCANLINE, &part);
  // The attributes go into the header in the order they are set: by name, as in every file
  // this program has written.
  for (const char* channel : {"B", "G", "R"})
    if (result == EXR_ERR_SUCCESS)
      result = s->exr->exr_add_channel(s->context, part, channel, EXR_PIXEL_HALF, EXR_PERCEPTUALLY_LOGARITHMIC, 1, 1);
  if (result == EXR_ERR_SUCCESS && settings_.chromaticities) {
    // Rec. 709 primaries, D65 white
    const exr_attr_chromaticities_t rec709 = {0.64f, 0.33f, 0.3f, 0.6f, 0.15f, 0.06f, 0.3127f, 0.329f};
    result = s->exr->exr_attr_set_chromaticities(s->context, part, "chromaticities", &rec709);
  }
  exr_attr_box2i_t window{};  // from (0, 0)
  window.max.x = size.width - 1;
  window.max.y = size.height - 1;
  const exr_attr_v2f_t center{};  // (0, 0)
  if (result == EXR_ERR_SUCCESS) result = s->exr->exr_set_compression(s->context, part, EXR_COMPRESSION_ZIP);
  if (result == EXR_ERR_SUCCESS) result = s->exr->exr_set_data_window(s->context, part, &window);
  if (result == EXR_ERR_SUCCESS) result = s->exr->exr_set_display_window(s->context, part, &window);
  if (result == EXR_ERR_SUCCESS) result = s->exr->exr_set_lineorder(s->context, part, EXR_LINEORDER_INCREASING_Y);
  if (result == EXR_ERR_SUCCESS) result = s->exr->exr_set_pixel_aspect_ratio(s->context, part, 1.f);
  if (result == EXR_ERR_SUCCESS) result = s->exr->exr_set_screen_window_center(s->context, part, &center);
  if (result == EXR_ERR_SUCCESS) result = s->exr->exr_set_screen_window_width(s->context, part, 1.f);
  if (result == EXR_ERR_SUCCESS) result = s->exr->exr_write_header(s->context);
  if (result != EXR_ERR_SUCCESS) {
    if (s->writeError.load() != 0) return error_.fail(s->writeError.load());
    if (result == EXR_ERR_OUT_OF_MEMORY) return error_.fail(ENOMEM, "out of memory");
    return error_.fail(EIO, "the OpenEXR library could not start the file");
  }
  // The helpers wait for blocks from now on; without any the calling thread compresses them.
  s->helpers = s->team.start(threads - 1) - 1;
  for (int i = 0; i <= s->helpers; ++i)
    if (!s->prepare(s->coders[i])) return error_.fail(ENOMEM, "out of memory");
  if (s->helpers > 0) s->team.launch(s->helpers, s->job);
  state_ = std::move(s);
  return true;
}

bool ExrWriter::take(const imaging::Band& band) {
  if (error_.failed()) return false;
  ExrWriterState* s = state_.get();
  if (s == nullptr || band.width != s->width || band.top != s->nextRow || band.rows < 1 ||
      band.top + band.rows > s->height || band.depth != s->depth)
    return error_.fail(EINVAL);
  const std::size_t pixelBytes = band.pixelBytes();
  if (band.isPiece()) {
    if (band.rows != 1 || band.left != s->pieceEnd || band.columns < 1 || band.left + band.columns > s->width)
      return error_.fail(EINVAL);
    std::memcpy(s->rowAt(band.top) + pixelBytes * static_cast<std::size_t>(band.left), band.bits,
                pixelBytes * static_cast<std::size_t>(band.columns));
    s->pieceEnd += band.columns;
    if (s->pieceEnd < s->width) return true;
    s->pieceEnd = 0;
    return rowTaken();
  }
  if (s->pieceEnd != 0) return error_.fail(EINVAL);
  for (int y = band.top; y < band.top + band.rows; ++y) {
    std::memcpy(s->rowAt(y), band.row(y), s->rowBytes);
    if (!rowTaken()) return false;
  }
  return true;
}

// After each whole row: a batch whose rows are all in goes to the threads, the batches they
// have compressed are written, and the slot of the next batch is made free.
bool ExrWriter::rowTaken() {
  ExrWriterState* s = state_.get();
  ++s->nextRow;
  if (s->nextRow % (kLinesPerBlock * s->blocksPerBatch) != 0 && s->nextRow != s->height) return true;
  s->handOff.offer(++s->filling);
  if (s->helpers == 0) return writeBatches(s->filling - 1);
  while (s->written < s->filling && s->handOff.finished(s->written))
    if (!writeBatches(s->written)) return false;
  return s->filling == s->batchCount || s->filling - s->window < s->written || writeBatches(s->filling - s->window);
}

// Writes every batch up to `last` in order, block by block, compressing on this thread the
// batches that no helper has claimed yet while it waits.
bool ExrWriter::writeBatches(long long last) {
  ExrWriterState* s = state_.get();
  for (; s->written <= last; ++s->written) {
    const long long b = s->written;
    while (!s->handOff.finished(b)) {
      const long long mine = s->handOff.tryClaim();
      if (mine >= 0) {
        s->handOff.finish(mine, s->compress(mine, s->coders[0]));
      } else if (!s->handOff.await(b)) {
        break;
      }
    }
    if (!s->handOff.finished(b)) return failedBatches();
    const ExrBatch& batch = s->batchAt(b);
    if (batch.error != 0) return failedBatches();
    const long long first = s->firstBlockOf(b);
    for (long long block = first; block < s->endBlockOf(b); ++block) {
      const std::size_t place = static_cast<std::size_t>(block - first);
      const std::size_t start = place == 0 ? 0 : batch.ends[place - 1];
      const exr_result_t result = s->exr->exr_write_scanline_chunk(
          s->context, 0, static_cast<int>(block * kLinesPerBlock), batch.bytes.get() + start, batch.ends[place] - start);
      if (result != EXR_ERR_SUCCESS) {
        s->handOff.stop();
        if (s->writeError.load() != 0) return error_.fail(s->writeError.load());
        return error_.fail(EIO, "the OpenEXR library could not write a block");
      }
    }
    s->handOff.release(b);
  }
  return true;
}

// The first failure of the threads that compress, once every one of them has stopped.
bool ExrWriter::failedBatches() {
  ExrWriterState* s = state_.get();
  s->handOff.stop();
  s->team.join();
  for (long long b = s->written; b < s->written + s->window; ++b) {
    const ExrBatch& batch = s->batchAt(b);
    if (batch.error != 0) return error_.fail(batch.error, batch.words);
  }
  return error_.fail(EIO, "the OpenEXR library could not compress a block");
}

bool ExrWriter::finish() {
  if (error_.failed()) return false;
  ExrWriterState* s = state_.get();
  if (s == nullptr || s->nextRow != s->height) return error_.fail(EINVAL);
  if (!writeBatches(s->batchCount - 1)) return false;
  s->handOff.stop();
  s->team.join();
  const exr_result_t result = s->exr->exr_finish(&s->context);  // writes the table of blocks
  s->context = nullptr;
  if (s->writeError.load() != 0) return error_.fail(s->writeError.load());
  if (result != EXR_ERR_SUCCESS)
    return error_.fail(result == EXR_ERR_OUT_OF_MEMORY ? ENOMEM : EIO,
                       result == EXR_ERR_OUT_OF_MEMORY ? "out of memory" : "the OpenEXR library could not end the file");
  return true;
}

}  // namespace output
