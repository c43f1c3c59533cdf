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

namespace {

// Where a cell lands in a target whose row 0 is image row `targetTop`, and what it shows.
struct PlacedCell {
  int swatch = 0;
  int x = 0;
  int y = 0;
  CoordinateLabel label;
};

PlacedCell placeCell(const CoordinateCellsSpec& spec, int row, int rowStart, int column, int targetTop) noexcept {
  const CellGrid& grid = spec.grid;
  return {std::min(cellIndexInRow(grid, rowStart, column), kSwatchCount - 1),
          static_cast<int>(static_cast<long long>(column) * grid.cell.width),
          static_cast<int>(grid.cellTop(row) - targetTop), gridLabel(grid, spec.origin, column, row)};
}

}  // namespace

// Straight into the target at the cell's own pixels: the label's ink and the circle stay inside
// the cell, so threads drawing neighbouring cells share no pixels.
bool CoordinateCellPainter::drawCell(int row, int rowStart, int column, platform::Bitmap& target,
                                     int targetTop) noexcept {
  const CellSize cell = spec_.grid.cell;
  const PlacedCell c = placeCell(spec_, row, rowStart, column, targetTop);
  if (!fillSubdivided(target, c.x, c.y, cell, spec_.swatches[c.swatch], spec_.subdivide) ||
      !drawCellLabel(target, *font_, spec_.labelEm64, c.label.view(), c.x, c.y, cell, spec_.fontColors[c.swatch]))
    return false;
  drawCellMarks(target, c.x, c.y, cell, spec_.marks, markFrame(spec_.drawLines, spec_.lineWidth), spec_.origin,
                spec_.lineColor);
  return true;
}

bool CoordinateCellPainter::drawCell(int row, int rowStart, int column, const WideCanvas& target,
                                     int targetTop) noexcept {
  const CellSize cell = spec_.grid.cell;
  const PlacedCell c = placeCell(spec_, row, rowStart, column, targetTop);
  if (!fillSubdividedWide(target, c.x, c.y, cell, spec_.swatches[c.swatch], spec_.wideSwatches[c.swatch], spec_.subdivide) ||
      !drawCellLabelWide(target, *font_, spec_.labelEm64, c.label.view(), c.x, c.y, cell, spec_.fontColors[c.swatch]))
    return false;
  drawCellMarksWide(target, c.x, c.y, cell, spec_.marks, markFrame(spec_.drawLines, spec_.lineWidth), spec_.origin,
                    spec_.lineColor);
  return true;
}

namespace {

// The most bytes a strip's rows hold: a cell row taller than that is drawn in strips of fewer
// rows. Each strip of a cell draws its label and marks again, clipped to the strip, so strips are
// kept as tall as this allows.
constexpr std::size_t kStripBytes = std::size_t{8} << 20;

// The cells of one strip: a bitmap of the grid's width at 8 bits; at 16 bits rows of 6 bytes
// a pixel, top row first, in a block of their own (which may pass what a bitmap can hold). A
// strip's memory may have more rows than the strip uses (a spare of the tallest strip's rows).
struct Strip {
  platform::BitmapHandle bitmap;
  platform::Block<std::uint8_t> wide;
  std::size_t stride = 0;
  int capacity = 0;  // rows of memory
  int rows = 0;      // rows in use

