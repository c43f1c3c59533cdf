// SPDX-License-Identifier: MIT
#pragma once
// Allocation that may fail: every block of pixels, scratch rows, tables and glyph rasters that
// the drawing and imaging code allocates passes through one counting point, so that a test can
// make any chosen allocation fail and check that the failure reaches the caller's result.
//
// The environment variable PARQUETTA_FAIL_ALLOCATION, read once at the first counted
// allocation, arms this in a whole process: "k" fails the k-th counted allocation only, "k+"
// the k-th and every later one (k from 1). failAllocations does the same from inside a test.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

namespace platform {

// Counts one allocation; false when it is one that must fail. The caller then allocates nothing.
bool allocationPermitted() noexcept;

// std::malloc, std::calloc and std::realloc through the counting point; null on failure, and
// then a reallocated block is left as it was. Blocks are released with std::free.
void* allocateBlock(std::size_t bytes) noexcept;
void* allocateZeroedBlock(std::size_t count, std::size_t size) noexcept;
void* reallocateBlock(void* block, std::size_t bytes) noexcept;

struct FreeBlock {
  void operator()(void* p) const noexcept { std::free(p); }
};
// An owned std::malloc'd array.
template <typename T>
using Block = std::unique_ptr<T[], FreeBlock>;

// A value-initialised array of `count` T through the counting point, or null. Never throws.
template <typename T>
std::unique_ptr<T[]> makeArray(std::size_t count) noexcept {
  if (!allocationPermitted()) return nullptr;
  return std::unique_ptr<T[]>(new (std::nothrow) T[count]());
}

// A T made with new (std::nothrow) through the counting point, or null. Never throws.
template <typename T, typename... Args>
std::unique_ptr<T> makeObject(Args&&... args) noexcept {
  if (!allocationPermitted()) return nullptr;
  return std::unique_ptr<T>(new (std::nothrow) T(std::forward<Args>(args)...));
}

// vector.reserve(count) through the counting point; false when the room cannot be had, and then
// the vector is as it was. Never throws.
template <typename Vector>
bool reserveRoom(Vector& vector, std::size_t count) noexcept {
  if (!allocationPermitted()) return false;
  try {
    vector.reserve(count);
    return true;
  } catch (...) {
    return false;
  }
}

// zlib's allocation hooks (z_stream's zalloc and zfree) through the counting point: zeroed
// blocks, as zlib's own calloc-based default gives on some builds, so that nothing it writes
// depends on what memory held before.
void* allocateForZlib(void* opaque, unsigned items, unsigned size) noexcept;
void freeForZlib(void* opaque, void* block) noexcept;

// Under a limit on the address space (RLIMIT_AS, `ulimit -v`), caps the C library's heaps
// for threads, each of which reserves 64 MiB of it, at what leaves the rest of the limit for
// the allocations themselves: without the cap the threads find no room to grow a heap and
// fall back to mapping and unmapping every block, several times slower than one thread. Does
// nothing without a limit. Call it at program start, before any thread.
void fitHeapsToAddressLimit() noexcept;

// Whether, under a limit on the address space, `threads` more threads would find room for their
// stacks and for `bytesEach` of what each allocates as it works (reserved and given back at
// once, nothing touched); always true without a limit.
bool addressRoomForThreads(int threads, std::size_t bytesEach) noexcept;

// Allocations counted since the process started.
std::uint64_t allocationCount() noexcept;

enum class FailureSpan {
  kOne,        // only the chosen allocation fails
  kAllFromIt,  // the chosen allocation and every later one fail, as when memory has run out
};
// Makes the `nth` counted allocation from now fail (1 is the next one); 0 disarms. Replaces
// whatever the environment asked for.
void failAllocations(std::uint64_t nth, FailureSpan span) noexcept;

}  // namespace platform
