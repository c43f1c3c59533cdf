// SPDX-License-Identifier: MIT
#pragma once
// PNG's framing: the signature, chunks with their length and CRC, and the image data gathered
// into IDAT chunks of a fixed size on their way to the file.
#include <cstddef>
#include <cstdint>

#include "output/byte_buffer.h"
#include "output/byte_order.h"
#include "imaging/band_sink.h"
#include "output/safe_file.h"

namespace output::png {

inline constexpr std::size_t kChunkDataBytes = 1 << 20;  // image data per IDAT chunk
inline constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// A final, empty block with fixed codes: ends the deflate data after the last flushed segment.
inline constexpr std::uint8_t kFinalBlock[2] = {0x03, 0x00};

// The PNG encoder's steps return false on failure and leave its errno in `error` for the caller
// (words only where the step has its own; the encoder words the rest): `return failed(error, ENOMEM);`.
inline bool failed(imaging::SinkError& error, int code) noexcept {
  error = imaging::SinkError{code, nullptr};
  return false;
}

// One whole chunk: length, type, data, CRC. False when the file refuses it.
bool writeChunk(SafeFile& file, const char type[4], const std::uint8_t* data, std::uint32_t n, imaging::SinkError& error);

// `chunk` gathers an IDAT chunk: 8 bytes for its length and type, then its data, with room for
// kChunkDataBytes reserved up front.
// Writes what was gathered as one IDAT chunk, if anything.
bool flushIdat(SafeFile& file, Bytes& chunk, imaging::SinkError& error);
// Adds compressed bytes, writing each chunk as it fills.
bool emitIdat(SafeFile& file, Bytes& chunk, const std::uint8_t* bytes, std::size_t n, imaging::SinkError& error);

}  // namespace output::png
