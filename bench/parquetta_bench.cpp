// SPDX-License-Identifier: MIT
// The cost of each stage of a render at the sizes users ask for. Every benchmark reports pixels
// per second of the image it works on, so sizes can be compared by throughput.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "app/app_state.h"
#include "app/document.h"
#include "app/module_directory.h"
#include "imaging/resampler.h"
#include "imaging/thread_team.h"
#include "output/bmp_writer.h"
#include "imaging/band.h"
#include "pattern/band_renderer.h"
#include "output/png_encoder.h"
#include "output/safe_file.h"
#include "pattern/cell_labels.h"
#include "pattern/renderer.h"
#include "pattern/thumbnail.h"
#include "platform/draw.h"
#include "platform/font.h"

namespace {

// One square image of side x side pixels holding the text repeat times across and down, so a cell
// is side / (8 * repeat) pixels wide: 8192 / (8 * 16) = 64.
struct Workload {
  int side;
  int repeat;
};
// 8 characters each: cells of 64, 256 (exactly the tile), 64 and 64 pixels.
constexpr Workload kWorkloads[] = {{512, 1}, {2048, 1}, {4096, 8}, {8192, 16}};
// The array also holds the terminating null, so its size is 9 while kTextLength counts the 8
// characters; the two constants must change together.
constexpr char kText[] = "12345678";
constexpr int kTextLength = 8;

// Wall time is measured because work handed to other threads would not show in the main thread's
// CPU time, which is the library's default measure.
void workloadArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"side", "repeat"});
  for (const Workload& w : kWorkloads) b->Args({w.side, w.repeat});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

// Multiplies in 64 bits, since iterations times pixels soon passes the range of int: one 8192 x
// 8192 image is already 67108864 pixels. The "pixels" counter is the size of a single image, not a
// rate.
void setPixelsProcessed(benchmark::State& state, long long width, long long height) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * width * height);
  state.counters["pixels"] = static_cast<double>(width * height);
}

// The shared picture behind the benchmarks that need a finished image. BM_renderPatternBands sets
// up the same workload by field name, so a change to one belongs in the other if their figures are
// to stay comparable.
platform::BitmapHandle renderWorkload(int side, int repeat) {
  return pattern::renderPattern("Times New Roman", 0, 1, 0, 1, app::kDefaultSwatchColors, repeat, 1,
                                kTextLength, kText, side, side);
}

// An AppState set to one workload, installed as g_state for the benchmark's lifetime.
class Document {
 public:
  // g_state is set before any app function that works on it is called, so a benchmark must create
  // its Document before applyBitmapSize or buildThumbnail. Fields not set here keep AppState's own
  // defaults.
  Document(int side, int repeat) {
    app::findModuleDirectory();
    app::g_state = &state_;
    state_.bitmapWidth = side;
    state_.bitmapHeight = side;
    state_.repeat = repeat;
    state_.shift = 1;
  }
  // The body runs before state_ is destroyed, so g_state never points at a dead AppState.
  ~Document() { app::g_state = nullptr; }
  // g_state holds the address of this object's own member; a copy would leave it pointing at the
  // other object, and the first of the two to die would clear it for both.
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  app::AppState& state() { return state_; }

 private:
  app::AppState state_;
};

// Times a complete render to a new bitmap. The handle goes out of scope at the end of each
// iteration, so releasing the image is part of the measured time.
void BM_renderPattern(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const int repeat = static_cast<int>(state.range(1));
  for (auto _ : state) {
    platform::BitmapHandle image = renderWorkload(side, repeat);
    if (!image) state.SkipWithError("renderPattern gave no image");
    benchmark::DoNotOptimize(image.get());
  }
  setPixelsProcessed(state, side, side);
}
BENCHMARK(BM_renderPattern)->Apply(workloadArgs);

