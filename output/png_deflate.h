// SPDX-License-Identifier: MIT
#pragma once
// Filtering and deflating the rows of one PNG segment: a compressor per thread, and where its
// output goes (straight into the file's IDAT chunks, or into a segment's own buffer). Every
// operation returns 0 or an errno value.
#include <zlib.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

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
    z.zalloc = platform::allocateForZlib;
    z.zfree = platform::freeForZlib;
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


// Where a compressor's output goes: straight to the file's IDAT chunks, or into a segment's own
// buffer (`collect`).
struct DeflateOut {
  SafeFile* file = nullptr;
  Bytes* chunk = nullptr;
  Bytes* collect = nullptr;
  int put(const std::uint8_t* bytes, std::size_t n) const;
};

// Runs the compressor over what it was given and passes its output on.
int drain(Compressor& c, int flush, const DeflateOut& sink);
// Starts a segment: a fresh dictionary and a fresh Adler-32.
int startSegment(Compressor& c);
// Compresses filtered bytes and counts them into the segment's Adler-32.
int feed(Compressor& c, const std::uint8_t* bytes, std::size_t n, const DeflateOut& sink);
// Filters and compresses one row given as blue-green-red: bytes, or native 16-bit samples when
// the compressor's bytesPerPixel is 6.
int encodeRow(Compressor& c, const std::uint8_t* bgr, std::size_t pixelBytes, bool firstOfSegment,
              const DeflateOut& sink);
// `bytes` of native 16-bit blue-green-red samples as the PNG's red-green-blue, big-endian.
void toBigEndianRgb(const std::uint8_t* bgr, std::uint8_t* rgb, std::size_t bytes);
// Ends the segment on a full flush: byte-aligned, and nothing after it refers back into it.
int endSegment(Compressor& c, const DeflateOut& sink);

}  // namespace output::png
