// SPDX-License-Identifier: MIT
#pragma once
// The hash that picks which earlier segments a new PNG segment may equal, from its first row;
// equality itself is always checked byte for byte.
#include <cstddef>
#include <cstdint>

namespace output::png {

std::uint64_t hashBytes(const std::uint8_t* p, std::size_t n);

}  // namespace output::png
