// SPDX-License-Identifier: MIT
#include "output/png_encoder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "output/bmp_writer.h"
#include "output/png_encoder_state.h"
#include "output/png_filters.h"
#include "platform/allocation.h"
#include "platform/bitmap.h"

namespace output {

using namespace png;
using State = PngEncoderState;

namespace {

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
  error_.fail(error, error == ENOMEM ? "out of memory" : nullptr);
  state_.reset();  // frees the memory at once; every later call fails
  return false;
}

bool PngEncoder::begin(SafeFile& file, imaging::ImageSize size) {
  const int width = size.width;
  const int height = size.height;
  if (error_.failed()) return false;
  if (state_ || width < 1 || height < 1 || tuning_.level < 0 || tuning_.level > 9 || tuning_.threads < 0)
    return fail(EINVAL);
  if (!file.ok()) return fail(file.error());
  state_ = platform::makeObject<State>();
  if (!state_) return fail(ENOMEM);
  State& s = *state_;
  s.file = &file;
  s.width = width;
  s.height = height;
  s.level = tuning_.level;
  s.depth = size.depth;
  if (s.depth != imaging::SampleDepth::Eight && s.depth != imaging::SampleDepth::Sixteen) return fail(EINVAL);
  s.pixelBytes = 3 * imaging::sampleBytesOf(s.depth) * static_cast<std::size_t>(width);
  s.segmentRows = segmentRowsFor(s.pixelBytes + 1, tuning_.segmentRows);
  const std::size_t segmentPixels = s.pixelBytes * static_cast<std::size_t>(s.segmentRows);
  const std::size_t budget = tuning_.cacheBytes;
  // Segments too large to keep a few of are compressed as they come, on this thread.
  s.caching = budget > 0 && segmentPixels <= budget / 4;
  if (s.caching) {
    // No more helpers than the picture has segments: a small picture starts no thread at all.
    const int segments = (height - 1) / s.segmentRows + 1;
    s.threads = std::min({imaging::threadCount(tuning_.threads), kMaxThreads, segments});
    // Kept rows of a pattern take a small part of their pixels, so the budget rather than the
    // slots limits what is kept; there is no use for more slots than the picture has segments.
    const int cacheSlots = std::min(kMaxCachedSegments, (height - 1) / s.segmentRows + 1);
    // Two segments per thread, and two more, let this thread gather ahead while the helpers
    // compress; the pixels of those pending stay within the budget.
    s.pendingSlots = static_cast<int>(std::clamp<std::size_t>(budget / segmentPixels, 1,
                                                              static_cast<std::size_t>(2 * s.threads + 2)));
    // Segments not seen to repeat yet share an eighth of the budget, and at least room for two
    // whole ones: a segment like the one just before it (rows of one cell) is still found.
    const bool cached = s.cache.prepare(cacheSlots, budget, std::max(budget / 8, 2 * segmentPixels));
    s.pending = platform::makeArray<PendingSegment>(static_cast<std::size_t>(s.pendingSlots));
    if (!cached || !s.pending) return fail(ENOMEM);
  }
  // This thread's compressor, and one for each helper.
  const int compressors = s.threads > 1 ? s.threads + 1 : 1;
  s.compressors = platform::makeArray<Compressor>(static_cast<std::size_t>(compressors));
  if (!s.compressors || !s.chunk.reserve(8 + kChunkDataBytes)) return fail(ENOMEM);
  for (int i = 0; i < compressors; ++i) s.compressors[i].bytesPerPixel = 3 * imaging::sampleBytesOf(s.depth);
  s.queue.setUp(s.pending.get(), s.compressors.get(), s.threads, s.level, s.pixelBytes);
  // Allocated here so that a shortage shows before any row; helpers prepare their own, and the
  // rows for filtering come with the first whole row.
  imaging::SinkError e;
  if (!s.compressors[0].prepare(s.level, e)) return fail(e.code);

  std::uint8_t header[13];
  putBig32(header, static_cast<std::uint32_t>(width));
  putBig32(header + 4, static_cast<std::uint32_t>(height));
  header[8] = s.depth == imaging::SampleDepth::Sixteen ? 16 : 8;  // bit depth
  header[9] = 2;   // colour type: RGB
  header[10] = 0;  // compression: deflate
  header[11] = 0;  // filter method: the five adaptive filters
  header[12] = 0;  // interlace: none
  // No pHYs chunk unless a resolution was asked for: the .bmp's 300 pixels per metre (7.6 per
  // inch) is a fixed header value, not a resolution anyone chose, and PNG lets a file say
  // nothing; with it, programs that honour the chunk would lay the image out metres wide.
  if (!file.append(kSignature, sizeof kSignature)) return fail(file.error());
  if (!writeChunk(file, "IHDR", header, sizeof header, e)) return fail(e.code);
  if (tags_.srgb) {
    std::uint8_t gamma[4];
    putBig32(gamma, 45455);  // 1 / 2.2, in units of 1 / 100000
    // White, red, green, blue: the sRGB (Rec. 709) primaries and the D65 white, x then y.
    const std::uint32_t primaries[8] = {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
    std::uint8_t chromaticities[32];
    for (int i = 0; i < 8; ++i) putBig32(chromaticities + 4 * i, primaries[i]);
    const std::uint8_t intent = 0;  // perceptual
    if (!writeChunk(file, "gAMA", gamma, sizeof gamma, e) ||
        !writeChunk(file, "cHRM", chromaticities, sizeof chromaticities, e) || !writeChunk(file, "sRGB", &intent, 1, e))
      return fail(e.code);
  }
  if (tags_.ppi > 0) {
    std::uint8_t physical[9];
    const auto perMetre = static_cast<std::uint32_t>(pixelsPerMetre(tags_.ppi));
    putBig32(physical, perMetre);
    putBig32(physical + 4, perMetre);
    physical[8] = 1;  // the unit is the metre
    if (!writeChunk(file, "pHYs", physical, sizeof physical, e)) return fail(e.code);
  }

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
  if (error_.failed()) return false;
  if (!state_) return fail(EINVAL);
  if (band.isPiece()) {
    if (band.rows != 1 || band.width != state_->width || band.imageHeight != state_->height ||
        band.depth != state_->depth)
      return fail(EINVAL);
    return takeRowPiece(band.top, band.left, band.columns, band.bits);
  }
  State& s = *state_;
  if (band.width != s.width || band.imageHeight != s.height || band.depth != s.depth || band.top != s.nextRow || band.rows < 1 ||
      band.rows > s.height - band.top || band.stride < s.pixelBytes || band.bits == nullptr || s.pieceEnd != 0)
    return fail(EINVAL);
  imaging::SinkError e;
  if (s.splitting) {
    // After a row in pieces, whole rows are cut into parts as well.
    for (int y = band.top; y < band.top + band.rows; ++y)
      if (!gatherParts(s, band.row(y), s.pixelBytes, e)) return fail(e.code);
    s.nextRow += band.rows;
    return true;
  }
  if (!s.caching && !s.compressors[0].prepare(s.level, s.pixelBytes, e)) return fail(e.code);
  for (int y = band.top; y < band.top + band.rows; ++y) {
    const std::uint8_t* row = band.row(y);
    bool ok = true;
    if (s.caching) {
      ok = gatherRow(s, row, e);
    } else {
      Compressor& c = s.compressors[0];
      const DeflateOut sink{s.file, &s.chunk, nullptr};
      if (s.rowsInSegment == 0) ok = startSegment(c, e);
      if (ok) ok = encodeRow(c, row, s.pixelBytes, s.rowsInSegment == 0, sink, e);
    }
    if (ok && ++s.rowsInSegment == s.segmentRows) ok = closeSegment(s, e);
    if (!ok) return fail(e.code);
  }
  s.nextRow += band.rows;
  return true;
}

bool PngEncoder::startSplitting(imaging::SinkError& e) {
  State& s = *state_;
  // What whole rows gathered so far is written out first.
  if (s.rowsInSegment > 0 && !closeSegment(s, e)) return false;
  if (s.caching && !writeOutAll(s, e)) return false;
  s.caching = false;
  s.splitting = true;
  const std::size_t bpp = 3 * imaging::sampleBytesOf(s.depth);
  const std::size_t part = tuning_.partBytes > 0 ? tuning_.partBytes : kSegmentTargetBytes;
  s.partBytes = std::max(bpp, part / bpp * bpp);
  // Without helpers so far (a picture of rows too wide to gather whole rows of), they start now:
  // the compressors and the slots for parts are had here, before the helpers use them.
  if (s.threads == 1) {
    const int threads = std::min(imaging::threadCount(tuning_.threads), kMaxThreads);
    const int compressors = threads > 1 ? threads + 1 : 1;
    if (compressors > 1) {
      s.compressors = platform::makeArray<Compressor>(static_cast<std::size_t>(compressors));
      if (!s.compressors) return failed(e, ENOMEM);
      for (int i = 0; i < compressors; ++i) s.compressors[i].bytesPerPixel = bpp;
    }
    s.threads = threads;
    s.pendingSlots = 2 * threads + 2;
    s.oldest = 0;
    s.pending = platform::makeArray<PendingSegment>(static_cast<std::size_t>(s.pendingSlots));
    if (!s.pending) return failed(e, ENOMEM);
    s.queue.setUp(s.pending.get(), s.compressors.get(), s.threads, s.level, s.pixelBytes);
  }
  // The parts kept for reuse replace the rows kept so far.
  if (tuning_.cacheBytes > 0 && !s.cache.prepare(kMaxCachedParts, tuning_.cacheBytes, tuning_.cacheBytes / 8))
    return failed(e, ENOMEM);
  return true;
}

bool PngEncoder::takeRowPiece(int y, int left, int columns, const std::uint8_t* bgr) {
  if (error_.failed()) return false;
  if (!state_) return fail(EINVAL);
  State& s = *state_;
  if (y != s.nextRow || y >= s.height || left != s.pieceEnd || columns < 1 || columns > s.width - left ||
      bgr == nullptr)
    return fail(EINVAL);
  imaging::SinkError e;
  if (!s.splitting && !startSplitting(e)) return fail(e.code);
  const std::size_t bpp = 3 * imaging::sampleBytesOf(s.depth);
  if (!gatherParts(s, bgr, bpp * static_cast<std::size_t>(columns), e)) return fail(e.code);
  s.pieceEnd = left + columns;
  if (s.pieceEnd < s.width) return true;
  s.pieceEnd = 0;
  ++s.nextRow;
  return true;
}

bool PngEncoder::finish() {
  if (error_.failed()) return false;
  if (!state_ || state_->nextRow != state_->height) return fail(EINVAL);
  State& s = *state_;
  imaging::SinkError e;
  bool ok = true;
  if (s.rowsInSegment > 0) ok = closeSegment(s, e);
  if (ok && (s.caching || s.splitting)) ok = writeOutPending(s, e);
  std::uint8_t trailer[4];
  putBig32(trailer, s.adler);
  ok = ok && emit(s, kFinalBlock, sizeof kFinalBlock, e) && emit(s, trailer, sizeof trailer, e) &&
       flushIdat(*s.file, s.chunk, e) && writeChunk(*s.file, "IEND", nullptr, 0, e);
  if (!ok) return fail(e.code);
  reused_ = s.reused;
  state_.reset();
  return true;
}

}  // namespace output
