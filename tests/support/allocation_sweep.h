// SPDX-License-Identifier: MIT
#pragma once
// Sweeps of injected allocation failures: count the allocations of one call, then make each of
// them fail in turn, alone and together with every later one.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/allocation.h"

namespace testsupport {

struct Injection {
  std::uint64_t nth = 0;  // 1: the call's first counted allocation
  platform::FailureSpan span = platform::FailureSpan::kOne;

  // As PARQUETTA_FAIL_ALLOCATION takes it: "k" or "k+".
  std::string environmentValue() const {
    return std::to_string(nth) + (span == platform::FailureSpan::kAllFromIt ? "+" : "");
  }
  std::string name() const { return "allocation " + environmentValue(); }
};

// The allocations that one call of `run` counts.
template <typename Run>
std::uint64_t countAllocations(Run&& run) {
  const std::uint64_t before = platform::allocationCount();
  run();
  return platform::allocationCount() - before;
}

// Each of `count` allocations failing alone, then each failing with all after it.
inline std::vector<Injection> injectionsFor(std::uint64_t count) {
  std::vector<Injection> all;
  for (const platform::FailureSpan span : {platform::FailureSpan::kOne, platform::FailureSpan::kAllFromIt})
    for (std::uint64_t nth = 1; nth <= count; ++nth) all.push_back(Injection{nth, span});
  return all;
}

// Arms one injection for its lifetime, counted from its construction.
class ArmedFailure {
 public:
  explicit ArmedFailure(const Injection& injection) { platform::failAllocations(injection.nth, injection.span); }
  ~ArmedFailure() { platform::failAllocations(0, platform::FailureSpan::kOne); }
  ArmedFailure(const ArmedFailure&) = delete;
  ArmedFailure& operator=(const ArmedFailure&) = delete;
};

}  // namespace testsupport
