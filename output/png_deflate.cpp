// SPDX-License-Identifier: MIT
#include "output/png_deflate.h"

#include <algorithm>
#include <cstring>

#include "output/png_chunks.h"
#include "output/png_filters.h"

namespace output::png {

bool DeflateOut::put(const std::uint8_t* bytes, std::size_t n, imaging::SinkError& error) const {
  if (collect == nullptr) return emitIdat(*file, *chunk, bytes, n, error);
  return collect->append(bytes, n) || failed(error, ENOMEM);
}

// Runs the compressor over what it was given and passes its output on.
bool drain(Compressor& c, int flush, const DeflateOut& sink, imaging::SinkError& error) {
  for (;;) {
    c.z.next_out = c.out.data();
    c.z.avail_out = static_cast<uInt>(kDeflateOutBytes);
    const int r = deflate(&c.z, flush);
    if (r != Z_OK && r != Z_BUF_ERROR) return failed(error, r == Z_MEM_ERROR ? ENOMEM : EIO);
    const std::size_t produced = kDeflateOutBytes - c.z.avail_out;
    if (produced > 0 && !sink.put(c.out.data(), produced, error)) return false;
    // Output space left over means that the compressor has nothing more to give for now.
    if (c.z.avail_out != 0) return true;
  }
}

bool startSegment(Compressor& c, imaging::SinkError& error) {
  if (deflateReset(&c.z) != Z_OK) return failed(error, EIO);
  c.adler = 1;
  c.filteredBytes = 0;
  return true;
}

// Compresses filtered bytes and counts them into the segment's Adler-32.
bool feed(Compressor& c, const std::uint8_t* bytes, std::size_t n, const DeflateOut& sink, imaging::SinkError& error) {
  // A row may be longer than one call of zlib takes.
  for (std::size_t at = 0; at < n;) {
    const std::size_t part = std::min<std::size_t>(n - at, std::size_t{1} << 30);
    c.adler = static_cast<std::uint32_t>(adler32(c.adler, bytes + at, static_cast<uInt>(part)));
    c.z.next_in = const_cast<std::uint8_t*>(bytes + at);  // zlib does not write through it
    c.z.avail_in = static_cast<uInt>(part);
    if (!drain(c, Z_NO_FLUSH, sink, error)) return false;
    at += part;
  }
  c.filteredBytes += n;
  return true;
}

void toBigEndianRgb(const std::uint8_t* bgr, std::uint8_t* rgb, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; i += 6) {
    for (std::size_t k = 0; k < 3; ++k) {
      std::uint16_t v;
      std::memcpy(&v, bgr + i + 2 * (2 - k), 2);
      rgb[i + 2 * k] = static_cast<std::uint8_t>(v >> 8);
      rgb[i + 2 * k + 1] = static_cast<std::uint8_t>(v);
    }
  }
}

void toPngRgb(const std::uint8_t* bgr, std::uint8_t* rgb, std::size_t bytes, bool wide) {
  if (wide) {
    toBigEndianRgb(bgr, rgb, bytes);
    return;
  }
  for (std::size_t i = 0; i < bytes; i += 3) {
    rgb[i] = bgr[i + 2];
    rgb[i + 1] = bgr[i + 1];
    rgb[i + 2] = bgr[i];
  }
}

// Filters and compresses one row given as blue-green-red.
bool encodeRow(Compressor& c, const std::uint8_t* bgr, std::size_t pixelBytes, bool firstOfSegment,
               const DeflateOut& sink, imaging::SinkError& error) {
  std::uint8_t* rgb = c.current.data();
  toPngRgb(bgr, rgb, pixelBytes, c.bytesPerPixel == 6);
  // A segment's bytes may be reused below some other row, so its first row must not depend on
  // the row above.
  const std::uint8_t* up = firstOfSegment ? nullptr : c.previous.data();
  const PngFilter filter = choosePngFilter(rgb, up, pixelBytes, c.bytesPerPixel);
  std::uint8_t* row = c.filtered.data();
  row[0] = filter;
  applyPngFilter(filter, rgb, up, pixelBytes, row + 1, c.bytesPerPixel);
  if (!feed(c, row, pixelBytes + 1, sink, error)) return false;
  c.previous.swap(c.current);
  return true;
}

// Ends the segment on a full flush: byte-aligned, and nothing after it refers back into it.
bool endSegment(Compressor& c, const DeflateOut& sink, imaging::SinkError& error) {
  c.z.next_in = nullptr;
  c.z.avail_in = 0;
  return drain(c, Z_FULL_FLUSH, sink, error);
}

}  // namespace output::png