// Draws one glyph tile before timing starts and then reduces that same tile again and again, so
// only the resampling is measured and not the font work.
void BM_resampleBitmap(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  platform::BitmapHandle tile = imaging::createBlankBitmap(pattern::kTileSize, pattern::kTileSize);
  platform::fillRect(*tile, {0, 0, pattern::kTileSize, pattern::kTileSize},
                     app::kDefaultSwatchColors[2]);
  platform::FontDescription description;
  description.height = -256;
  description.weight = 700;
  description.pitchAndFamily = platform::kFamilyRoman;
  std::strcpy(description.faceName, "Times New Roman");
  auto font = platform::Font::create(description);
  // Returns before the loop, so a machine without a usable font reports an error instead of timing
  // a tile that has no glyph.
  if (!font || !platform::drawText(*tile, *font, pattern::kGlyphX, pattern::kGlyphY, "8", 1, 0)) {
    state.SkipWithError("no glyph for the tile");
    return;
  }
  for (auto _ : state) {
    platform::BitmapHandle cell = imaging::resampleBitmap(tile.get(), size, size);
    if (!cell) state.SkipWithError("resampleBitmap gave no bitmap");
    benchmark::DoNotOptimize(cell.get());
  }
  // Throughput of the tile read, the side that sets the work.
  setPixelsProcessed(state, pattern::kTileSize, pattern::kTileSize);
}
// From a 256-pixel tile, 64 is an exact reduction by 4, while 37 (about 6.9) and 255 (about 1.004)
// do not divide it.
BENCHMARK(BM_resampleBitmap)->ArgName("cell")->Arg(64)->Arg(37)->Arg(255)->Unit(benchmark::kMicrosecond);

// One coordinate label drawn centred in a 256-pixel cell at the grid's size (the fill included),
// by label length.
void BM_drawCellLabel(benchmark::State& state) {
  // The benchmark's argument is an index into this table, so DenseRange(0, 2) below must cover
  // exactly its three entries; the labels are 2, 4 and 10 characters long.
  static const char* const kLabels[] = {"A1", "AB12", "XFD1048576"};
  const char* label = kLabels[state.range(0)];
  const pattern::CellSize cell{pattern::kTileSize, pattern::kTileSize};
  platform::BitmapHandle tile = imaging::createBlankBitmap(cell.width, cell.height);
  auto font = platform::Font::create(pattern::glyphFontDescription("Times New Roman"));
  // An error set before the loop makes the library run no iterations, so the dereferences of tile
  // and font in the body are not reached when either is null.
  if (!tile || !font) state.SkipWithError("no tile or font");
  const long long em64 = 64LL * 60;
  for (auto _ : state) {
    // Refilled in every iteration so that each label lands on a plain background and not on the
    // one drawn before it.
    platform::fillRect(*tile, {0, 0, cell.width, cell.height}, app::kDefaultSwatchColors[2]);
    if (!pattern::drawCellLabel(*tile, *font, em64, label, 0, 0, cell, 0)) state.SkipWithError("label not drawn");
    benchmark::DoNotOptimize(tile->bits());
  }
  // Shows the label's text in the report, where the argument alone would be a bare index.
  state.SetLabel(label);
}
BENCHMARK(BM_drawCellLabel)->ArgName("label")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// One glyph at a large em drawn into a band of rows through its middle (rows 0: a target that
// holds it whole), by em in pixels: a band costs what it shows of the glyph, the whole glyph what
// all of it does. Ems this large are too large to keep, so every draw rasterises afresh.
void BM_drawGlyphBand(benchmark::State& state) {
  const long long em64 = 64 * state.range(0);
  auto font = platform::Font::create(pattern::glyphFontDescription("Times New Roman"));
  platform::InkBox ink;
  if (!font || !platform::measureTextInk(*font, em64, "W", 1, ink)) {
    state.SkipWithError("no font");
    return;
  }
  const int width = static_cast<int>((ink.right - ink.left) / 64) + 2;
  const int height = static_cast<int>((ink.bottom - ink.top) / 64) + 2;
  const int rows = state.range(1) != 0 ? static_cast<int>(state.range(1)) : height;
  platform::BitmapHandle band = imaging::createBlankBitmap(width, rows);
  if (!band) state.SkipWithError("no band");
  // The band's top row at the glyph's middle row, or the glyph's top at the target's.
  const long long x64 = 64 - ink.left;
  const long long baseline64 = 64 - ink.top - (state.range(1) != 0 ? 64LL * (height / 2) : 0);
  for (auto _ : state) {
    if (!platform::drawTextAtSize(*band, *font, em64, x64, baseline64, "W", 1, 0xFFFFFF)) state.SkipWithError("not drawn");
    benchmark::DoNotOptimize(band->bits());
  }
}
BENCHMARK(BM_drawGlyphBand)->ArgNames({"em", "rows"})->ArgsProduct({{3000, 8000}, {0, 64}})->Unit(benchmark::kMillisecond);

