// SPDX-License-Identifier: MIT
#include "platform/glyph_runs.h"

#include <cstdlib>
#include <cstring>

#include "platform/allocation.h"

namespace platform {

// Frees each slot's copy before the table that points to it; an empty slot's pointer is null,
// which free ignores. With slots_ null again, the next keep() makes a new table.
void RunGlyphs::forgetCoverages() noexcept {
  if (slots_ == nullptr) return;
  for (std::size_t i = 0; i < kSlots; ++i) std::free(slots_[i].coverage);
  std::free(slots_);
  slots_ = nullptr;
  used_ = 0;
  bytes_ = 0;
}

void RunGlyphs::keep(unsigned char byte, long long xFraction, long long yFraction, const Glyph& glyph) noexcept {
  const std::size_t size = static_cast<std::size_t>(glyph.width) * static_cast<std::size_t>(glyph.rows);
  if (!canKeep(size)) return;
  if (slots_ == nullptr) {
    slots_ = static_cast<Slot*>(allocateZeroedBlock(kSlots, sizeof(Slot)));
    if (slots_ == nullptr) return;
  }
  const std::uint32_t key = keyOf(byte, xFraction, yFraction);
  std::size_t i = hash(key);
  // Ends because canKeep() admits a copy only below 6144 used slots of 8192, so an empty one is
  // always met; the mask wraps 8191 to 0.
  while (slots_[i].key != 0) {
    if (slots_[i].key == key) return;
    i = (i + 1) & (kSlots - 1);
  }
  // Header and pixels share one block, so a single free releases both.
  auto* copy = static_cast<RunCoverage*>(allocateBlock(sizeof(RunCoverage) + size));
  if (copy == nullptr) return;
  copy->left = glyph.left;
  copy->top = glyph.top;
  copy->width = glyph.width;
  copy->rows = glyph.rows;
  // Row by row, since pitch may differ from width; the copy is packed.
  for (int j = 0; j < glyph.rows; ++j)
    std::memcpy(copy->bytes() + static_cast<std::size_t>(j) * static_cast<std::size_t>(glyph.width),
                glyph.coverage + static_cast<long>(j) * glyph.pitch, static_cast<std::size_t>(glyph.width));
  slots_[i] = Slot{key, copy};
  ++used_;
  bytes_ += size;
}

}  // namespace platform
