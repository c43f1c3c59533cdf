// SPDX-License-Identifier: MIT
#pragma once
// A .bmp file written band by band: the 54 header bytes first, then each band's rows at their
// own offset, since the file stores the rows bottom-up while bands arrive top to bottom. The
// bytes are those of the whole image written at once: file header, info header (24 bits, 300
// pixels per metre), then the bottom-up pixel array with each row padded to a multiple of 4.
// A band sink (imaging/band_sink.h) whose target is the SafeFile.
//
// Every write into a seekable file starts and ends at a boundary of the file's 64 KiB blocks
// (or at its end): the bytes of a band in blocks that it fills only in part are held, in a block
// of their own, until the band that fills the rest comes, and go out with that band's bytes from
// where they lie. The system then keeps the file's cached pages in large pieces and handles each
// page once; writes that split pages cost it about a tenth more on a disk (the header's 54 bytes
// put every band's edge inside a page). Larger blocks gain no more there and copy more of each
// band, which a filesystem in memory only pays for.
#include <sys/uio.h>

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
  // Writes the n bytes at file offset `offset` (past the file's base), those in part-filled
  // blocks held back until their block is whole.
  bool place(std::uint64_t offset, const std::uint8_t* bytes, std::size_t n);
  // A part [from, to) of one block, and what to write of that block now: `count` pieces that
  // cover [from, to) (the whole block with what was held of it), or none while it is held back.
  struct Piece {
    struct iovec run[3] = {};
    int count = 0;
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    int slot = -1;  // the held block this completes, freed once written
  };
  Piece stage(std::uint64_t from, std::uint64_t to, const std::uint8_t* bytes) noexcept;
  // Writes out what is held of blocks that never filled.
  bool flushHeld();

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

  // Blocks of the file filled in part, in absolute file offsets: the image's bytes lie in
  // [spanStart_, spanEnd_). With no room for a block, a part is written as it is.
  static constexpr int kHeldBlocks = 4;
  static constexpr std::size_t kBlockBytes = std::size_t{64} << 10;
  // A block's bytes held so far, as runs within it: a block that never fills (a part of it was
  // written as it came, for want of room) goes out run by run at the end, over nothing else.
  static constexpr int kHeldRuns = 4;
  struct HeldBlock {
    std::uint64_t index = 0;  // the block's number in the file
    std::size_t filled = 0;   // bytes of it held so far
    bool used = false;
    int runs = 0;
    std::size_t run[kHeldRuns][2] = {};  // [from, to) within the block
  };
  HeldBlock blocks_[kHeldBlocks];
  std::unique_ptr<std::uint8_t[], FreeBlock> blockMemory_;
  std::uint8_t* blockBytes_ = nullptr;  // kHeldBlocks blocks, 64-byte aligned, inside blockMemory_
  std::uint64_t spanStart_ = 0;
  std::uint64_t spanEnd_ = 0;
  std::size_t blockSize_ = 4096;
};

}  // namespace output
