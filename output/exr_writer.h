// SPDX-License-Identifier: MIT
#pragma once
// An OpenEXR file written as the bands come: one part of scan lines, channels R, G and B as half
// floats, ZIP compression (16 lines a block), the chromaticities of sRGB (those of Rec. 709,
// D65 white) unless told not to. Each sRGB sample (a byte, or at 16 bits a 16-bit sample) is
// written as the linear light it stands for: the sRGB transfer function decoded, 0 to 1, rounded
// to the nearest half.
//
// The table of the blocks' places is written after them at the front of the file, so the file
// needs a regular one: a pipe or a device is refused at begin(). The blocks are decoded to halves
// and compressed on the writer's own threads, as many as the settings ask for and its memory
// holds, while the bands still come; they are written in order on the calling thread. Every
// failure, on any thread, comes back as the writer's error.
#include <cstdint>
#include <memory>

#include "imaging/band.h"
#include "imaging/band_sink.h"
#include "platform/bitmap.h"

namespace output {

class SafeFile;
struct ExrWriterState;

struct ExrSettings {
  int threads = 0;  // threads compressing blocks side by side; 0: imaging::threadCount(0)
  bool chromaticities = true;  // the sRGB primaries and white; false writes no colour tag
};

// The half-float bits that 8-bit sRGB value v is written as.
std::uint16_t linearHalfOfSrgb(std::uint8_t v) noexcept;
// The same for a 16-bit sample (v / 65535); 257 b is written as byte b is.
std::uint16_t linearHalfOfSrgb16(std::uint16_t v) noexcept;

class ExrWriter {
 public:
  explicit ExrWriter(const ExrSettings& settings = {}) noexcept;
  ~ExrWriter();
  ExrWriter(const ExrWriter&) = delete;
  ExrWriter& operator=(const ExrWriter&) = delete;

  // Writes the header of a size.width x size.height picture (each 1 or more).
  bool begin(SafeFile& file, imaging::ImageSize size);
  // The next band, or the next piece of a row; bands come top to bottom, each row once, the
  // pieces of a row left to right. Rows in pieces are gathered until the row is whole.
  bool take(const imaging::Band& band);
  // After the last row: the lines still held and the table of blocks. The file is left for the
  // caller to commit.
  bool finish();
  imaging::SinkError error() const noexcept { return error_.get(); }

 private:
  bool rowTaken();
  bool writeBatches(long long last);
  bool failedBatches();

  ExrSettings settings_;
  std::unique_ptr<ExrWriterState> state_;
  imaging::FirstError error_;
};

}  // namespace output