// Every cell distinct: each drawn, labelled and reduced once, on every core.
void BM_renderCoordinates(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const int repeat = static_cast<int>(state.range(1));
  for (auto _ : state) {
    platform::BitmapHandle image = pattern::renderPattern(
        "Times New Roman", 0, 1, 0, 1, app::kDefaultSwatchColors, repeat, 1, kTextLength, kText,
        side, side, pattern::CellContent{pattern::CellLabels::Coordinates, nullptr});
    if (!image) state.SkipWithError("renderPattern gave no image");
    benchmark::DoNotOptimize(image.get());
  }
  setPixelsProcessed(state, side, side);
}
BENCHMARK(BM_renderCoordinates)->ArgNames({"side", "repeat"})->Args({4096, 8})->Args({8192, 16})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// Makes the image once through applyBitmapSize, then times buildThumbnail alone, which takes its
// input from g_state. Throughput counts the pixels of the full image, not those of the small
// result.
void BM_buildThumbnail(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  Document document(side, static_cast<int>(state.range(1)));
  if (app::applyBitmapSize() != 1) state.SkipWithError("no image to thumbnail");
  for (auto _ : state) {
    app::buildThumbnail();
    benchmark::DoNotOptimize(document.state().thumbnail.bitmap.get());
  }
  setPixelsProcessed(state, side, side);
}
BENCHMARK(BM_buildThumbnail)->Apply(workloadArgs);

// Runs with whatever thread count is the usual one, over all the workloads; BM_apply times the
// same call with the count fixed and also requires a thumbnail.
void BM_applyBitmapSize(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  Document document(side, static_cast<int>(state.range(1)));
  for (auto _ : state) {
    if (app::applyBitmapSize() != 1 || document.state().patternRendered != 1)
      state.SkipWithError("applyBitmapSize made no pattern");
    benchmark::DoNotOptimize(document.state().image.bitmap.get());
  }
  setPixelsProcessed(state, side, side);
}
BENCHMARK(BM_applyBitmapSize)->Apply(workloadArgs);

// The desktop program's Apply as the dialog runs it: a new image of the size, its pattern and
// its thumbnail, with the thread count fixed (0: the usual choice).
void BM_apply(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(2));
  // The count is process-wide, so it is set before any work starts and put back to 0 after the
  // loop; otherwise the benchmarks that run later would inherit it.
  imaging::setThreadCount(threads);
  Document document(side, static_cast<int>(state.range(1)));
  for (auto _ : state) {
    if (app::applyBitmapSize() != 1 || document.state().patternRendered != 1 ||
        !document.state().thumbnail.bitmap)
      state.SkipWithError("Apply made no pattern or no thumbnail");
    benchmark::DoNotOptimize(document.state().image.bitmap.get());
  }
  imaging::setThreadCount(0);
  setPixelsProcessed(state, side, side);
}
// The 8192 image is run with 1, 2, 4 and the usual number of threads to show how the work scales;
// 2048 has only the two ends.
BENCHMARK(BM_apply)
    ->ArgNames({"side", "repeat", "threads"})
    ->Args({2048, 1, 1})->Args({2048, 1, 0})
    ->Args({8192, 16, 1})->Args({8192, 16, 2})->Args({8192, 16, 4})->Args({8192, 16, 0})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// The band pipeline into sinks that do nothing: composing alone, with threads (0: the usual).
void BM_renderPatternBands(benchmark::State& state) {
  // Here the thread count is an argument of renderPatternBands, so unlike in BM_apply there is no
  // process-wide setting to put back.
  const int side = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(2));
  // The settings hold pointers to the text, face name and colours; these are literals and
  // namespace constants, so they outlive each render.
  pattern::PatternSettings spec;
  spec.fontFace = "Times New Roman";
  spec.drawText = 1;
  spec.drawLines = 1;
  spec.swatchColors = app::kDefaultSwatchColors;
  spec.repeat = static_cast<int>(state.range(1));
  spec.shift = 1;
  spec.textLength = kTextLength;
  spec.text = kText;
  spec.width = side;
  spec.height = side;
  long long bytes = 0;
  // Adding up the band sizes gives the sink a visible result for DoNotOptimize, and returning true
  // accepts every band. The total runs over all iterations and is not reported.
  auto take = [&](const imaging::Band& band) {
    bytes += static_cast<long long>(band.byteSize());
    return true;
  };
  for (auto _ : state)
    if (pattern::renderPatternBands(spec, pattern::bandRowsFor(side, side, std::size_t{1} << 20),
                                    threads, take) != 1)
      state.SkipWithError("renderPatternBands failed");
  benchmark::DoNotOptimize(bytes);
  setPixelsProcessed(state, side, side);
}
BENCHMARK(BM_renderPatternBands)
    ->ArgNames({"side", "repeat", "threads"})
    ->Args({8192, 16, 1})->Args({8192, 16, 4})->Args({8192, 16, 0})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// The thumbnail of a whole image, its reduction shared among threads.
