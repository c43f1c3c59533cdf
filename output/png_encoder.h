// SPDX-License-Identifier: MIT
#pragma once
// Encodes a picture as an RGB PNG file of 8-bit samples, or 16-bit (big-endian) for bands of
// 16-bit samples (colour type 2, no interlacing, no alpha, and no
// chunks but IHDR, IDAT and IEND unless tags are asked for) from bands
// of rows handed over top to bottom, writing through a SafeFile by appending only, so that a pipe
// or a terminal works as well as a regular file. The caller commits the file after finish().
//
// The rows are cut into segments of a fixed number of rows, each deflated on its own and ended
// with a full flush, and each segment's first row is filtered without looking at the row above.
// A segment is then self-contained, and one whose pixels equal those of an earlier segment reuses
// that segment's compressed bytes instead of compressing them again: pattern images repeat their
// rows with the cells. Reuse is decided by comparing the pixels byte for byte, so the file is the
// same whether or not anything was reused. A band sink (imaging/band_sink.h) whose target is the
// SafeFile.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/band.h"
#include "imaging/band_sink.h"

namespace output {

class SafeFile;
struct PngEncoderState;

struct PngEncoderTuning {
  int level = 6;                    // zlib compression level, 0 to 9
  int segmentRows = 0;              // rows per self-contained segment; 0 chooses from the width
  std::size_t cacheBytes = 32 << 20;  // pixels and compressed bytes kept for reuse; 0 keeps none
  int threads = 0;                  // threads compressing segments side by side; 0: the
                                    // program's count (imaging::threadCount), at most 16
  std::size_t partBytes = 0;        // pixel bytes per segment of a row handed over in pieces,
                                    // rounded down to whole pixels; 0: about 1 MiB
};

// What a PNG may say about its pixels besides their values; nothing by default.
struct PngTags {
  int ppi = 0;        // a pHYs chunk of this many pixels per inch, stored per metre; 0: none
  bool srgb = false;  // an sRGB chunk, with the gAMA and cHRM that say the same to older readers
};

class PngEncoder {
 public:
  PngEncoder() noexcept;
  explicit PngEncoder(const PngEncoderTuning& tuning) noexcept;
  ~PngEncoder();
  PngEncoder(const PngEncoder&) = delete;
  PngEncoder& operator=(const PngEncoder&) = delete;

  // Writes the signature and the header chunk for a size.width x size.height picture (each 1 or
  // more) into `file` and gets ready for its rows. False when the size is not positive, memory
  // is short or the file fails; error() says which.
  bool begin(SafeFile& file, imaging::ImageSize size);
  // The chunks begin() writes after the header; set before begin().
  void setTags(const PngTags& tags) noexcept { tags_ = tags; }
  // Encodes the band's rows. Bands come top to bottom, each starting at the row after the last
  // one taken, `width` pixels wide. False on a band out of order or of another width, or when
  // memory or the file fails; after a failure every call fails.
  // A piece of a row (Band::isPiece), for rows too wide to hand over whole: a row's pieces come
  // left to right, the rows in order, mixed with whole bands as long as every row is given
  // once. From the first piece on, every row is filtered with Sub, the one filter that needs
  // neither the row above nor the whole row first, and cut into parts of a fixed length that
  // are compressed side by side as segments are; a part reuses the bytes of an equal part
  // (the same pixels, the same pixel to its left, the same place at the row's start or not).
  bool take(const imaging::Band& band);
  // After the last row: writes the end of the compressed data and the end chunk. False when
  // rows are missing or the file fails. The file is left for the caller to commit.
  bool finish();

  // The first failure (EINVAL for misuse, ENOMEM, or the file's own error); code 0 while there
  // has been none.
  imaging::SinkError error() const noexcept { return error_.get(); }
  // Segments whose compressed bytes were reused, for benchmarks and tests.
  std::uint64_t reusedSegments() const noexcept;

 private:
  bool fail(int error) noexcept;
  bool takeRowPiece(int y, int left, int columns, const std::uint8_t* bgr);
  bool startSplitting(imaging::SinkError& error);

  PngEncoderTuning tuning_;
  PngTags tags_;
  std::unique_ptr<PngEncoderState> state_;
  std::uint64_t reused_ = 0;
  imaging::FirstError error_;
};

}  // namespace output
