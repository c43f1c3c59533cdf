// SPDX-License-Identifier: MIT
#pragma once
// The .bmp format: an uncompressed 24-bit file is the 14-byte file header, the 40-byte info
// header, then the bitmap's own bottom-up pixel memory as it lies.
#include <cstddef>
#include <cstdint>

#include "output/safe_file.h"
#include "platform/bitmap.h"

namespace output {

inline constexpr std::size_t kBmpHeaderBytes = 54;

// True when a width x height image fits the format's 32-bit size fields (and so a bitmap).
bool bmpFits(int width, int height);

// What the header says of the resolution unless told otherwise: 300 pixels per metre.
inline constexpr int kBmpDefaultPixelsPerMetre = 300;

// Pixels per inch as pixels per metre, to the nearest whole one.
std::int64_t pixelsPerMetre(int ppi);

// The 54 header bytes of a width x height 24-bit .bmp file; the size must fit.
void bmpHeader(int width, int height, std::uint8_t (&header)[kBmpHeaderBytes],
               int perMetre = kBmpDefaultPixelsPerMetre);

// Appends the whole .bmp (54 header bytes, then the pixel array) to `file`, which the caller
// commits. False when a write failed (file.error() says why) or the bitmap has no pixel memory.
bool writeBmp(SafeFile& file, const platform::Bitmap& bitmap);

// 1 when the whole file was written and put in place; 0 for a null or empty path, a null
// bitmap, or a file that could not be written (see SafeFile for what may be replaced). Nothing
// is opened before the arguments are checked, and a failed write leaves an existing file whole
// and nothing beside it.
int writeBmpFile(const char* path, const platform::Bitmap* bitmap);

}  // namespace output
