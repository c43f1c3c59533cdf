// SPDX-License-Identifier: MIT
#include "output/bmp_band_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/allocation.h"

namespace output {

void BmpBandWriter::FreeBlock::operator()(void* p) const noexcept { std::free(p); }

bool BmpBandWriter::fail(int code, const char* words) noexcept {
  started_ = false;
  held_.reset();
  return error_.fail(code, words);
}

bool BmpBandWriter::begin(SafeFile& file, imaging::ImageSize size) {
  if (error_.failed()) return false;
  if (started_) return fail(EINVAL, "begun twice");
  file_ = &file;
  rowsWritten_ = 0;
  const int width = size.width;
  const int height = size.height;
  if (!file.ok()) return fail(file.error());
  if (!bmpFits(width, height)) return fail(EINVAL, "the image is too large for a .bmp file");
  if (size.depth != imaging::SampleDepth::Eight) return fail(EINVAL, "a .bmp file holds 8-bit samples only");
  width_ = width;
  height_ = height;
  stride_ = platform::strideForWidth(static_cast<std::size_t>(width));
  std::uint8_t header[kBmpHeaderBytes];
  bmpHeader(width, height, header, perMetre_);
  if (!file.seekable()) {
    // Rows must reach a pipe in file order, bottom row first, and bands come top first.
    held_.reset(static_cast<std::uint8_t*>(platform::allocateBlock(stride_ * static_cast<std::size_t>(height))));
    if (!held_) return fail(ENOMEM, "out of memory");
    if (!file.append(header, sizeof header)) return fail(file.error());
    started_ = true;
    return true;
  }
  for (HeldBlock& block : blocks_) block = HeldBlock{};
  const long systemPage = sysconf(_SC_PAGESIZE);
  const std::size_t page = systemPage > 0 ? static_cast<std::size_t>(systemPage) : 4096;
  blockSize_ = std::max(page, kBlockBytes / page * page);
  spanStart_ = file.base();
  spanEnd_ = spanStart_ + kBmpHeaderBytes + stride_ * static_cast<std::size_t>(height);
  file.reserve(spanEnd_);
  if (!blockMemory_) {
    // Without it every part is written as it comes: the same bytes, more work for the system.
    blockMemory_.reset(static_cast<std::uint8_t*>(platform::allocateBlock(kHeldBlocks * blockSize_ + 64)));
    if (blockMemory_) {
      const auto at = reinterpret_cast<std::uintptr_t>(blockMemory_.get());
      blockBytes_ = blockMemory_.get() + (64 - at % 64) % 64;
    }
  }
  started_ = true;
  // The header shares its block with the bottom rows, which come last.
  if (!place(0, header, sizeof header)) return false;
  return true;
}

BmpBandWriter::Piece BmpBandWriter::stage(std::uint64_t from, std::uint64_t to, const std::uint8_t* bytes) noexcept {
  Piece piece;
  const auto own = [&piece](const void* at, std::uint64_t n) {
    if (n > 0) piece.run[piece.count++] = {const_cast<void*>(at), static_cast<std::size_t>(n)};
  };
  piece.from = from;
  piece.to = to;
  const std::uint64_t index = from / blockSize_;
  const std::uint64_t blockStart = index * blockSize_;
  const std::uint64_t wholeFrom = std::max(blockStart, spanStart_);
  const std::uint64_t wholeTo = std::min(blockStart + blockSize_, spanEnd_);
  if ((from == wholeFrom && to == wholeTo) || blockBytes_ == nullptr) {
    own(bytes, to - from);
    return piece;
  }
  int slot = -1;
  for (int i = 0; i < kHeldBlocks && slot < 0; ++i)
    if (blocks_[i].used && blocks_[i].index == index) slot = i;
  const std::uint64_t n = to - from;
  if (slot >= 0 && blocks_[slot].filled + n >= wholeTo - wholeFrom) {
    // The last part of the block: the block goes out as what was held around this part and the
    // part itself, from where it lies.
    const std::uint8_t* held = blockBytes_ + static_cast<std::size_t>(slot) * blockSize_ - blockStart;
    own(held + wholeFrom, from - wholeFrom);
    own(bytes, n);
    own(held + to, wholeTo - to);
    piece.from = wholeFrom;
    piece.to = wholeTo;
    piece.slot = slot;
    return piece;
  }
  for (int i = 0; i < kHeldBlocks && slot < 0; ++i)
    if (!blocks_[i].used) {
      slot = i;
      blocks_[i] = HeldBlock{};
      blocks_[i].index = index;
      blocks_[i].used = true;
    }
  const std::size_t at = static_cast<std::size_t>(from - blockStart);
  const std::size_t end = at + static_cast<std::size_t>(n);
  HeldBlock* block = slot >= 0 ? &blocks_[slot] : nullptr;
  // A run that meets one already held joins it; otherwise it needs a place of its own.
  int joined = -1;
  for (int r = 0; block != nullptr && r < block->runs && joined < 0; ++r)
    if (block->run[r][1] == at || block->run[r][0] == end) joined = r;
  if (block == nullptr || (joined < 0 && block->runs == kHeldRuns)) {
    own(bytes, n);  // no room: written as it is
    return piece;
  }
  if (joined >= 0) {
    block->run[joined][0] = std::min(block->run[joined][0], at);
    block->run[joined][1] = std::max(block->run[joined][1], end);
  } else {
    block->run[block->runs][0] = at;
    block->run[block->runs][1] = end;
    ++block->runs;
  }
  std::memcpy(blockBytes_ + static_cast<std::size_t>(slot) * blockSize_ + at, bytes, static_cast<std::size_t>(n));
  block->filled += static_cast<std::size_t>(n);
  piece.count = 0;  // held back
  return piece;
}

bool BmpBandWriter::place(std::uint64_t offset, const std::uint8_t* bytes, std::size_t n) {
  if (n == 0) return true;
  const std::uint64_t base = file_->base();
  const std::uint64_t from = base + offset;
  const std::uint64_t to = from + n;
  // [from, headEnd) and [tailStart, to) lie in blocks that this part shares; between them, whole blocks.
  const std::uint64_t headEnd = std::min(to, (from + blockSize_ - 1) / blockSize_ * blockSize_);
  const std::uint64_t tailStart = std::max(headEnd, to / blockSize_ * blockSize_);
  Piece parts[3];
  int count = 0;
  if (headEnd > from) parts[count++] = stage(from, headEnd, bytes);
  if (tailStart > headEnd) {
    Piece& middle = parts[count++];
    middle.run[middle.count++] = {const_cast<std::uint8_t*>(bytes + (headEnd - from)), static_cast<std::size_t>(tailStart - headEnd)};
    middle.from = headEnd;
    middle.to = tailStart;
  }
  if (to > tailStart) parts[count++] = stage(tailStart, to, bytes + (tailStart - from));
  // What is written now is one run: the blocks held back can only lie at its ends.
  struct iovec run[9];
  int pieces = 0;
  std::uint64_t start = 0;
  for (int i = 0; i < count; ++i) {
    if (parts[i].count == 0) continue;
    if (pieces == 0) start = parts[i].from;
    for (int j = 0; j < parts[i].count; ++j) run[pieces++] = parts[i].run[j];
  }
  const bool written = pieces == 0 || file_->writeAt(start - base, run, pieces);
  for (int i = 0; i < count; ++i)
    if (parts[i].slot >= 0) blocks_[parts[i].slot].used = false;
  return written || fail(file_->error());
}

bool BmpBandWriter::flushHeld() {
  for (HeldBlock& block : blocks_) {
    if (!block.used) continue;
    block.used = false;
    const std::uint64_t blockStart = block.index * blockSize_;
    const std::uint8_t* bytes = blockBytes_ + static_cast<std::size_t>(&block - blocks_) * blockSize_;
    for (int r = 0; r < block.runs; ++r)
      if (!file_->writeAt(blockStart + block.run[r][0] - file_->base(), bytes + block.run[r][0],
                          block.run[r][1] - block.run[r][0]))
        return fail(file_->error());
  }
  return true;
}

bool BmpBandWriter::take(const imaging::Band& band) {
  if (error_.failed()) return false;
  if (!started_ || band.width != width_ || band.imageHeight != height_ || band.stride != stride_ ||
      band.depth != imaging::SampleDepth::Eight ||
      band.top < 0 || band.rows < 1 || band.top + static_cast<long long>(band.rows) > height_)
    return fail(EINVAL, "a band out of place");
  if (band.isPiece() && (band.rows != 1 || band.left < 0 || band.columns < 0 ||
                         band.left + static_cast<long long>(band.columns) > width_))
    return fail(EINVAL, "a piece of a row out of place");
  // The band's bottom row is file row height - top - rows, and its memory runs upwards from it;
  // a piece lies inside its row.
  const std::size_t offset = static_cast<std::size_t>(height_ - band.top - band.rows) * stride_ +
                             3 * static_cast<std::size_t>(band.left);
  if (held_) {
    std::memcpy(held_.get() + offset, band.bits, band.byteSize());
  } else if (!place(kBmpHeaderBytes + offset, band.bits, band.byteSize())) {
    return false;
  }
  // Rows are counted as their last piece arrives.
  if (!band.isPiece() || band.left + band.columns == width_) rowsWritten_ += band.rows;
  return true;
}

std::size_t BmpBandWriter::copyOrigin() const noexcept {
  // Gives the start of the pixel area, as a memory address when rows are held and otherwise as a
  // place counted from the file's base.
  if (held_) return reinterpret_cast<std::uintptr_t>(held_.get());
  return file_ != nullptr ? static_cast<std::size_t>(file_->base() + kBmpHeaderBytes) : 0;
}

bool BmpBandWriter::finish() {
  if (error_.failed()) return false;
  if (!started_ || rowsWritten_ != height_) return fail(EINVAL, "rows are missing");
  started_ = false;
  if (!held_ && !flushHeld()) return false;
  if (held_) {
    const bool written = file_->append(held_.get(), stride_ * static_cast<std::size_t>(height_));
    held_.reset();
    if (!written) return fail(file_->error());
  }
  return true;
}

}  // namespace output
