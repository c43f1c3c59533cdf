// SPDX-License-Identifier: MIT
#pragma once
// A growable byte buffer whose allocation reports failure instead of throwing: what the PNG
// encoder gathers rows, segments and chunks in.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/allocation.h"

namespace output {

// Owns one heap block with a used size and a capacity, and frees it on destruction. Growth goes
// through reserve, which resize and append call before they touch the size, so a false result
// leaves size and contents as they were. Copying is deleted because two owners would free the same
// block.
class Bytes {
 public:
  Bytes() = default;
  ~Bytes() { std::free(data_); }
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;

  std::uint8_t* data() noexcept { return data_; }
  const std::uint8_t* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }

  // Grows to exactly n and never shrinks; the block may move, so pointers from data() must be
  // fetched again.
  bool reserve(std::size_t n) noexcept {
    if (n <= capacity_) return true;
    void* grown = platform::reallocateBlock(data_, n);
    if (grown == nullptr) return false;
    data_ = static_cast<std::uint8_t*>(grown);
    capacity_ = n;
    return true;
  }
  // Bytes gained by growing are not initialised; the caller fills them.
  bool resize(std::size_t n) noexcept {
    if (!reserve(n)) return false;
    size_ = n;
    return true;
  }
  bool append(const void* bytes, std::size_t n) noexcept {
    if (n == 0) return true;
    // At least doubling keeps repeated small appends cheap: with 90 of 100 bytes used, adding 20
    // reserves 200, not 110. The source must not lie in this buffer, which may move here.
    if (size_ + n > capacity_ && !reserve(std::max(size_ + n, 2 * capacity_))) return false;
    std::memcpy(data_ + size_, bytes, n);
    size_ += n;
    return true;
  }
  // Keeps the block for reuse, unlike release.
  void clear() noexcept { size_ = 0; }
  void release() noexcept {
    std::free(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
  }
  void swap(Bytes& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace output
