// SPDX-License-Identifier: MIT
#include "pattern/coordinate_cells.h"

#include <algorithm>
#include <cassert>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "imaging/ordered_hand_off.h"
#include "pattern/cell_labels.h"
#include "pattern/cell_marks.h"
#include "pattern/tile.h"
#include "platform/allocation.h"
#include "platform/draw.h"

namespace pattern {

CoordinateCellsSpec coordinateCellsSpec(const CellGrid& grid, const platform::COLORREF* swatches,
                                        const platform::COLORREF* fontColors,
                                        const char* fontFace) noexcept {
  CoordinateCellsSpec spec;
  spec.grid = grid;
  std::copy(swatches, swatches + kSwatchCount, spec.swatches);
  std::copy(fontColors, fontColors + kSwatchCount, spec.fontColors);
  for (int k = 0; k < kSwatchCount; ++k) spec.wideSwatches[k] = wideColorOf(swatches[k]);
  spec.fontFace = fontFace != nullptr ? fontFace : "";
  return spec;
}

std::unique_ptr<CoordinateCellPainter> CoordinateCellPainter::create(const CoordinateCellsSpec& spec) noexcept {
  std::unique_ptr<CoordinateCellPainter> painter(platform::allocationPermitted() ? new (std::nothrow) CoordinateCellPainter
                                                                                 : nullptr);
  if (!painter) return nullptr;
  painter->spec_ = spec;
  painter->font_ = platform::Font::create(glyphFontDescription(spec.fontFace != nullptr ? spec.fontFace : "", spec.dpi));
  if (!painter->font_) return nullptr;
  return painter;
}

bool CoordinateCellPainter::drawCell(int row, int rowStart, int column, platform::Bitmap& target,
                                     int targetTop) noexcept {
  const CellGrid& grid = spec_.grid;
  const int swatch = std::min(cellIndexInRow(grid, rowStart, column), kSwatchCount - 1);
  // Straight into the target at the cell's own pixels: the label's ink and the circle stay
  // inside the cell, so threads drawing neighbouring cells share no pixels.
  const int x = static_cast<int>(static_cast<long long>(column) * grid.cell.width);
  const int y = static_cast<int>(grid.cellTop(row) - targetTop);
  const CoordinateLabel label = gridLabel(grid, spec_.origin, column, row);
  fillSubdivided(target, x, y, grid.cell, spec_.swatches[swatch], spec_.subdivide);
  if (!drawCellLabel(target, *font_, spec_.labelEm64, label.view(), x, y, grid.cell, spec_.fontColors[swatch]))
    return false;
  drawCellMarks(target, x, y, grid.cell, spec_.marks, markFrame(spec_.drawLines, spec_.lineWidth), spec_.origin,
                spec_.lineColor);
  return true;
}

bool CoordinateCellPainter::drawCell(int row, int rowStart, int column, const WideCanvas& target,
                                     int targetTop) noexcept {
  const CellGrid& grid = spec_.grid;
  const int swatch = std::min(cellIndexInRow(grid, rowStart, column), kSwatchCount - 1);
  const int x = static_cast<int>(static_cast<long long>(column) * grid.cell.width);
  const int y = static_cast<int>(grid.cellTop(row) - targetTop);
  const CoordinateLabel label = gridLabel(grid, spec_.origin, column, row);
  fillSubdividedWide(target, x, y, grid.cell, spec_.swatches[swatch], spec_.wideSwatches[swatch], spec_.subdivide);
  if (!drawCellLabelWide(target, *font_, spec_.labelEm64, label.view(), x, y, grid.cell, spec_.fontColors[swatch]))
    return false;
  drawCellMarksWide(target, x, y, grid.cell, spec_.marks, markFrame(spec_.drawLines, spec_.lineWidth), spec_.origin,
                    spec_.lineColor);
  return true;
}

namespace {

// The height of a whole cell row's strip: a cell, or the image and the rows cut from the top
// when that is less (a grid of one row).
int stripHeight(const CellGrid& grid) noexcept {
  return static_cast<int>(std::min<long long>(grid.cell.height, static_cast<long long>(grid.height) + grid.lead));
}

// The cells of one cell row: a bitmap of the grid's width at 8 bits; at 16 bits rows of 6 bytes
// a pixel, top row first, in a block of their own (which may pass what a bitmap can hold).
struct Strip {
  platform::BitmapHandle bitmap;
  platform::Block<std::uint8_t> wide;
  std::size_t stride = 0;
  int rows = 0;

