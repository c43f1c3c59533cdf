// SPDX-License-Identifier: MIT
#include <algorithm>
#include <climits>
#include <cstring>

#include "imaging/bitmaps.h"
#include "pattern/band_plan.h"
#include "platform/draw.h"

namespace pattern::bands {

namespace {

// `count` copies of one pixel of kPixelBytes bytes (3 at 8 bits, 6 at 16), each copy doubling
// the part already filled.
template <std::size_t kPixelBytes>
void fillRun(std::uint8_t* out, const std::uint8_t* pixel, std::size_t count) noexcept;

// The grid line's columns of the cell whose left is at `cellX` within pixels [left, end) of a row
// that `out` holds from `left`.
template <std::size_t kPixelBytes>
void paintLineColumns(const Plan& p, long long cellX, long long left, long long end, std::uint8_t* out) noexcept {
  const long long spans[2][2] = {{cellX, cellX + p.lineBefore}, {cellX + p.cell.width - p.lineAfter, cellX + p.cell.width}};
  for (const auto& span : spans) {
    const long long a = std::max(span[0], left), b = std::min(span[1], end);
    if (a < b) fillRun<kPixelBytes>(out + kPixelBytes * (a - left), p.line, static_cast<std::size_t>(b - a));
  }
}

template <std::size_t kPixelBytes>
void fillRun(std::uint8_t* out, const std::uint8_t* pixel, std::size_t count) noexcept {
  if constexpr (kPixelBytes == 3) {
    platform::fillPixels(out, pixel, count);
  } else {
    if (count == 0) return;
    std::memcpy(out, pixel, kPixelBytes);
    for (std::size_t done = 1; done < count;) {
      const std::size_t step = std::min(done, count - done);
      std::memcpy(out + kPixelBytes * done, out, kPixelBytes * step);
      done += step;
    }
  }
}

// Pixels [left, left + count) of picture row y of a coordinate-labelled pattern, the grid lines
// included; the row is released once its last pixel is composed.
template <std::size_t kPixelBytes>
void composeCoordinatePiece(const Plan& p, int y, int left, int count, std::uint8_t* out) noexcept {
  constexpr std::size_t PB = kPixelBytes;
  const int rowInCell = static_cast<int>((y + p.grid.lead) % p.cell.height);
  if (p.onLine(rowInCell, p.cell.height)) {
    fillRun<PB>(out, p.line, static_cast<std::size_t>(count));
  } else {
    const std::uint8_t* cells = p.coordinates->row(y);
    if (cells == nullptr) {
      p.failed = true;  // a hole in the grid would be a wrong picture
      std::memset(out, 0, PB * static_cast<std::size_t>(count));
    } else {
      std::memcpy(out, cells + PB * static_cast<std::size_t>(left), PB * static_cast<std::size_t>(count));
    }
    if (p.drawLines && p.lineBefore == 1 && p.lineAfter == 0) {
      const long long first = (static_cast<long long>(left) + p.cell.width - 1) / p.cell.width * p.cell.width;
      for (long long x = first; x < left + count; x += p.cell.width) std::memcpy(out + PB * (x - left), p.line, PB);
    } else if (p.drawLines) {
      const long long end = static_cast<long long>(left) + count;
      for (long long cellX = left / p.cell.width * p.cell.width; cellX < end; cellX += p.cell.width)
        paintLineColumns<PB>(p, cellX, left, end, out);
    }
  }
  if (left + count == p.width) p.coordinates->release(y);
}

// The rest of a row whose first copyWidth pixels are composed, lines included: one run of the
// text across is the row's period (a whole number of cells), repeated, each copy doubling the
// part in place; and the row's padding zeroed.
template <std::size_t kPixelBytes>
void repeatPeriod(const Plan& p, std::uint8_t* out) noexcept {
  const std::size_t rowBytes = kPixelBytes * static_cast<std::size_t>(p.width);
  for (std::size_t done = kPixelBytes * static_cast<std::size_t>(p.copyWidth); done < rowBytes;) {
    const std::size_t n = std::min(done, rowBytes - done);
    std::memcpy(out + done, out, n);
    done += n;
  }
  std::memset(out + rowBytes, 0, p.stride - rowBytes);
}

// Picture row y, the grid lines included, into `out` (stride bytes, padding zeroed), at the
// plan's depth: kPixelBytes is 3 at 8 bits, 6 at 16.
template <std::size_t kPixelBytes>
void composeRow(const Plan& p, int y, std::uint8_t* out) noexcept {
  constexpr std::size_t PB = kPixelBytes;
  if (p.coordinates) {
    composeCoordinatePiece<PB>(p, y, 0, p.width, out);
    std::memset(out + PB * static_cast<std::size_t>(p.width), 0, p.stride - PB * static_cast<std::size_t>(p.width));
    return;
  }
  const int cellRow = p.grid.cellRowOf(y);
  const int rowInCell = static_cast<int>(y + p.grid.lead - static_cast<long long>(cellRow) * p.cell.height);
  if (p.onLine(rowInCell, p.cell.height)) {
    // Every cell's top row is a line from the left edge to the right.
    fillRun<PB>(out, p.line, static_cast<std::size_t>(p.copyWidth));
  } else {
    const std::size_t coreOffset = static_cast<std::size_t>(p.coreRow(rowInCell)) * PB * p.coreWidth;
    int index = p.rowStart(cellRow);
    for (int x = 0; x < p.copyWidth; x += p.cell.width) {
      const int n = std::min(p.cell.width, p.copyWidth - x);
      const std::uint8_t* from = p.cores.get() + static_cast<std::size_t>(index) * p.coreBytes + coreOffset;
      std::uint8_t* to = out + PB * static_cast<std::size_t>(x);
      if (p.runs) {
        // Tile column s covers the cell columns [runs[s], runs[s + 1]).
        for (int s = 0; s < kTileSize && p.runs[s] < n; ++s)
          fillRun<PB>(to + PB * p.runs[s], from + PB * s,
                      static_cast<std::size_t>(std::min<long long>(p.runs[s + 1], n) - p.runs[s]));
      } else {
        std::memcpy(to, from, PB * static_cast<std::size_t>(n));
      }
      // Every cell's left column is a line from the top edge to the bottom (and, for wider
      // lines, its right columns too).
      if (p.drawLines) {
        if (p.lineBefore == 1 && p.lineAfter == 0)
          std::memcpy(to, p.line, PB);
        else
          paintLineColumns<PB>(p, 0, 0, n, to);
      }
      index = index + 1 == p.textLength ? 0 : index + 1;
    }
  }
  repeatPeriod<PB>(p, out);
}

// The grid lines of the cells of picture row y's period whose cells `out` holds, and the rest of
// the row repeated from it.
template <std::size_t kPixelBytes>
void finishDrawnRow(const Plan& p, int rowInCell, std::uint8_t* out) noexcept {
  constexpr std::size_t PB = kPixelBytes;
  if (p.onLine(rowInCell, p.cell.height)) {
    fillRun<PB>(out, p.line, static_cast<std::size_t>(p.copyWidth));
  } else if (p.drawLines) {
    for (int x = 0; x < p.copyWidth; x += p.cell.width) {
      std::uint8_t* to = out + PB * static_cast<std::size_t>(x);
      if (p.lineBefore == 1 && p.lineAfter == 0)
        std::memcpy(to, p.line, PB);
      else
        paintLineColumns<PB>(p, 0, 0, std::min(p.cell.width, p.copyWidth - x), to);
    }
  }
  repeatPeriod<PB>(p, out);
}

// Pixels [left, left + width) of `rows` rows of a cell row's cells from its row `rowInCell` on,
// drawn into rows `stride` bytes apart from `bits` (see TextCellPainter::paint).
template <std::size_t kPixelBytes>
bool paintCells(TextCellPainter& painter, long long rowStart, long long left, int rowInCell, std::uint8_t* bits,
                std::ptrdiff_t stride, int width, int rows) noexcept {
  if constexpr (kPixelBytes == 6)
    return painter.paint(rowStart, left, rowInCell, WideCanvas{bits, stride, width, rows});
  else
    return painter.paint(rowStart, left, rowInCell, ByteCanvas{bits, stride, width, rows});
}

// Picture rows [top, top + rows) of a plan that draws its cells into bands, into band memory
// laid out bottom-up: each run of rows within one cell row drawn at once, one period across.
template <std::size_t kPixelBytes>
void composeDrawnBand(const Plan& p, int top, int rows, std::uint8_t* bits) noexcept {
  constexpr std::size_t PB = kPixelBytes;
  TextCellPainter* painter = p.painters->acquire();
  if (painter == nullptr) {
    p.failed = true;
    return;
  }
  for (int y = top; y < top + rows;) {
    const int cellRow = p.grid.cellRowOf(y);
    const int rowInCell = static_cast<int>(y + p.grid.lead - static_cast<long long>(cellRow) * p.cell.height);
    const int run = std::min(top + rows - y, p.cell.height - rowInCell);
    std::uint8_t* first = bits + static_cast<std::size_t>(top + rows - 1 - y) * p.stride;
    const std::ptrdiff_t down = -static_cast<std::ptrdiff_t>(p.stride);
    // A hole in the grid would be a wrong picture.
    if (!paintCells<PB>(*painter, p.rowStart(cellRow), 0, rowInCell, first, down, p.copyWidth, run)) p.failed = true;
    for (int k = 0; k < run; ++k) finishDrawnRow<PB>(p, rowInCell + k, first + k * down);
    y += run;
  }
  p.painters->release(painter);
}

// Pixels [left, left + count) of picture row y into `out`, cell by cell (no repetition of a
// composed part, which may lie outside the piece), and the row's padding when the piece ends it.
template <std::size_t kPixelBytes>
void composePiece(const Plan& p, int y, int left, int count, std::uint8_t* out) noexcept {
  constexpr std::size_t PB = kPixelBytes;
  if (p.coordinates) {
    composeCoordinatePiece<PB>(p, y, left, count, out);
    if (left + count == p.width)
      std::memset(out + PB * static_cast<std::size_t>(count), 0, p.stride - PB * static_cast<std::size_t>(p.width));
    return;
  }
  const int cellRow = p.grid.cellRowOf(y);
  const int rowInCell = static_cast<int>(y + p.grid.lead - static_cast<long long>(cellRow) * p.cell.height);
  const int end = left + count;
  if (p.onLine(rowInCell, p.cell.height)) {
    fillRun<PB>(out, p.line, static_cast<std::size_t>(count));
  } else if (p.drawsBands) {
    TextCellPainter* painter = p.painters->acquire();
    if (painter == nullptr || !paintCells<PB>(*painter, p.rowStart(cellRow), left, rowInCell, out, 0, count, 1))
      p.failed = true;
    if (painter != nullptr) p.painters->release(painter);
    if (p.drawLines)
      for (long long cellX = left / p.cell.width * p.cell.width; cellX < end; cellX += p.cell.width)
        paintLineColumns<PB>(p, cellX, left, end, out);
  } else {
    const std::size_t coreOffset = static_cast<std::size_t>(p.coreRow(rowInCell)) * PB * p.coreWidth;
    const long long first = left / p.cell.width;
    int index = static_cast<int>((p.rowStart(cellRow) + first) % p.textLength);
    for (long long cellX = first * p.cell.width; cellX < end; cellX += p.cell.width) {
      const int from = static_cast<int>(std::max<long long>(cellX, left) - cellX);  // inside the cell
      const int to = static_cast<int>(std::min<long long>(cellX + p.cell.width, end) - cellX);
      const std::uint8_t* core = p.cores.get() + static_cast<std::size_t>(index) * p.coreBytes + coreOffset;
      std::uint8_t* at = out + PB * static_cast<std::size_t>(cellX + from - left);
      if (p.runs) {
        for (int s = 0; s < kTileSize && p.runs[s] < to; ++s) {
          const long long a = std::max<long long>(p.runs[s], from);
          const long long b = std::min<long long>(p.runs[s + 1], to);
          if (a < b) fillRun<PB>(at + PB * (a - from), core + PB * s, static_cast<std::size_t>(b - a));
        }
      } else {
        std::memcpy(at, core + PB * static_cast<std::size_t>(from), PB * static_cast<std::size_t>(to - from));
      }
      if (p.drawLines) paintLineColumns<PB>(p, 0, from, to, at);
      index = index + 1 == p.textLength ? 0 : index + 1;
    }
  }
  if (end == p.width) std::memset(out + PB * static_cast<std::size_t>(count), 0, p.stride - PB * static_cast<std::size_t>(p.width));
}

// Rows wider than a piece are handed out in pieces of one row, left to right, so that memory
// stays a piece deep at any width; each piece placed for its copy to `copyOrigin`
// (imaging::kCopyAlignment).
template <std::size_t kPixelBytes>
int runPieces(const Plan& p, std::size_t pieceBytes, std::size_t copyOrigin, imaging::FunctionRef<bool(const imaging::Band&)> take) {
  const int pieceWidth = static_cast<int>(std::min<std::size_t>(std::max<std::size_t>(pieceBytes / kPixelBytes, 1), INT_MAX));
  platform::Block<std::uint8_t> buffer(static_cast<std::uint8_t*>(
      platform::allocateBlock(kPixelBytes * static_cast<std::size_t>(pieceWidth) + 4 + imaging::kCopyAlignment)));
  if (!buffer) return 0;
  for (int y = 0; y < p.height; ++y)
    for (long long left = 0; left < p.width; left += pieceWidth) {
      const int count = static_cast<int>(std::min<long long>(pieceWidth, p.width - left));
      const std::size_t phase =
          imaging::bandCopyPhase(copyOrigin + kPixelBytes * static_cast<std::size_t>(left), p.height, y, 1, p.stride);
      std::uint8_t* bits = buffer.get() + (phase - reinterpret_cast<std::uintptr_t>(buffer.get())) % imaging::kCopyAlignment;
      composePiece<kPixelBytes>(p, y, static_cast<int>(left), count, bits);
      if (p.failed) return 0;
      imaging::Band piece;
      piece.width = p.width;
      piece.imageHeight = p.height;
      piece.top = y;
      piece.rows = 1;
      piece.stride = p.stride;
      piece.bits = bits;
      piece.left = static_cast<int>(left);
      piece.columns = count;
      piece.depth = p.depth;
      if (!take(piece)) return 0;
    }
  return 1;
}

}  // namespace

void composeBand(const Plan& p, int top, int rows, std::uint8_t* bits) noexcept {
  if (p.drawsBands) {
    if (p.depth == imaging::SampleDepth::Sixteen)
      composeDrawnBand<6>(p, top, rows, bits);
    else
      composeDrawnBand<3>(p, top, rows, bits);
    return;
  }
  const auto compose = p.depth == imaging::SampleDepth::Sixteen ? composeRow<6> : composeRow<3>;
  for (int y = top; y < top + rows; ++y)
    compose(p, y, bits + static_cast<std::size_t>(top + rows - 1 - y) * p.stride);
}

int runPlanPieces(const Plan& p, std::size_t pieceBytes, std::size_t copyOrigin, imaging::FunctionRef<bool(const imaging::Band&)> take) {
  return p.depth == imaging::SampleDepth::Sixteen ? runPieces<6>(p, pieceBytes, copyOrigin, take)
                                                  : runPieces<3>(p, pieceBytes, copyOrigin, take);
}

}  // namespace pattern::bands
