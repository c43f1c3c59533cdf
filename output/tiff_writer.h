// SPDX-License-Identifier: MIT
#pragma once
// A TIFF file written as the bands come: 8-bit RGB (16-bit for bands of 16-bit samples), chunky, top row first, in strips of a fixed
// number of rows, each strip deflated (compression 8, a zlib stream per strip) by its own
// thread and handed to libtiff as it is, so that libtiff only lays out the file. A strip whose
// pixels equal those of a strip kept from before (compared byte for byte) is given that
// strip's compressed bytes again: pattern images repeat. The file is the same either way. The
// strips of rows too long for that are deflated in segments by every thread at once instead
// (output/tiff_segments.h), each still one zlib stream. It
// carries the sRGB ICC profile (unless told not to) and, when asked, its resolution in pixels
// per inch.
//
// The file is written through a SafeFile at offsets (libtiff writes its directory after the
// strips and points the header at it), so it needs a regular file: a pipe or a device is
// refused at begin(). The file is a BigTIFF when the strips, were none of them to shrink, would
// take it past the 4 GiB that classic TIFF offsets can reach; otherwise a classic TIFF.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/band.h"
#include "imaging/band_sink.h"
#include "platform/bitmap.h"

namespace output {

class SafeFile;
struct TiffWriterState;

struct TiffSettings {
  int threads = 0;   // threads deflating strips side by side; 0: imaging::threadCount(0)
  int level = 6;     // zlib level, 0 to 9
  int ppi = 0;       // pixels per inch written into the resolution tags; 0 writes none
  int stripRows = 0; // rows per strip; 0: the least power of two of 512 KiB or more
  bool srgbProfile = true;  // the sRGB ICC profile; false writes no colour tag
  // Rows of more bytes than this are long (0: 8 MiB, rows too wide to keep for reuse): their
  // strips are deflated in segments of `segmentBytes` side by side (0: 768 KiB; rounded up to
  // whole pixels), each strip still one zlib stream. Tests set both small.
  std::size_t longRowBytes = 0;
  std::size_t segmentBytes = 0;
};

class TiffWriter {
 public:
  explicit TiffWriter(const TiffSettings& settings = {}) noexcept;
  ~TiffWriter();
  TiffWriter(const TiffWriter&) = delete;
  TiffWriter& operator=(const TiffWriter&) = delete;

  // Starts the file for a size.width x size.height picture (each 1 or more).
  bool begin(SafeFile& file, imaging::ImageSize size);
  // The next band, or the next piece of a row; bands come top to bottom, each row once, the
  // pieces of a row left to right. Rows in pieces are gathered until the row is whole.
  bool take(const imaging::Band& band);
  // After the last row: the strips still held and the directory. The file is left for the
  // caller to commit.
  bool finish();
  imaging::SinkError error() const noexcept { return error_.get(); }

  // Whether begin() chose BigTIFF, for tests.
  bool bigTiff() const noexcept;
  // Strips whose compressed bytes were those of an equal strip before them, for tests.
  std::uint64_t reusedStrips() const noexcept;
  // Whether begin() found the rows long, and the segments of their strips written from the
  // bytes of an equal segment before them, for tests.
  bool longRows() const noexcept;
  std::uint64_t reusedSegments() const noexcept;

 private:
  bool flushStrips();
  bool takeLongRow(const std::uint8_t* bgr, std::size_t bytes, bool endsRow);
  bool segmentsFailed();

  TiffSettings settings_;
  std::unique_ptr<TiffWriterState> state_;
  imaging::FirstError error_;
};

}  // namespace output
