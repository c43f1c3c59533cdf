// SPDX-License-Identifier: MIT
#include "pattern/band_renderer.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "imaging/bitmaps.h"
#include "imaging/ordered_hand_off.h"
#include "imaging/resampler.h"
#include "imaging/thread_team.h"
#include "pattern/band_plan.h"
#include "pattern/cell_labels.h"
#include "platform/allocation.h"
#include "platform/draw.h"
#include "platform/font.h"
namespace pattern {

namespace {

using bands::Plan;

// Bands that workers composing in place may finish ahead of the one being handed out.
constexpr long long kInPlaceAhead = 1024;
// The most memory a ring of bands takes.
constexpr std::size_t kRingBytes = std::size_t{32} << 20;
// Rows of more bytes than this are handed out in pieces of this many bytes at most.
constexpr std::size_t kPieceBytes = std::size_t{8} << 20;
// What a helper allocates as it draws labels (glyph rasters, the malloc heap it grows), beyond
// what is had before it starts.
constexpr std::size_t kHelperDrawingBytes = std::size_t{1} << 20;

// Where bands are composed: a ring of slots, or the rows of a target bitmap. A slot holds a
// band and the room to place it for its copy to `copyOrigin` (imaging::kCopyAlignment).
struct Storage {
  platform::Bitmap* target = nullptr;
  std::uint8_t* ring = nullptr;
  std::size_t slotBytes = 0;
  int slots = 1;
  std::size_t copyOrigin = 0;

  std::uint8_t* bandBits(const Plan& p, long long band, int top, int rows) const noexcept {
    if (target != nullptr) return target->bits() + static_cast<std::size_t>(p.height - top - rows) * p.stride;
    std::uint8_t* slot = ring + static_cast<std::size_t>(band % slots) * slotBytes;
    const std::size_t phase = imaging::bandCopyPhase(copyOrigin, p.height, top, rows, p.stride);
    return slot + (phase - reinterpret_cast<std::uintptr_t>(slot)) % imaging::kCopyAlignment;
  }
};

// The bands of a render: `bandRows` picture rows each, the last holding what is left.
struct Bands {
  int width = 0;
  int height = 0;
  int bandRows = 1;
  long long count = 0;
  std::size_t stride = 0;
  imaging::SampleDepth depth = imaging::SampleDepth::Eight;