  explicit operator bool() const noexcept { return bitmap != nullptr || wide != nullptr; }
  int height() const noexcept { return rows; }
  const std::uint8_t* row(int y) const noexcept { return bitmap ? bitmap->row(y) : wide.get() + static_cast<std::size_t>(y) * stride; }
  WideCanvas canvas(int width) const noexcept { return {wide.get(), static_cast<std::ptrdiff_t>(stride), width, rows}; }
};

// A strip of `rows` rows, its pixels zeroed pages not yet touched; empty when it cannot be had.
Strip makeStrip(const CoordinateCellsSpec& spec, int rows) {
  Strip strip;
  strip.rows = rows;
  if (spec.depth != imaging::SampleDepth::Sixteen) {
    strip.bitmap = imaging::createBlankBitmap(spec.grid.width, rows);
    return strip;
  }
  strip.stride = 6 * static_cast<std::size_t>(spec.grid.width);
  if (rows < 1 || strip.stride > SIZE_MAX / static_cast<std::size_t>(rows)) return strip;
  strip.wide.reset(static_cast<std::uint8_t*>(platform::allocateZeroedBlock(strip.stride * static_cast<std::size_t>(rows), 1)));
  return strip;
}

}  // namespace

// The cells in row-major order are the items of one hand-off: a thread that needs a cell row
// claims the cells not yet claimed up to the end of that row, draws them, and waits until every
// cell up to there is drawn, so that each cell is drawn once, by whichever thread is free, and
// the threads that need a row share out its cells instead of waiting for one of them to draw it.
struct CoordinateRows::State {
  CoordinateCellsSpec spec;
  imaging::OrderedHandOff cells;
  std::atomic<bool> broken{false};  // a strip could not be had: no row is final any more
  std::mutex mutex;                 // for what follows
  std::vector<std::unique_ptr<CoordinateCellPainter>> painters;
  std::vector<CoordinateCellPainter*> idle;  // painters no thread is drawing with
  // Per cell row: its first index, its cells, and how many of its picture rows are still to be
  // released. Strips are had in order, every row's before the cells of the rows after it.
  std::unique_ptr<int[]> rowStarts;
  std::unique_ptr<Strip[]> strips;
  std::unique_ptr<int[]> unreleased;
  int stripsHad = 0;  // cell rows whose strip has been had (or could not be)
  // Strips taken beforehand and not in use: a cell row's strip comes from here while there is
  // one, and goes back when its last row is released. Each covers every pixel a cell row has.
  std::vector<Strip> spare;
};

namespace {

// Cells drawn may run this far ahead of the first one still being drawn.
constexpr long long kCellsAhead = 1024;

}  // namespace

std::unique_ptr<CoordinateRows> CoordinateRows::create(const CoordinateCellsSpec& spec, int concurrency,
                                                      int strips) noexcept {
  const CellGrid& grid = spec.grid;
  if (grid.rows < 1 || grid.columns < 1 || concurrency < 1 || strips < 0) return nullptr;
  std::unique_ptr<State> state = platform::makeObject<State>();
  if (!state) return nullptr;
  state->spec = spec;
  const auto rows = static_cast<std::size_t>(grid.rows);
  const long long cells = static_cast<long long>(grid.rows) * grid.columns;
  if (!state->cells.prepare(static_cast<int>(std::min(cells, std::max<long long>(kCellsAhead, concurrency))),
                            imaging::OrderedHandOff::Release::onFinish))
    return nullptr;
  state->cells.offer(cells);
  state->rowStarts = platform::makeArray<int>(rows);
  state->strips = platform::makeArray<Strip>(rows);
  state->unreleased = platform::makeArray<int>(rows);
  if (!state->rowStarts || !state->strips || !state->unreleased) return nullptr;
  for (int r = 0, start = 0; r < grid.rows; ++r, start = nextRowStart(grid, start)) {
    state->rowStarts[r] = start;
    const long long top = grid.cellTop(r);
    state->unreleased[r] = static_cast<int>(std::min<long long>(top + grid.cell.height, grid.height) - std::max(top, 0LL));
  }
  strips = std::min(strips, grid.rows);
  if (!platform::reserveRoom(state->painters, static_cast<std::size_t>(concurrency)) ||
      !platform::reserveRoom(state->idle, static_cast<std::size_t>(concurrency)) ||
      !platform::reserveRoom(state->spare, static_cast<std::size_t>(strips)))
    return nullptr;
  // Every strip as high as a cell; the last cell row, when cut short, uses its first rows.
  for (int i = 0; i < strips; ++i) {
    Strip strip = makeStrip(spec, stripHeight(grid));
    if (!strip) return nullptr;
    state->spare.push_back(std::move(strip));  // within the capacity reserved
  }
  for (int t = 0; t < concurrency; ++t) {
    auto painter = CoordinateCellPainter::create(spec);
    if (!painter) return nullptr;
    state->idle.push_back(painter.get());
    state->painters.push_back(std::move(painter));
  }
  if (!platform::allocationPermitted()) return nullptr;
  return std::unique_ptr<CoordinateRows>(new (std::nothrow) CoordinateRows(std::move(state)));
}

CoordinateRows::CoordinateRows(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
CoordinateRows::~CoordinateRows() = default;

const std::uint8_t* CoordinateRows::row(int y) noexcept {
  State& s = *state_;
  const CellGrid& grid = s.spec.grid;
  const int r = grid.cellRowOf(y);
  const int top = static_cast<int>(grid.cellTop(r));
  CoordinateCellPainter* painter = nullptr;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    for (; s.stripsHad <= r; ++s.stripsHad) {
      const int q = s.stripsHad;
      if (!s.spare.empty()) {
        // Not cleared: every cell of the row is filled over it, and clearing it under the lock
        // would hold every drawing thread up.
        s.strips[q] = std::move(s.spare.back());
        s.spare.pop_back();
      } else {
        // Zeroed pages, not yet touched: cheap enough to make under the lock.
        const int rows = static_cast<int>(std::min<long long>(grid.cell.height, grid.height - grid.cellTop(q)));
        s.strips[q] = makeStrip(s.spec, rows);
      }
      if (!s.strips[q]) {
        s.broken = true;
        s.cells.stop();
        return nullptr;
      }
    }
    // No more threads ask at once than there are painters, so one is always idle here.
    assert(!s.idle.empty());
    painter = s.idle.back();
    s.idle.pop_back();
  }
  const long long end = static_cast<long long>(r + 1) * grid.columns;  // past the row's last cell
  for (long long cell; (cell = s.cells.claim(end)) >= 0;) {
    const int cellRow = static_cast<int>(cell / grid.columns);
    const int column = static_cast<int>(cell % grid.columns);
    // Cells of one row lie side by side in its strip, so threads drawing them share no pixels.
    Strip& strip = s.strips[cellRow];
    const int stripTop = static_cast<int>(grid.cellTop(cellRow));
    s.cells.finish(cell, strip.bitmap
                             ? painter->drawCell(cellRow, s.rowStarts[cellRow], column, *strip.bitmap, stripTop)
                             : painter->drawCell(cellRow, s.rowStarts[cellRow], column, strip.canvas(grid.width), stripTop));
  }
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.idle.push_back(painter);  // within the capacity reserved for all of them
  }
  // After a failure nothing is final: await() returns only once no thread draws any more.
  if (!s.cells.await(end - 1) || s.cells.failed() || s.broken) return nullptr;
  return s.strips[r].row(y - top);
}

void CoordinateRows::release(int y) noexcept {
  State& s = *state_;
  const int r = s.spec.grid.cellRowOf(y);
  Strip done;  // freed outside the lock
  std::lock_guard<std::mutex> lock(s.mutex);
  if (--s.unreleased[r] != 0) return;
  // Back to the spares when it is one of them (a cell high), within the capacity reserved.
  if (s.spare.size() < s.spare.capacity() && s.strips[r] && s.strips[r].height() == stripHeight(s.spec.grid))
    s.spare.push_back(std::move(s.strips[r]));
  else
    done = std::move(s.strips[r]);
}

}  // namespace pattern
