// SPDX-License-Identifier: MIT
#include "pattern/renderer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "imaging/resampler.h"
#include "pattern/band_renderer.h"
#include "platform/draw.h"
#include "platform/font.h"
#include "platform/muldiv.h"
#include "platform/screen.h"

namespace pattern {

platform::BitmapHandle renderPattern(const char* fontFace, platform::COLORREF fontColor,
                                     int drawText, platform::COLORREF lineColor, int drawLines,
                                     const platform::COLORREF* swatchColors, int repeat, int shift,
                                     int textLength, const char* text, int width, int height) {
  return renderPattern(fontFace, fontColor, drawText, lineColor, drawLines, swatchColors, repeat,
                       shift, textLength, text, width, height, CellContent{});
}

platform::BitmapHandle renderPattern(const char* fontFace, platform::COLORREF fontColor,
                                     int drawText, platform::COLORREF lineColor, int drawLines,
                                     const platform::COLORREF* swatchColors, int repeat, int shift,
                                     int textLength, const char* text, int width, int height,
                                     const CellContent& content) {
  // cellSize and dpi keep their defaults, so cells are sized from repeat and textLength and glyphs
  // from the screen's resolution. The record only borrows the caller's pointers, which need to
  // last until this call returns.
  PatternSettings spec;
  spec.content = content;
  spec.fontFace = fontFace;
  spec.fontColor = fontColor;
  spec.drawText = drawText;
  spec.lineColor = lineColor;
  spec.drawLines = drawLines;
  spec.swatchColors = swatchColors;
  spec.repeat = repeat;
  spec.shift = shift;
  spec.textLength = textLength;
  spec.text = text;
  spec.width = width;
  spec.height = height;
  return renderPatternBitmap(spec, 0);
}

platform::BitmapHandle newPatternBitmap(const PatternSettings& spec) {
  // Refused before the image is allocated: a pattern that cannot be drawn costs nothing.
  if (checkPattern(spec) != PatternCheck::drawable) return nullptr;
  platform::BitmapHandle output = imaging::createBlankBitmap(spec.width, spec.height);
  if (!output) return nullptr;
  // Every pixel of the output is written by the threads that compose its bands: in large pages,
  // so that each thread clears and maps its part in a few faults instead of queueing on one
  // every 4 KiB.
  output->adviseLargePages();
  return output;
}

platform::BitmapHandle renderPatternBitmap(const PatternSettings& spec, int threads, TakeBand take) {
  platform::BitmapHandle output = newPatternBitmap(spec);
  if (!output) return nullptr;
  const int bandRows = bandRowsFor(spec.width, spec.height, kBitmapBandBytes);
  // A failed or refused run frees the bitmap, so no half-composed image is returned. `take` may
  // have seen some bands by then, and whatever it built from them has to be dropped too.
  if (renderPatternInto(spec, *output, bandRows, threads, take) != 1) return nullptr;
  return output;
}

platform::BitmapHandle renderPatternBitmap(const PatternSettings& spec, int threads) {
  // Accepts every band, so a null result from this overload is never a refusal by the receiver.
  auto none = [](const imaging::Band&) { return true; };
  return renderPatternBitmap(spec, threads, none);
}

}  // namespace pattern
