// SPDX-License-Identifier: MIT
#pragma once
// A .bmp file written band by band: the 54 header bytes first, then each band's rows at their
// own offset, since the file stores the rows bottom-up while bands arrive top to bottom. The
// bytes are those of the whole image written at once: file header, info header (24 bits, 300
// pixels per metre), then the bottom-up pixel array with each row padded to a multiple of 4.
// A band sink (imaging/band_sink.h) whose target is the SafeFile.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/band.h"
#include "imaging/band_sink.h"
#include "output/bmp_writer.h"
#include "output/safe_file.h"

namespace output {

class BmpBandWriter {
 public:
  BmpBandWriter() = default;
  // A writer whose header says `perMetre` pixels per metre instead of the usual 300.
  explicit BmpBandWriter(int perMetre) noexcept : perMetre_(perMetre) {}
  BmpBandWriter(const BmpBandWriter&) = delete;
  BmpBandWriter& operator=(const BmpBandWriter&) = delete;

  // Writes the header of a size.width x size.height image into `file`. False when the size does
  // not fit the format, memory runs out, or the file refuses the bytes.
  bool begin(SafeFile& file, imaging::ImageSize size);
  // Writes one band, or one piece of a row, at its place. Bands may come in any order, each row
  // once; the pieces of a row from left to right.
  bool take(const imaging::Band& band);
  // After begin: where the pixel array's first byte goes (the file offset, or the address of the
  // copy kept for an unseekable file), for placing bands so that they are copied fastest.
  std::size_t copyOrigin() const noexcept;
  // True once every row was written. A file that cannot be written at an offset (a pipe, a
  // device) gets the pixel array appended here, from a copy kept until now.
  bool finish();
  // The first failure: the file's own error, ENOMEM, or EINVAL for a size or band out of place.
  imaging::SinkError error() const noexcept { return error_.get(); }

 private:
  bool fail(int code, const char* words = nullptr) noexcept;

  SafeFile* file_ = nullptr;
  int perMetre_ = kBmpDefaultPixelsPerMetre;
  imaging::FirstError error_;
  int width_ = 0;
  int height_ = 0;
  std::size_t stride_ = 0;
  long long rowsWritten_ = 0;
  bool started_ = false;
  struct FreeBlock {
    void operator()(void* p) const noexcept;
  };
  std::unique_ptr<std::uint8_t[], FreeBlock> held_;  // the pixel array, for an unseekable file
};

}  // namespace output
