// SPDX-License-Identifier: MIT
#include "platform/allocation.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>

namespace platform {
namespace {

// Numbers the allocations made through the counting point, refuses the armed ones, and fits heaps
// and threads to the address-space limit. The wrappers ask allocationPermitted first, which draws
// a number from the shared counter and compares it with the armed one. The environment and
// failAllocations both arm through the same two atomics.
std::atomic<std::uint64_t> g_count{0};
std::atomic<std::uint64_t> g_failFrom{0};  // the count of the allocation that fails; 0: none
std::atomic<bool> g_failAllFromIt{false};

// "k" or "k+", k a positive decimal number; anything else arms nothing.
void armFromEnvironment() noexcept {
  const char* value = std::getenv("PARQUETTA_FAIL_ALLOCATION");
  if (value == nullptr) return;
  const char* end = value + std::strlen(value);
  const bool allFromIt = end > value && end[-1] == '+';
  if (allFromIt) --end;
  std::uint64_t nth = 0;
  const auto [ptr, ec] = std::from_chars(value, end, nth);
  if (ec != std::errc() || ptr != end || nth == 0) return;
  // Stored before the number, so a thread that sees the new number also sees its mode.
  g_failAllFromIt.store(allFromIt);
  g_failFrom.store(nth);
}

void readEnvironmentOnce() noexcept {
  // A function-local static runs its initialiser once, and threads arriving meanwhile wait for it.
  static const bool read = (armFromEnvironment(), true);
  static_cast<void>(read);
}

}  // namespace

bool allocationPermitted() noexcept {
  readEnvironmentOnce();
  const std::uint64_t n = g_count.fetch_add(1) + 1;
  const std::uint64_t from = g_failFrom.load();
  if (from == 0) return true;
  // Armed with 3, "3+" permits 1 and 2 only; plain "3" refuses just the third.
  return g_failAllFromIt.load() ? n < from : n != from;
}

void* allocateBlock(std::size_t bytes) noexcept {
  return allocationPermitted() ? std::malloc(bytes) : nullptr;
}

void* allocateZeroedBlock(std::size_t count, std::size_t size) noexcept {
  return allocationPermitted() ? std::calloc(count, size) : nullptr;
}

void* reallocateBlock(void* block, std::size_t bytes) noexcept {
  return allocationPermitted() ? std::realloc(block, bytes) : nullptr;
}

void* allocateForZlib(void*, unsigned items, unsigned size) noexcept { return allocateZeroedBlock(items, size); }

void freeForZlib(void*, void* block) noexcept { std::free(block); }

std::uint64_t allocationCount() noexcept { return g_count.load(); }

void failAllocations(std::uint64_t nth, FailureSpan span) noexcept {
  // Read the environment first, or the first counted allocation would overwrite what is armed
  // here.
  readEnvironmentOnce();
  g_failAllFromIt.store(span == FailureSpan::kAllFromIt);
  // Kept as an absolute count: after 10 allocations, nth 1 stores 11.
  g_failFrom.store(nth == 0 ? 0 : g_count.load() + nth);
}

void fitHeapsToAddressLimit() noexcept {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  // A quarter of the limit for the heaps' reservations, one heap at least.
  constexpr rlim_t kHeapReservation = rlim_t{64} << 20;
  // A 1 GiB limit gives 4 heaps; 128 MiB gives 0, raised to 1.
  const rlim_t heaps = std::max<rlim_t>(1, limit.rlim_cur / 4 / kHeapReservation);
  mallopt(M_ARENA_MAX, static_cast<int>(std::min<rlim_t>(heaps, 64)));
}

bool addressRoomForThreads(int threads, std::size_t bytesEach) noexcept {
  rlimit limit{};
  if (threads < 1 || getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
  // A thread's stack is as large as the stack limit says (8 MiB when it says nothing).
  rlimit stack{};
  const std::size_t stackBytes = getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY
                                     ? static_cast<std::size_t>(stack.rlim_cur)
                                     : std::size_t{8} << 20;
  const std::size_t each = stackBytes + bytesEach;
  // Tested by division, since the product below could wrap.
  if (each > SIZE_MAX / static_cast<std::size_t>(threads)) return false;
  const std::size_t bytes = each * static_cast<std::size_t>(threads);
  // An inaccessible mapping counts against the limit without using memory. It asks for one
  // contiguous range for all the threads together.
  void* room = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED) return false;
  // Given back at once, so the answer holds only until something else takes the room.
  munmap(room, bytes);
  return true;
}

}  // namespace platform