void BM_makeThumbnail(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  platform::BitmapHandle image = renderWorkload(side, static_cast<int>(state.range(1)));
  if (!image) state.SkipWithError("renderPattern gave no image");
  for (auto _ : state) {
    platform::BitmapHandle thumbnail =
        image ? pattern::makeThumbnail(*image, static_cast<int>(state.range(2))) : nullptr;
    benchmark::DoNotOptimize(thumbnail.get());
  }
  setPixelsProcessed(state, side, side);
}
BENCHMARK(BM_makeThumbnail)
    ->ArgNames({"side", "repeat", "threads"})
    ->Args({8192, 16, 1})->Args({8192, 16, 4})->Args({8192, 16, 8})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// Each iteration writes to the same name, so after the first one the cost is that of replacing an
// existing file. The image is rendered once, before timing.
void BM_writeBmpFile(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  platform::BitmapHandle image = renderWorkload(side, static_cast<int>(state.range(1)));
  if (!image) state.SkipWithError("renderPattern gave no image");
  // A writable array and not a pointer to a literal, because mkstemp overwrites the six X
  // characters with the name it chose.
  char path[] = "/tmp/parquetta-bench-XXXXXX";
  // mkstemp is needed only to claim a unique name; its descriptor is closed at once because
  // writeBmpFile opens the path itself.
  const int fd = mkstemp(path);
  if (fd < 0) state.SkipWithError("no temporary file");
  else close(fd);
  for (auto _ : state) {
    if (output::writeBmpFile(path, image.get()) != 1) state.SkipWithError("writeBmpFile failed");
  }
  std::remove(path);
  setPixelsProcessed(state, side, side);
  // 54 is the 14-byte file header plus the 40-byte info header of a .bmp, so the rate covers the
  // whole file: 512 x 512 at 3 bytes a pixel is 786432 + 54 = 786486 bytes. A null image counts as
  // 0.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(image ? image->byteSize() + 54 : 0));
}
BENCHMARK(BM_writeBmpFile)->Apply(workloadArgs);

// The PNG encoder alone, into /dev/null, the picture handed over in bands of 64 rows; the
// counter says how many of its segments were reused instead of compressed.
void BM_encodePng(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  platform::BitmapHandle image = renderWorkload(side, static_cast<int>(state.range(1)));
  if (!image) state.SkipWithError("renderPattern gave no image");
  std::uint64_t reused = 0;
  for (auto _ : state) {
    if (!image) break;
    // A new file and encoder for every picture, so nothing carries over between iterations. The
    // file is declared first and so outlives the encoder that begin() ties to it.
    output::SafeFile file("/dev/null");
    output::PngEncoder encoder;
    bool ok = encoder.begin(file, {side, side});
    // Bands go from the top of the picture down, and the first refusal ends the loop through ok. A
    // side of 512 makes 8 bands.
    for (int top = 0; ok && top < side; top += 64) {
      imaging::Band band;
      band.width = side;
      band.imageHeight = side;
      band.top = top;
      // The last band is cut to the rows that remain; the workloads' sides are all multiples of
      // 64, so this matters only when a new size is not.
      band.rows = std::min(64, side - top);
      band.stride = image->stride();
      // The bitmap stores its bottom row first, so a band's memory begins at its lowest row. With
      // side 512, the band at top 0 starts 512 - 0 - 64 = 448 rows in, and the band at top 448
      // starts at row 0.
      band.bits = image->bits() + static_cast<std::size_t>(side - top - band.rows) * image->stride();
      ok = encoder.take(band);
    }
    // finish() is called only when every band was taken; the short circuit keeps it from running
    // on a failed encoder.
    if (!ok || !encoder.finish()) state.SkipWithError("the encoder failed");
    // Overwritten each time and not added up, so the counter describes one picture, whatever the
    // number of iterations.
    reused = encoder.reusedSegments();
  }
  setPixelsProcessed(state, side, side);
  state.counters["reused"] = static_cast<double>(reused);
}
BENCHMARK(BM_encodePng)->Apply(workloadArgs);

}  // namespace

// Expands to the main function. The BENCHMARK objects above register themselves during static
// initialisation, before it starts.
BENCHMARK_MAIN();
