// SPDX-License-Identifier: MIT
#pragma once
// Filtering and deflating the rows of one PNG segment: a compressor per thread, and where its
// output goes (straight into the file's IDAT chunks, or into a segment's own buffer). Every
// operation that can fail returns false and leaves the errno in its `error`.
#include <zlib.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "imaging/band_sink.h"
#include "output/byte_buffer.h"
#include "output/safe_file.h"
#include "platform/allocation.h"

namespace output::png {

inline constexpr std::size_t kDeflateOutBytes = 256 * 1024;

// What one thread needs to filter and compress segments.
struct Compressor {
  z_stream z{};
  bool ready = false;
  std::size_t bytesPerPixel = 3;  // 3 for 8-bit samples, 6 for 16-bit
  Bytes previous;  // the row above, red-green-blue (16-bit samples big-endian)
  Bytes current;
  Bytes filtered;  // one row with its filter byte
  Bytes out;       // compressor output
  Bytes periods;   // of a segment's rows as they are kept, and the scratch that finds them
  Bytes periodScratch;
  Bytes partRgb;       // a stretch of a row's part as red-green-blue, and filtered
  Bytes partFiltered;
  std::size_t partPeriod = 0;  // the period the last part kept repeated with
  std::uint32_t adler = 1;  // of the segment's filtered bytes so far
  std::uint64_t filteredBytes = 0;

  Compressor() = default;
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
  ~Compressor() {
    if (ready) deflateEnd(&z);
  }

  // The compressor itself.
  bool prepare(int level, imaging::SinkError& error) {
    if (ready) return true;
    if (!out.resize(kDeflateOutBytes)) return fail(error, ENOMEM);
    // Raw deflate: the zlib header and the Adler-32 trailer go around all segments.
    z.zalloc = platform::allocateForZlib;
    z.zfree = platform::freeForZlib;
    const int r = deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    if (r != Z_OK) return fail(error, r == Z_MEM_ERROR ? ENOMEM : EIO);
    ready = true;
    return true;
  }
  // And the rows that filtering whole rows needs; rows handed over in pieces need none.
  bool prepare(int level, std::size_t pixelBytes, imaging::SinkError& error) {
    if (!prepare(level, error)) return false;
    if (filtered.size() == pixelBytes + 1) return true;
    if (previous.resize(pixelBytes) && current.resize(pixelBytes) && filtered.resize(pixelBytes + 1)) return true;
    return fail(error, ENOMEM);
  }

 private:
  static bool fail(imaging::SinkError& error, int code) noexcept {
    error = imaging::SinkError{code, nullptr};
    return false;
  }
};


// Where a compressor's output goes: straight to the file's IDAT chunks, or into a segment's own
// buffer (`collect`).
struct DeflateOut {
  SafeFile* file = nullptr;
  Bytes* chunk = nullptr;
  Bytes* collect = nullptr;
  bool put(const std::uint8_t* bytes, std::size_t n, imaging::SinkError& error) const;
};

// Runs the compressor over what it was given and passes its output on.
bool drain(Compressor& c, int flush, const DeflateOut& sink, imaging::SinkError& error);
// Starts a segment: a fresh dictionary and a fresh Adler-32.
bool startSegment(Compressor& c, imaging::SinkError& error);
// Compresses filtered bytes and counts them into the segment's Adler-32.
bool feed(Compressor& c, const std::uint8_t* bytes, std::size_t n, const DeflateOut& sink, imaging::SinkError& error);
// Filters and compresses one row given as blue-green-red: bytes, or native 16-bit samples when
// the compressor's bytesPerPixel is 6.
bool encodeRow(Compressor& c, const std::uint8_t* bgr, std::size_t pixelBytes, bool firstOfSegment,
               const DeflateOut& sink, imaging::SinkError& error);
// `bytes` of native 16-bit blue-green-red samples as the PNG's red-green-blue, big-endian.
void toBigEndianRgb(const std::uint8_t* bgr, std::uint8_t* rgb, std::size_t bytes);
// `bytes` of blue-green-red pixels as the PNG's red-green-blue: bytes, or native 16-bit samples
// (big-endian in the PNG) when `wide`.
void toPngRgb(const std::uint8_t* bgr, std::uint8_t* rgb, std::size_t bytes, bool wide);
// Ends the segment on a full flush: byte-aligned, and nothing after it refers back into it.
bool endSegment(Compressor& c, const DeflateOut& sink, imaging::SinkError& error);

}  // namespace output::png
