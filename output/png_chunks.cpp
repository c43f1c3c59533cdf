// SPDX-License-Identifier: MIT
#include "output/png_chunks.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace output::png {

// Both ways to the file frame a chunk alike: big-endian length, type, data, then a CRC over type
// and data but not the length. writeChunk sends a caller's buffer as it is, while emitIdat gathers
// bytes behind 8 reserved ones that flushIdat fills in just before writing.
bool writeChunk(SafeFile& file, const char type[4], const std::uint8_t* data, std::uint32_t n, imaging::SinkError& error) {
  std::uint8_t head[8];
  putBig32(head, n);
  std::memcpy(head + 4, type, 4);
  uLong crc = crc32(0L, head + 4, 4);
  if (n > 0) crc = crc32(crc, data, n);
  std::uint8_t tail[4];
  putBig32(tail, static_cast<std::uint32_t>(crc));
  if (file.append(head, 8) && (n == 0 || file.append(data, n)) && file.append(tail, 4)) return true;
  return failed(error, file.error());
}

bool flushIdat(SafeFile& file, Bytes& chunk, imaging::SinkError& error) {
  // The buffer must already hold its 8 reserved bytes, or this subtraction wraps around.
  const std::size_t n = chunk.size() - 8;
  if (n == 0) return true;
  std::uint8_t* head = chunk.data();
  putBig32(head, static_cast<std::uint32_t>(n));
  std::memcpy(head + 4, "IDAT", 4);
  std::uint8_t tail[4];
  putBig32(tail, static_cast<std::uint32_t>(crc32(0L, head + 4, static_cast<uInt>(n + 4))));
  if (!file.append(head, n + 8) || !file.append(tail, 4)) return failed(error, file.error());
  chunk.resize(8);
  return true;
}

bool emitIdat(SafeFile& file, Bytes& chunk, const std::uint8_t* bytes, std::size_t n, imaging::SinkError& error) {
  while (n > 0) {
    // With 1,048,000 data bytes gathered, 576 more fit: 1,000 new ones split into 576 and 424, the
    // rest waiting for a later flush.
    const std::size_t part = std::min(8 + kChunkDataBytes - chunk.size(), n);
    chunk.append(bytes, part);  // cannot fail: the chunk's whole size was reserved at the start
    bytes += part;
    n -= part;
    if (chunk.size() == 8 + kChunkDataBytes && !flushIdat(file, chunk, error)) return false;
  }
  return true;
}

}  // namespace output::png
