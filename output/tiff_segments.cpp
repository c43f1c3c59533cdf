// SPDX-License-Identifier: MIT
#include "output/tiff_segments.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace output {

void toFileRgb(imaging::SampleDepth depth, const std::uint8_t* bgr, std::uint8_t* rgb, std::size_t bytes) noexcept {
  if (depth == imaging::SampleDepth::Sixteen) {
    for (std::size_t x = 0; x < bytes / 6; ++x, bgr += 6, rgb += 6)
      for (std::size_t k = 0; k < 3; ++k) {
        std::uint16_t v;
        std::memcpy(&v, bgr + 2 * (2 - k), 2);
        rgb[2 * k] = static_cast<std::uint8_t>(v);
        rgb[2 * k + 1] = static_cast<std::uint8_t>(v >> 8);
      }
    return;
  }
  for (std::size_t x = 0; x < bytes / 3; ++x, bgr += 3, rgb += 3) {
    rgb[0] = bgr[2];
    rgb[1] = bgr[1];
    rgb[2] = bgr[0];
  }
}

void toFileRgbInPlace(imaging::SampleDepth depth, std::uint8_t* pixels, std::size_t bytes) noexcept {
  if (depth == imaging::SampleDepth::Sixteen) {
    for (std::size_t x = 0; x < bytes / 6; ++x, pixels += 6) {
      std::uint16_t v[3];
      std::memcpy(v, pixels, 6);
      for (std::size_t k = 0; k < 3; ++k) {
        pixels[2 * k] = static_cast<std::uint8_t>(v[2 - k]);
        pixels[2 * k + 1] = static_cast<std::uint8_t>(v[2 - k] >> 8);
      }
    }
    return;
  }
  for (std::size_t x = 0; x < bytes / 3; ++x, pixels += 3) std::swap(pixels[0], pixels[2]);
}

void toBandOrderInPlace(imaging::SampleDepth depth, std::uint8_t* pixels, std::size_t bytes) noexcept {
  if (depth == imaging::SampleDepth::Sixteen) {
    for (std::size_t x = 0; x < bytes / 6; ++x, pixels += 6) {
      std::uint16_t v[3];
      for (std::size_t k = 0; k < 3; ++k) v[2 - k] = static_cast<std::uint16_t>(pixels[2 * k] | pixels[2 * k + 1] << 8);
      std::memcpy(pixels, v, 6);
    }
    return;
  }
  for (std::size_t x = 0; x < bytes / 3; ++x, pixels += 3) std::swap(pixels[0], pixels[2]);
}

namespace {

// Room beyond zlib's bound for the sync flush's empty stored block that ends a segment.
constexpr std::size_t kFlushRoom = 64;

// The two bytes that start a zlib stream of a 32 KiB window at `level`, as zlib writes them.
void zlibHeader(int level, std::uint8_t* out) noexcept {
  const unsigned levelFlags = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  unsigned header = (0x78u << 8) | (levelFlags << 6);
  header += 31 - header % 31;
  out[0] = static_cast<std::uint8_t>(header >> 8);
  out[1] = static_cast<std::uint8_t>(header);
}

}  // namespace

SegmentedStrips::~SegmentedStrips() {
  handOff_.stop();
  team_.join();
}

void SegmentedStrips::Helper::operator()(int part) const noexcept {
  Coder& coder = strips->coders_[part + 1];
  for (long long segment; (segment = strips->handOff_.claim()) >= 0;) strips->compress(segment, coder);
}

std::uint64_t SegmentedStrips::stripBound(std::uint64_t n, std::size_t segmentBytes) noexcept {
  const std::uint64_t segments = (n + segmentBytes - 1) / segmentBytes;
  // zlib's bound for a raw stream, a sync flush a segment, and the header, last block and check.
  return n + (n >> 12) + (n >> 14) + (n >> 25) + segments * (7 + kFlushRoom) + 8;
}

