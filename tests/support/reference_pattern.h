// SPDX-License-Identifier: MIT
#pragma once
// The pattern and its thumbnail made the plain, obvious way, for tests to compare the renderer's
// bands with: the whole image at once, each cell drawn on the tile, reduced or stretched and
// copied to its places with the layer's plain operations, then the grid lines drawn over it all; the thumbnail reduced by a direct transcription of the
// area-averaging arithmetic, one destination byte at a time.
#include <cstdint>
#include <vector>

#include "pattern/pattern_settings.h"
#include "platform/bitmap.h"

namespace testsupport {

// The whole image of `spec`, or null when it has no cell grid or a part cannot be made.
platform::BitmapHandle referencePattern(const pattern::PatternSettings& spec);

// The whole image of `spec` at 16 bits, as top-down rows of 3 * width samples, blue-green-red:
// each reduced cell the reference's means rounded to 16 bits, a stretched cell's byte b and the
// grid lines' bytes as 257 * b. Empty when it has no cell grid or a part cannot be made.
std::vector<std::uint16_t> referencePattern16(const pattern::PatternSettings& spec);

// The area-averaged reduction of `source` to width x height (1 <= width <= source width, likewise
// the height), in top-down rows of 3 * width bytes.
std::vector<std::uint8_t> referenceReduction(const platform::Bitmap& source, int width, int height);

// The thumbnail of `image` as the dialog shows it: reduced when smaller on both axes, else the
// image stretched. Null when a side comes out 0.
platform::BitmapHandle referenceThumbnail(const platform::Bitmap& image);

}  // namespace testsupport