  int top(long long band) const noexcept { return static_cast<int>(band * bandRows); }
  int rows(long long band) const noexcept { return static_cast<int>(std::min<long long>(bandRows, height - band * bandRows)); }
  imaging::Band at(const std::uint8_t* bits, long long band) const noexcept {
    imaging::Band b;
    b.width = width;
    b.imageHeight = height;
    b.top = top(band);
    b.rows = rows(band);
    b.stride = stride;
    b.bits = bits;
    b.depth = depth;
    return b;
  }
};

// The memory for `threads` threads composing (the ring of slots, and with coordinate labels the
// strips of cell rows they draw into): when it cannot be had for that many, for fewer, down to
// one. The number of threads it was had for, 0 when not even one.
int prepareStorage(Plan& plan, const Bands& bands, Storage& storage, platform::Block<std::uint8_t>& ring, int threads) {
  const bool inPlace = storage.target != nullptr;
  for (;;) {
    // Enough slots that workers rarely wait for the taker, and no more. Composing in place needs
    // no memory per slot: the workers may run as far ahead of the taker as they can.
    // A ring stays within kRingBytes, but has at least two slots so that composing and handing
    // out overlap; bands of rows so wide that two break the budget are composed one at a time.
    long long wanted = inPlace ? kInPlaceAhead : 2LL * threads;
    if (!inPlace) {
      wanted = std::min<long long>(wanted, static_cast<long long>(kRingBytes / std::max<std::size_t>(storage.slotBytes, 1)));
      // Coordinate cells are drawn a cell row at a time, into strips of that row's whole width:
      // a window of bands within one cell's height needs two strips at once, a longer one more.
      if (plan.drawsCells) wanted = std::min<long long>(wanted, std::max<long long>(2, plan.cell.height / bands.bandRows));
      if (wanted < 2) threads = 1;
    }
    storage.slots = threads == 1 ? 1 : static_cast<int>(std::max<long long>(2, std::min<long long>(wanted, bands.count)));
    bool ready = true;
    if (!inPlace) {
      if (storage.slotBytes > SIZE_MAX / static_cast<std::size_t>(storage.slots)) return 0;
      ring.reset(static_cast<std::uint8_t*>(platform::allocateBlock(storage.slotBytes * static_cast<std::size_t>(storage.slots))));
      ready = static_cast<bool>(ring);
      storage.ring = ring.get();
    }
    if (ready && plan.drawsCells) {
      // The cell rows in use lie within the bands between the one handed out next and the
      // furthest a worker may compose, all of them at once when composing in place.
      const long long window = static_cast<long long>(storage.slots) * bands.bandRows;
      const int strips = inPlace ? 0
                                 : static_cast<int>(std::min<long long>(
                                       plan.grid.rows, (window + plan.cell.height - 1) / plan.cell.height + 1));
      // The calling thread composes too when no worker can be started.
      ready = makeCoordinateRows(plan, threads + 1, strips);
    }
    if (ready && plan.drawsBands) ready = makeTextCellPainters(plan, threads + 1);
    // The helpers' stacks and what drawing their labels allocates come out of the same address
    // space, after this: room for them too, or fewer helpers.
    if (ready && threads > 1 && !platform::addressRoomForThreads(threads, kHelperDrawingBytes)) ready = false;
    if (ready) return threads;
    ring.reset();
    if (threads == 1) return 0;
    threads = std::max(1, threads / 2);
  }
}

// Composes the bands on `threads` threads and hands them to `take` in order on the calling
// thread. 1 when every band was taken.
int composeAndHandOut(const Plan& plan, const Bands& bands, const Storage& storage, int threads, TakeBand take) {
  // Started after the memory: a thread's stack, kept by the system for the next thread once it
  // ends, would otherwise hold on to what a smaller attempt needs.
  imaging::ThreadTeam team;
  const int helpers = threads == 1 ? 0 : team.start(threads) - 1;
  const auto bitsOf = [&](long long band) { return storage.bandBits(plan, band, bands.top(band), bands.rows(band)); };

  // Without helpers the calling thread composes each band and hands it out.
  if (helpers == 0) {
    for (long long band = 0; band < bands.count; ++band) {
      std::uint8_t* bits = bitsOf(band);
      composeBand(plan, bands.top(band), bands.rows(band), bits);
      if (plan.failed || !take(bands.at(bits, band))) return 0;
    }
    return 1;
  }

  // The bands in flight between the workers that compose them and the calling thread that hands
  // them out in order: a worker runs at most `slots` bands ahead of the last band taken.
  imaging::OrderedHandOff flow;
  if (!flow.prepare(storage.slots, imaging::OrderedHandOff::Release::byConsumer)) return 0;
  flow.offer(bands.count);
  auto worker = [&](int) noexcept {
    for (long long band; (band = flow.claim(bands.count)) >= 0;) {
      composeBand(plan, bands.top(band), bands.rows(band), bitsOf(band));
      flow.finish(band, !plan.failed);
    }
  };

  bool allTaken = false;
  auto handOut = [&]() noexcept {
    for (long long band = 0; band < bands.count; ++band) {
      if (!flow.await(band)) break;
      if (plan.failed || !take(bands.at(bitsOf(band), band))) break;
      flow.release(band);
      allTaken = band + 1 == bands.count;
    }
    // Workers still waiting for a free slot, or asked to compose past a refusal, stop here.
    flow.stop();
  };
  team.run(helpers, worker, handOut);
  return allTaken ? 1 : 0;
}

int runBands(const PatternSettings& spec, platform::Bitmap* target, int bandRows, int threads, std::size_t copyOrigin,
             TakeBand take) {
  if (checkPattern(spec) != PatternCheck::drawable || bandRows < 1) return 0;
  if (target != nullptr && (target->width() != spec.width || target->height() != spec.height ||
                            spec.depth != imaging::SampleDepth::Eight))
    return 0;
  Plan plan;
  if (!preparePlan(spec, plan)) return 0;
  // Cells drawn afresh (coordinate labels, and for a stream cells too large to keep whole) pay on
  // every processor. Rows of cells drawn once are only copied: for a stream, on the calling
  // thread, which hands them on anyway; in place, with no one thread to wait for, shared out as
  // any work.
  const imaging::Work kind = plan.drawsCells || (plan.drawsBands && target == nullptr) ? imaging::Work::Drawing
                             : target == nullptr ? imaging::Work::Copying
                                                 : imaging::Work::Any;
  threads = imaging::threadCount(threads, kind);

  Bands bands;
  bands.width = spec.width;
  bands.height = spec.height;
  bands.bandRows = std::min(bandRows, spec.height);
  bands.count = (static_cast<long long>(spec.height) + bands.bandRows - 1) / bands.bandRows;
  bands.stride = plan.stride;
  bands.depth = plan.depth;

  if (target == nullptr && plan.stride > kPieceBytes) {
    if ((plan.drawsCells && !makeCoordinateRows(plan, 1, 0)) || (plan.drawsBands && !makeTextCellPainters(plan, 1)))
      return 0;
    return runPlanPieces(plan, kPieceBytes, copyOrigin, take);
  }

  Storage storage;
  storage.target = target;
  storage.slotBytes =
      static_cast<std::size_t>(bands.bandRows) * plan.stride + (target != nullptr ? 0 : imaging::kCopyAlignment);
  storage.copyOrigin = copyOrigin;
  platform::Block<std::uint8_t> ring;
  // The calling thread hands out; the team's helpers compose, each part one worker's loop.
  // When the system gives fewer threads than asked for, those it gave do the work; with none,
  // the calling thread composes too. What the workers need is had before the first band.
  threads = prepareStorage(plan, bands, storage, ring,
                           static_cast<int>(std::max<long long>(1, std::min<long long>(threads, bands.count))));
  if (threads == 0) return 0;
  return composeAndHandOut(plan, bands, storage, threads, take);
}

}  // namespace

PatternCheck checkPattern(const PatternSettings& spec) {
  if (spec.repeat < 1 || spec.shift < 0 || spec.textLength < 0 || spec.swatchColors == nullptr ||
      spec.text == nullptr || spec.width < 1 || spec.height < 1)
    return PatternCheck::badParameters;
  const CellSize cell = cellSizeFor(spec.width, spec.height, spec.repeat, spec.textLength, spec.cellSize);
  if (spec.content.subdivide < 1) return PatternCheck::badParameters;
  if (cell.width < 1 || cell.height < 1) return PatternCheck::noCells;
  // Cells given outright make one column or one row as well as a grid; only one cell is none.
  if (spec.cellSize.width != 0 || spec.cellSize.height != 0)
    return cell.width >= spec.width && cell.height >= spec.height ? PatternCheck::singleCell : PatternCheck::drawable;
  if (!isDrawableCellSize(cell, spec.width, spec.height)) return PatternCheck::singleCell;
  return PatternCheck::drawable;
}

int renderPatternBands(const PatternSettings& spec, int bandRows, int threads, TakeBand take, std::size_t copyOrigin) {
  return runBands(spec, nullptr, bandRows, threads, copyOrigin, take);
}

int renderPatternInto(const PatternSettings& spec, platform::Bitmap& target, int bandRows, int threads,
                      TakeBand take) {
  return runBands(spec, &target, bandRows, threads, 0, take);
}

int renderPatternPieces(const PatternSettings& spec, std::size_t pieceBytes, TakeBand take, std::size_t copyOrigin) {
  if (checkPattern(spec) != PatternCheck::drawable) return 0;
  Plan plan;
  if (!preparePlan(spec, plan) || (plan.drawsCells && !makeCoordinateRows(plan, 1, 0)) ||
      (plan.drawsBands && !makeTextCellPainters(plan, 1)))
    return 0;
  return runPlanPieces(plan, pieceBytes, copyOrigin, take);
}

int bandRowsFor(int width, int height, std::size_t bytes) {
  const std::size_t stride = platform::strideForWidth(static_cast<std::size_t>(width < 1 ? 1 : width));
  const std::size_t rows = bytes / stride;
  if (rows < 1) return 1;
  return static_cast<int>(std::min<std::size_t>(rows, static_cast<std::size_t>(height < 1 ? 1 : height)));
}

}  // namespace pattern
