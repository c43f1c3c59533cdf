// SPDX-License-Identifier: MIT
#include "platform/bitmap.h"

#include "platform/allocation.h"

#include <cassert>
#include <cstdlib>
#include <cstdint>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace platform {

BitmapHandle Bitmap::create(int width, int height) noexcept {
  if (width < 1 || height < 1) return nullptr;
  const std::size_t stride = strideForWidth(static_cast<std::size_t>(width));
  if (stride > kMaxBitmapBytes / static_cast<std::size_t>(height)) return nullptr;
  const std::size_t bytes = stride * static_cast<std::size_t>(height);
  auto* bits = static_cast<std::uint8_t*>(allocateZeroedBlock(bytes, 1));
  if (bits == nullptr) return nullptr;
  Bitmap* bitmap = allocationPermitted() ? new (std::nothrow) Bitmap(width, height, stride, bits) : nullptr;
  if (bitmap == nullptr) {
    std::free(bits);
    return nullptr;
  }
  return BitmapHandle(bitmap);
}

namespace {

// Calls advise(start, length) for the whole pages inside `bytes` at `bits`, when there are
// enough of them to matter; the allocator owns whatever surrounds the pixel memory.
template <typename Advise>
void adviseWholePages(std::uint8_t* bits, std::size_t bytes, Advise advise) noexcept {
  // Below a few large pages the faults cost too little to matter.
  constexpr std::size_t kWorthIt = std::size_t{4} << 20;
  if (bytes < kWorthIt) return;
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0) return;
  const auto mask = ~(static_cast<std::uintptr_t>(page) - 1);
  const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(bits) + static_cast<std::uintptr_t>(page) - 1) & mask;
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(bits) + bytes) & mask;
  if (end <= begin) return;
  advise(reinterpret_cast<void*>(begin), end - begin);
}

}  // namespace

void Bitmap::adviseLargePages() noexcept {
  adviseWholePages(bits_, byteSize(), [](void* start, std::size_t length) {
#ifdef MADV_HUGEPAGE
    madvise(start, length, MADV_HUGEPAGE);
#endif
  });
}

Bitmap::~Bitmap() { std::free(bits_); }

std::uint8_t* Bitmap::row(int y) noexcept {
  assert(y >= 0 && y < height_);
  return bits_ + static_cast<std::size_t>(height_ - 1 - y) * stride_;
}

const std::uint8_t* Bitmap::row(int y) const noexcept {
  assert(y >= 0 && y < height_);
  return bits_ + static_cast<std::size_t>(height_ - 1 - y) * stride_;
}

}  // namespace platform