  explicit operator bool() const noexcept { return bitmap != nullptr || wide != nullptr; }
  const std::uint8_t* row(int y) const noexcept { return bitmap ? bitmap->row(y) : wide.get() + static_cast<std::size_t>(y) * stride; }
  WideCanvas canvas(int width) const noexcept { return {wide.get(), static_cast<std::ptrdiff_t>(stride), width, rows}; }
};

// A strip of memory for `rows` rows, its pixels zeroed pages not yet touched; empty when it
// cannot be had.
Strip makeStrip(const CoordinateCellsSpec& spec, int rows) {
  Strip strip;
  strip.capacity = rows;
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

// Where a strip lies: its cell row and its picture rows [top, top + rows).
struct StripPlace {
  int cellRow = 0;
  int top = 0;
  int rows = 0;
};

// How the grid's cell rows are cut into strips: each from its first row in the image, `rows` at
// a time, its last strip holding what is left. Strips are numbered top to bottom.
struct StripLayout {
  CellGrid grid;
  int rows = 1;          // of a strip that is not the last of its cell row
  long long first = 0;   // strips of cell row 0
  long long perRow = 0;  // strips of a whole cell row
  long long count = 0;   // strips of the grid

  // Cell row 0 shows its rows from `lead` on; the last cell row may be cut by the image's bottom.
  int visibleRows(int cellRow) const noexcept {
    const long long top = grid.cellTop(cellRow);
    return static_cast<int>(std::min<long long>(top + grid.cell.height, grid.height) - std::max(top, 0LL));
  }
  long long stripOf(int y) const noexcept {
    const int r = grid.cellRowOf(y);
    if (r == 0) return y / rows;
    return first + (r - 1) * perRow + (y - grid.cellTop(r)) / rows;
  }
  StripPlace placeOf(long long strip) const noexcept {
    StripPlace place;
    long long piece = strip;
    if (strip >= first) {
      place.cellRow = static_cast<int>(1 + (strip - first) / perRow);
      piece = (strip - first) % perRow;
    }
    const long long top = std::max(grid.cellTop(place.cellRow), 0LL) + piece * rows;
    place.top = static_cast<int>(top);
    place.rows = static_cast<int>(std::min<long long>(rows, std::max(grid.cellTop(place.cellRow), 0LL) +
                                                                visibleRows(place.cellRow) - top));
    return place;
  }
};

// The strips of `spec`'s grid, at most `cap` rows each (0: kStripBytes' worth). A cell row is cut
// into strips of equal rows, the last no taller than the others.
StripLayout stripLayoutOf(const CoordinateCellsSpec& spec, int cap) noexcept {
  const CellGrid& grid = spec.grid;
  StripLayout layout;
  layout.grid = grid;
  const std::size_t rowBytes = (spec.depth == imaging::SampleDepth::Sixteen ? 6 : 3) * static_cast<std::size_t>(grid.width);
  long long rows = cap > 0 ? cap : static_cast<long long>(std::max<std::size_t>(kStripBytes / std::max<std::size_t>(rowBytes, 1), 1));
  rows = std::min<long long>(rows, grid.cell.height);
  const long long pieces = (grid.cell.height + rows - 1) / rows;
  layout.rows = static_cast<int>((grid.cell.height + pieces - 1) / pieces);
  layout.perRow = pieces;
  const auto stripsOf = [&](int visible) { return (static_cast<long long>(visible) + layout.rows - 1) / layout.rows; };
  layout.first = stripsOf(layout.visibleRows(0));
  layout.count = grid.rows == 1 ? layout.first
                                : layout.first + static_cast<long long>(grid.rows - 2) * layout.perRow +
                                      stripsOf(layout.visibleRows(grid.rows - 1));
  return layout;
}

}  // namespace

// The cells of every strip in order, row-major within a strip, are the items of one hand-off: a
// thread that needs a strip claims the cells not yet claimed up to the end of that strip, draws
// them, and waits until every cell up to there is drawn, so that each strip of a cell is drawn
// once, by whichever thread is free, and the threads that need a strip share out its cells
// instead of waiting for one of them to draw it.
struct CoordinateRows::State {
  CoordinateCellsSpec spec;
  StripLayout layout;
  int spareRows = 0;  // rows of a spare strip's memory: the tallest strip's
  imaging::OrderedHandOff cells;
  std::atomic<bool> broken{false};  // a strip could not be had: no row is final any more
  std::mutex mutex;                 // for what follows
  std::vector<std::unique_ptr<CoordinateCellPainter>> painters;
  std::vector<CoordinateCellPainter*> idle;  // painters no thread is drawing with
  // Per strip: its memory, and how many of its picture rows are still to be released. Strips
  // are had in order, every strip's before the cells of the strips after it.
  std::unique_ptr<Strip[]> strips;
  std::unique_ptr<int[]> unreleased;
  long long stripsHad = 0;  // strips that have been had (or could not be)
  // Strips taken beforehand and not in use: a strip's memory comes from here while there is
  // one, and goes back when its last row is released.
  std::vector<Strip> spare;
};

namespace {

// Cells drawn may run this far ahead of the first one still being drawn.
constexpr long long kCellsAhead = 1024;

}  // namespace

std::unique_ptr<CoordinateRows> CoordinateRows::create(const CoordinateCellsSpec& spec, int concurrency,
                                                      int heldRows, int stripRows) noexcept {
  const CellGrid& grid = spec.grid;
  if (grid.rows < 1 || grid.columns < 1 || grid.height < 1 || concurrency < 1 || heldRows < 0 || stripRows < 0)
    return nullptr;
  std::unique_ptr<State> state = platform::makeObject<State>();
  if (!state) return nullptr;
  state->spec = spec;
  state->layout = stripLayoutOf(spec, stripRows);
  const StripLayout& layout = state->layout;
  state->spareRows = std::min(layout.rows, grid.height);
  const long long cells = layout.count * grid.columns;
  if (!state->cells.prepare(static_cast<int>(std::min(cells, std::max<long long>(kCellsAhead, concurrency))),
                            imaging::OrderedHandOff::Release::onFinish))
    return nullptr;
  state->cells.offer(cells);
  const auto count = static_cast<std::size_t>(layout.count);
  state->strips = platform::makeArray<Strip>(count);
  state->unreleased = platform::makeArray<int>(count);
  if (!state->strips || !state->unreleased) return nullptr;
  for (long long q = 0; q < layout.count; ++q) state->unreleased[q] = layout.placeOf(q).rows;
  // Rows further apart than a strip touch one strip more than their span holds, and one more
  // where they cross into the next cell row.
  long long strips = 0;
  if (heldRows > 0)
    strips = std::min<long long>(layout.count, (heldRows + layout.rows - 1) / layout.rows + 1 +
                                                   (layout.rows < grid.cell.height ? 1 : 0));
  if (!platform::reserveRoom(state->painters, static_cast<std::size_t>(concurrency)) ||
      !platform::reserveRoom(state->idle, static_cast<std::size_t>(concurrency)) ||
      !platform::reserveRoom(state->spare, static_cast<std::size_t>(strips)))
    return nullptr;
  for (long long i = 0; i < strips; ++i) {
    Strip strip = makeStrip(spec, state->spareRows);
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
  const long long q = s.layout.stripOf(y);
  CoordinateCellPainter* painter = nullptr;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    for (; s.stripsHad <= q; ++s.stripsHad) {
      const long long had = s.stripsHad;
      const int rows = s.layout.placeOf(had).rows;
      if (!s.spare.empty()) {
        // Not cleared: every cell of the strip is filled over it, and clearing it under the lock
        // would hold every drawing thread up.
        s.strips[had] = std::move(s.spare.back());
        s.spare.pop_back();
        s.strips[had].rows = rows;
      } else {
        // Zeroed pages, not yet touched: cheap enough to make under the lock.
        s.strips[had] = makeStrip(s.spec, rows);
      }
      if (!s.strips[had]) {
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
  const long long end = (q + 1) * grid.columns;  // past the strip's last cell
  for (long long cell; (cell = s.cells.claim(end)) >= 0;) {
    const long long stripOfCell = cell / grid.columns;
    const int column = static_cast<int>(cell % grid.columns);
    const StripPlace place = s.layout.placeOf(stripOfCell);
    const int rowStart = rowStartOf(grid, place.cellRow);
    // Cells of one strip lie side by side in it, so threads drawing them share no pixels.
    Strip& strip = s.strips[stripOfCell];
    s.cells.finish(cell, strip.bitmap ? painter->drawCell(place.cellRow, rowStart, column, *strip.bitmap, place.top)
                                      : painter->drawCell(place.cellRow, rowStart, column, strip.canvas(grid.width),
                                                          place.top));
  }
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.idle.push_back(painter);  // within the capacity reserved for all of them
  }
  // After a failure nothing is final: await() returns only once no thread draws any more.
  if (!s.cells.await(end - 1) || s.cells.failed() || s.broken) return nullptr;
  return s.strips[q].row(y - s.layout.placeOf(q).top);
}

void CoordinateRows::release(int y) noexcept {
  State& s = *state_;
  const long long q = s.layout.stripOf(y);
  Strip done;  // freed outside the lock
  std::lock_guard<std::mutex> lock(s.mutex);
  if (--s.unreleased[q] != 0) return;
  // Back to the spares when it is one of them, within the capacity reserved.
  if (s.spare.size() < s.spare.capacity() && s.strips[q] && s.strips[q].capacity == s.spareRows)
    s.spare.push_back(std::move(s.strips[q]));
  else
    done = std::move(s.strips[q]);
}

}  // namespace pattern
