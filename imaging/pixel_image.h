// SPDX-License-Identifier: MIT
#pragma once
// A top-down RGB byte buffer together with the 24-bit bitmap that mirrors it. The document holds
// two: the full-size image and the thumbnail (bitmap only).
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "imaging/bitmaps.h"

namespace imaging {

struct FreeDeleter {
  void operator()(void* p) const noexcept { std::free(p); }
};
using PixelBuffer = std::unique_ptr<std::uint8_t[], FreeDeleter>;

struct PixelImage {
  PixelBuffer pixels;    // height rows top to bottom, rowBytes each, red-green-blue; null if none
  platform::BitmapHandle bitmap;  // the bitmap that mirrors the buffer; null if none
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;  // 24 in every record that holds a buffer
  int byteSize = 0;      // rowBytes * height
  int rowBytes = 0;      // width * bitsPerPixel / 8, no row padding
  int rowPadding = 0;    // bytes skipped after each buffer row by uploadToBitmap; 0 here
  int bgrOrder = 0;      // 1: the buffer already holds blue-green-red; 0 here
  int noFlip = 0;        // 1: upload keeps buffer row order; 0 here

  PixelImage() = default;
  ~PixelImage() = default;
  PixelImage(const PixelImage&) = delete;
  PixelImage& operator=(const PixelImage&) = delete;
  // Hand-over: every field moves and the source is left empty, all fields 0.
  PixelImage(PixelImage&& other) noexcept;
  PixelImage& operator=(PixelImage&& other) noexcept;

  // 1 when the record holds a zeroed buffer and its black bitmap of width x height; 0 on failure.
  // A zero argument or a depth other than 16, 24 or 32 leaves the record unchanged; any other
  // failure (including depths 16 and 32, which no 24-bit bitmap can mirror) leaves it empty.
  int create(int width, int height, int bitsPerPixel);
  // Rebuilds `bitmap` from the buffer; 1 on success. The old bitmap is gone once it begins.
  int uploadToBitmap();
  void releaseBitmap();
  void releaseBuffer();
  // releaseBitmap, releaseBuffer, then every other field 0.
  void clear();
};

}  // namespace imaging
