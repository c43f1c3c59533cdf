#include "pattern/coordinate_cells.h"

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "pattern/cell_labels.h"
#include "pattern/cell_marks.h"
#include "pattern/renderer.h"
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
  fillSubdivided(target, x, y, grid.cell, spec_.swatches[swatch], spec_.subdivide);
  const CoordinateLabel label = gridLabel(grid, spec_.origin, column, row);
  if (!drawCellLabel(target, *font_, spec_.labelEm64, label.view(), x, y, grid.cell, spec_.fontColors[swatch]))
    return false;
  if (spec_.marks == CellMarks::Circles)
    drawInscribedCircle(target, x, y, grid.cell, markFrame(spec_.drawLines, spec_.lineWidth), spec_.lineColor);
  return true;
}

namespace {

// The height of a whole cell row's strip: a cell, or the image and the rows cut from the top
// when that is less (a grid of one row).
int stripHeight(const CellGrid& grid) noexcept {
  return static_cast<int>(std::min<long long>(grid.cell.height, static_cast<long long>(grid.height) + grid.lead));
}

}  // namespace

struct CoordinateRows::State {
  CoordinateCellsSpec spec;
  std::vector<std::unique_ptr<CoordinateCellPainter>> painters;
  std::vector<CoordinateCellPainter*> idle;  // painters no thread is drawing with
  std::mutex mutex;
  std::condition_variable drawn;
  enum class Phase : std::uint8_t { waiting, drawing, ready, failed };
  // Per cell row: its phase, its first index, its cells, the next of its cells that no thread
  // has taken and how many are drawn, and how many of its picture rows are still to be released.
  std::unique_ptr<Phase[]> phases;
  std::unique_ptr<int[]> rowStarts;
  std::unique_ptr<platform::BitmapHandle[]> strips;
  std::unique_ptr<int[]> nextColumn;
  std::unique_ptr<int[]> drawnColumns;
  std::unique_ptr<int[]> unreleased;
  // Strips taken beforehand and not in use: a cell row's strip comes from here while there is
  // one, and goes back when its last row is released. Each covers every pixel a cell row has.
  std::vector<platform::BitmapHandle> spare;
};

std::unique_ptr<CoordinateRows> CoordinateRows::create(const CoordinateCellsSpec& spec, int concurrency,
                                                      int strips) noexcept {
  const CellGrid& grid = spec.grid;
  if (grid.rows < 1 || grid.columns < 1 || concurrency < 1 || strips < 0) return nullptr;
  std::unique_ptr<State> state = platform::makeObject<State>();
  if (!state) return nullptr;
  state->spec = spec;
  const auto rows = static_cast<std::size_t>(grid.rows);
  state->phases = platform::makeArray<State::Phase>(rows);
  state->rowStarts = platform::makeArray<int>(rows);
  state->strips = platform::makeArray<platform::BitmapHandle>(rows);
  state->nextColumn = platform::makeArray<int>(rows);
  state->drawnColumns = platform::makeArray<int>(rows);
  state->unreleased = platform::makeArray<int>(rows);
  if (!state->phases || !state->rowStarts || !state->strips || !state->nextColumn || !state->drawnColumns ||
      !state->unreleased)
    return nullptr;
  for (int r = 0, start = 0; r < grid.rows; ++r, start = nextRowStart(grid, start)) {
    state->phases[r] = State::Phase::waiting;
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
    platform::BitmapHandle strip = imaging::createBlankBitmap(grid.width, stripHeight(grid));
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
  std::unique_lock<std::mutex> lock(s.mutex);
  if (s.phases[r] == State::Phase::waiting) {
    if (!s.spare.empty()) {
      // Not cleared: every cell of the row is filled over it, and clearing it under the lock
      // would hold every drawing thread up.
      s.strips[r] = std::move(s.spare.back());
      s.spare.pop_back();
    } else {
      // Zeroed pages, not yet touched: cheap enough to make under the lock.
      s.strips[r] = imaging::createBlankBitmap(grid.width, std::min(grid.cell.height, grid.height - top));
    }
    s.phases[r] = s.strips[r] ? State::Phase::drawing : State::Phase::failed;
  }
  // Every thread that needs the row draws its cells, one at a time, until none is left: the next
  // band often needs the same row, and waiting for one thread to draw it all would hold the
  // others up.
  while (s.phases[r] == State::Phase::drawing && s.nextColumn[r] < grid.columns) {
    const int column = s.nextColumn[r]++;
    // No more threads ask at once than there are painters, so one is always idle here.
    assert(!s.idle.empty());
    CoordinateCellPainter* painter = s.idle.back();
    s.idle.pop_back();
    lock.unlock();
    // Cells of one row lie side by side in the strip, so threads drawing them share no pixels.
    const bool ok = painter->drawCell(r, s.rowStarts[r], column, *s.strips[r], top);
    lock.lock();
    s.idle.push_back(painter);  // within the capacity reserved for all of them
    if (!ok) s.phases[r] = State::Phase::failed;
    if (++s.drawnColumns[r] == grid.columns && s.phases[r] == State::Phase::drawing) s.phases[r] = State::Phase::ready;
    // The last cell drawn, or the last one in hand after a failure: those waiting may go on.
    if (s.drawnColumns[r] == s.nextColumn[r]) s.drawn.notify_all();
  }
  // A failed row is final only once no thread is drawing into its strip any more.
  s.drawn.wait(lock, [&] { return s.drawnColumns[r] == s.nextColumn[r] && s.phases[r] != State::Phase::drawing; });
  return s.phases[r] == State::Phase::ready ? s.strips[r]->row(y - top) : nullptr;
}

void CoordinateRows::release(int y) noexcept {
  State& s = *state_;
  const int r = s.spec.grid.cellRowOf(y);
  platform::BitmapHandle done;  // freed outside the lock
  std::lock_guard<std::mutex> lock(s.mutex);
  if (--s.unreleased[r] != 0) return;
  // Back to the spares when it is one of them (a cell high), within the capacity reserved.
  if (s.spare.size() < s.spare.capacity() && s.strips[r] && s.strips[r]->height() == stripHeight(s.spec.grid))
    s.spare.push_back(std::move(s.strips[r]));
  else
    done = std::move(s.strips[r]);
}

}  // namespace pattern