bool SegmentedStrips::prepare(int threads, int level, imaging::SampleDepth depth, std::size_t segmentBytes) noexcept {
  threads = std::max(threads, 1);
  depth_ = depth;
  level_ = level;
  segmentBytes_ = segmentBytes;
  // Two segments a thread in flight, the one being filled, and the last one handed over, which
  // the one being filled is compared with.
  window_ = 2 * threads + 2;
  segments_ = platform::makeArray<Segment>(static_cast<std::size_t>(window_));
  records_ = platform::makeArray<Record>(kRecords);
  coders_ = platform::makeArray<Coder>(static_cast<std::size_t>(threads));
  if (segments_ == nullptr || records_ == nullptr || coders_ == nullptr ||
      !handOff_.prepare(window_, imaging::OrderedHandOff::Release::byConsumer))
    return fail(ENOMEM, "out of memory");
  const int team = team_.start(threads - 1);
  for (int t = 0; t < team; ++t) {
    Coder& c = coders_[static_cast<std::size_t>(t)];
    c.z.zalloc = platform::allocateForZlib;
    c.z.zfree = platform::freeForZlib;
    if (deflateInit2(&c.z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return fail(ENOMEM, "out of memory");
    c.ready = true;
    c.rgb.reset(static_cast<std::uint8_t*>(platform::allocateBlock(segmentBytes)));
    if (c.rgb == nullptr) return fail(ENOMEM, "out of memory");
  }
  deflatedRoom_ = deflateBound(&coders_[0].z, static_cast<uLong>(segmentBytes)) + kFlushRoom;
  for (int i = 0; i < window_; ++i) {
    Segment& s = segments_[static_cast<std::size_t>(i)];
    s.pixels.reset(static_cast<std::uint8_t*>(platform::allocateBlock(segmentBytes)));
    s.deflated.reset(static_cast<std::uint8_t*>(platform::allocateBlock(deflatedRoom_)));
    if (s.pixels == nullptr || s.deflated == nullptr) return fail(ENOMEM, "out of memory");
  }
  last_.reset(static_cast<std::uint8_t*>(platform::allocateBlock(deflatedRoom_)));
  if (last_ == nullptr) return fail(ENOMEM, "out of memory");
  if (team > 1) team_.launch(team - 1, helper_);
  return true;
}

bool SegmentedStrips::fail(int code, const char* words) noexcept {
  handOff_.stop();
  return error_.fail(code, words);
}

// Compresses the segment into its own bytes, on the thread that claimed it.
void SegmentedStrips::compress(long long segment, Coder& coder) noexcept {
  Segment& s = slot(segment);
  s.error = 0;
  toFileRgb(depth_, s.pixels.get(), coder.rgb.get(), s.bytes);
  s.adler = static_cast<std::uint32_t>(adler32_z(1, coder.rgb.get(), s.bytes));
  z_stream& z = coder.z;
  if (deflateReset(&z) != Z_OK) {
    s.error = EIO;
  } else {
    z.next_in = coder.rgb.get();
    z.avail_in = static_cast<uInt>(s.bytes);
    z.next_out = s.deflated.get();
    z.avail_out = static_cast<uInt>(deflatedRoom_);
    // With room for zlib's bound and the flush, the flush is complete when room is left.
    if (deflate(&z, Z_SYNC_FLUSH) != Z_OK || z.avail_in != 0 || z.avail_out == 0) s.error = EIO;
    s.deflatedBytes = deflatedRoom_ - z.avail_out;
  }
  handOff_.finish(segment, s.error == 0);
}

bool SegmentedStrips::feed(const std::uint8_t* bgr, std::size_t n, Out out) noexcept {
  if (error_.failed()) return false;
  while (n > 0) {
    Segment& s = slot(filled_);
    // A full segment goes once more bytes come, so that the strip's last one is known as such.
    if (s.bytes == segmentBytes_) {
      if (!submit(false, out)) return false;
      continue;
    }
    const std::size_t part = std::min(n, segmentBytes_ - s.bytes);
    std::memcpy(s.pixels.get() + s.bytes, bgr, part);
    s.bytes += part;
    bgr += part;
    n -= part;
  }
  return true;
}

bool SegmentedStrips::endStrip(Out out) noexcept {
  if (error_.failed()) return false;
  if (slot(filled_).bytes == 0) return fail(EINVAL, nullptr);
  return submit(true, out);
}

// Records the segment being filled: equal to the last one handed over (and so to the segment
// before it), or handed to the threads. Then writes out what is done, and frees the slot of the
// next segment to hand over.
bool SegmentedStrips::submit(bool lastOfStrip, Out out) noexcept {
  Segment& s = slot(filled_);
  const bool same = filled_ > 0 && slot(filled_ - 1).bytes == s.bytes &&
                    std::memcmp(slot(filled_ - 1).pixels.get(), s.pixels.get(), s.bytes) == 0;
  while (recorded_ - recordsWritten_ == kRecords)
    if (!writeNext(out)) return false;
  Record& r = record(recorded_++);
  r.segment = same ? -1 : filled_;
  r.bytes = s.bytes;
  r.strip = strip_;
  r.firstOfStrip = !stripBegun_;
  r.lastOfStrip = lastOfStrip;
  stripBegun_ = !lastOfStrip;
  if (lastOfStrip) ++strip_;
  if (!same) handOff_.offer(++filled_);
  while (recordsWritten_ < recorded_ && writable(record(recordsWritten_)))
    if (!writeNext(out)) return false;
  while (filled_ - written_ == window_)
    if (!writeNext(out)) return false;
  slot(filled_).bytes = 0;
  return true;
}

// Writes out the next segment in order, compressing on this thread the ones no helper has
// claimed while it waits; around it the zlib header when it starts a strip, and the last block
// and the strip's Adler-32 when it ends one.
bool SegmentedStrips::writeNext(Out out) noexcept {
  const Record& r = record(recordsWritten_);
  if (r.segment >= 0) {
    while (!handOff_.finished(r.segment)) {
      const long long mine = handOff_.tryClaim();
      if (mine >= 0) {
        compress(mine, coders_[0]);
      } else if (!handOff_.await(r.segment)) {
        break;
      }
    }
    Segment& s = slot(r.segment);
    if (!handOff_.finished(r.segment) || s.error != 0)
      return fail(s.error != 0 ? s.error : EIO, "the strip could not be compressed");
    std::swap(s.deflated, last_);
    lastBytes_ = s.deflatedBytes;
    lastAdler_ = s.adler;
    handOff_.release(r.segment);
    ++written_;
  } else {
    ++reused_;
  }
  if (r.firstOfStrip) {
    std::uint8_t header[2];
    zlibHeader(level_, header);
    stripAdler_ = 1;
    if (!out(r.strip, header, sizeof header)) return fail(EIO, nullptr);
  }
  if (!out(r.strip, last_.get(), lastBytes_)) return fail(EIO, nullptr);
  stripAdler_ = static_cast<std::uint32_t>(adler32_combine(stripAdler_, lastAdler_, static_cast<z_off_t>(r.bytes)));
  if (r.lastOfStrip) {
    // An empty last block of fixed codes, then the check, most significant byte first.
    const std::uint8_t end[6] = {0x03, 0x00, static_cast<std::uint8_t>(stripAdler_ >> 24), static_cast<std::uint8_t>(stripAdler_ >> 16),
                                 static_cast<std::uint8_t>(stripAdler_ >> 8), static_cast<std::uint8_t>(stripAdler_)};
    if (!out(r.strip, end, sizeof end)) return fail(EIO, nullptr);
  }
  ++recordsWritten_;
  return true;
}

bool SegmentedStrips::finish(Out out) noexcept {
  if (error_.failed()) return false;
  if (slot(filled_).bytes != 0) return fail(EINVAL, nullptr);
  while (recordsWritten_ < recorded_)
    if (!writeNext(out)) return false;
  handOff_.stop();
  team_.join();
  return true;
}

}  // namespace output
