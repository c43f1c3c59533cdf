// SPDX-License-Identifier: MIT
#include "output/png_row_hash.h"

#include <algorithm>
#include <cstring>

namespace output::png {

namespace {

// Hashes bytes by mixing 32-byte blocks through four independent lanes, then folding lanes and
// tail into one 64-bit value; rotation counts must stay within 1 to 63, since shifting by 64 is
// undefined.
std::uint64_t rotl(std::uint64_t v, int r) { return (v << r) | (v >> (64 - r)); }

}  // namespace

std::uint64_t hashBytes(const std::uint8_t* p, std::size_t n) {
  constexpr std::uint64_t k = 0x9E3779B97F4A7C15ull;
  std::uint64_t h[4] = {n, ~std::uint64_t{n}, k, 0x243F6A8885A308D3ull};
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    std::uint64_t w[4];
    // Copying allows `p` to be unaligned.
    std::memcpy(w, p + i, 32);
    for (int lane = 0; lane < 4; ++lane) h[lane] = rotl(h[lane] ^ w[lane], 29) * k;
  }
  // For 45 bytes, this takes 8, then 5 zero-padded; the length seeded above distinguishes padding
  // from real zeros.
  for (; i < n; i += 8) {
    std::uint64_t w = 0;
    std::memcpy(&w, p + i, std::min<std::size_t>(8, n - i));
    h[0] = rotl(h[0] ^ w, 29) * k;
  }
  std::uint64_t v = h[0] ^ rotl(h[1], 17) ^ rotl(h[2], 31) ^ rotl(h[3], 47);
  v ^= v >> 32;
  v *= k;
  return v ^ (v >> 29);
}

}  // namespace output::png
