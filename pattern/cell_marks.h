// SPDX-License-Identifier: MIT
#pragma once
// What a cell shows at its own pixels, drawn after the master tile's reduction: the checker of a
// subdivided swatch and the circle that shows stretching. Both are antialiased by the area each
// pixel covers, so they are exact at any cell size.
//
// Every operation takes the cell by its top left (x, y) in `target` and its full size; pixels of
// the cell outside the target (a clipped edge cell, or the rows of a cell that one band holds)
// are skipped, so a target that holds part of a cell shows that part of what a whole cell shows,
// at a cost that follows the part.
#include <cstddef>
#include <cstdint>

#include "pattern/cell_content.h"
#include "pattern/cell_size.h"
#include "platform/bitmap.h"
#include "platform/color.h"
#include "pattern/wide_canvas.h"

namespace pattern {

// Picture rows of 8-bit pixels (blue, green, red), row 0 at `bits`, rows `stride` bytes apart
// (negative for rows that lie bottom-up, as a bitmap's and a band's do). A view: it owns nothing.
struct ByteCanvas {
  std::uint8_t* bits = nullptr;
  std::ptrdiff_t stride = 0;
  int width = 0;
  int height = 0;

  std::uint8_t* row(int y) const noexcept { return bits + static_cast<std::ptrdiff_t>(y) * stride; }
};

// The canvas of a bitmap's rows.
inline ByteCanvas canvasOf(platform::Bitmap& bitmap) noexcept {
  return {bitmap.row(0), -static_cast<std::ptrdiff_t>(bitmap.stride()), bitmap.width(), bitmap.height()};
}

// The lighter shade of the checker: a quarter of the way to white; a swatch too light for that
// to show (relative luminance over 0.8) gets a shade a fifth of the way to black instead.
platform::COLORREF subdivisionShade(platform::COLORREF swatch) noexcept;

// Fills the cell with an n x n checker, the top-left square `swatch` and its neighbours the
// shade, square k spanning [k * side / n, (k + 1) * side / n); a pixel that a boundary crosses
// is the mix of the two by area. n 1 fills the cell with the swatch. False when the checker's
// shares cannot be had, the cell then unfilled.
bool fillSubdivided(platform::Bitmap& target, int x, int y, CellSize cell, platform::COLORREF swatch,
                    int n) noexcept;
// The same into a canvas: false when the checker's shares cannot be had, the cell then unfilled.
bool fillSubdivided(const ByteCanvas& target, int x, int y, CellSize cell, platform::COLORREF swatch, int n) noexcept;

// Where a cell's marks may go and how wide they are drawn: the grid line's pixels inside the
// cell after its top and left edges (`before`) and before its bottom and right edges (`after`),
// and the stroke width of marks.
struct MarkFrame {
  int before = 0;
  int after = 0;
  int stroke = 1;
};

// The frame of cells with or without grid lines of `lineWidth` pixels (at least 1), each line
// centred on its edge.
inline MarkFrame markFrame(bool drawLines, int lineWidth) noexcept {
  const int width = lineWidth < 1 ? 1 : lineWidth;
  return {drawLines ? (width + 1) / 2 : 0, drawLines ? width / 2 : 0, width};
}

// A circle frame.stroke pixels wide in `color`, inscribed in the part of the cell inside the grid
// lines, blended over what is there by the area of each pixel it covers (16 samples a pixel).
void drawInscribedCircle(platform::Bitmap& target, int x, int y, CellSize cell, MarkFrame frame,
                         platform::COLORREF color) noexcept;

// An arrow frame.stroke pixels wide in `color` along the cell's bottom edge toward +u (right),
// with one half of its head, toward +v (up): in the bottom-left corner inside the lines, clear of
// the inscribed circle. With `origin` TopLeft (rows counted downward) it lies mirrored in the
// top-left corner, its half-head down, toward growing rows. No mirror or rotation maps it onto
// itself. Blended by the area of each pixel it covers (16 samples a pixel).
void drawOrientationMark(platform::Bitmap& target, int x, int y, CellSize cell, MarkFrame frame, LabelOrigin origin,
                         platform::COLORREF color) noexcept;

// The marks of `marks` (circles, then the orientation mark), as the two functions above draw them.
void drawCellMarks(platform::Bitmap& target, int x, int y, CellSize cell, CellMarks marks, MarkFrame frame,
                   LabelOrigin origin, platform::COLORREF color) noexcept;
void drawCellMarks(const ByteCanvas& target, int x, int y, CellSize cell, CellMarks marks, MarkFrame frame,
                   LabelOrigin origin, platform::COLORREF color) noexcept;

// `color` blended over the cell by the coverage in `coverage` (a bitmap of the cell's size: its
// green channel, 0 none to 255 full).
void blendCoverage(platform::Bitmap& target, int x, int y, const platform::Bitmap& coverage,
                   platform::COLORREF color) noexcept;
void blendCoverage(const ByteCanvas& target, int x, int y, const platform::Bitmap& coverage,
                   platform::COLORREF color) noexcept;

// The same at 16 bits, each step kept within the bytes that the 8-bit one gives (see
// wide_canvas.h). A swatch comes as its bytes and its 16-bit samples, which round to them (a
// tile set's tint is finer than a byte).

// The checker's shade of subdivisionShade worked out from the swatch's 16-bit samples.
WideColor subdivisionShadeWide(platform::COLORREF swatch, WideColor wide) noexcept;
// False as fillSubdivided into a canvas.
bool fillSubdividedWide(const WideCanvas& target, int x, int y, CellSize cell, platform::COLORREF swatch, WideColor wide,
                        int n) noexcept;
void drawCellMarksWide(const WideCanvas& target, int x, int y, CellSize cell, CellMarks marks, MarkFrame frame,
                       LabelOrigin origin, platform::COLORREF color) noexcept;
void blendCoverageWide(const WideCanvas& target, int x, int y, const platform::Bitmap& coverage,
                       platform::COLORREF color) noexcept;

}  // namespace pattern
