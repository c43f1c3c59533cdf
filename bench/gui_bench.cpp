// SPDX-License-Identifier: MIT
// The desktop program's cost around a render, on the offscreen platform: a check box toggled and
// Apply pressed with the preview window closed and open (the difference is what the open window
// adds to the command), opening the preview window, and the process's peak memory, as a multiple
// of the image's bytes, over one Apply at full size with the preview open, over Save... (a .bmp,
// into a scratch folder) and over Preview pressed with the window closed.
#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "app/app_state.h"
#include "app/document.h"
#include "app/module_directory.h"
#include "res/dialog_template.h"
#include "ui/main_dialog.h"
#include "ui/preview_window.h"
#include "ui/program.h"
#include "ui/standard_dialogs.h"

namespace {

enum class Preview { Closed, Open };

// The largest square whose 24-bit rows fit the bitmap's 32-bit size.
constexpr int kLargestSide = 26754;

// Resident-set high-water mark of the process in bytes, from /proc/self/status; 0 when unknown.
double peakResidentBytes() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  double kib = 0;
  while (std::fgets(line, sizeof line, status) != nullptr)
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atof(line + 6);
  std::fclose(status);
  return kib * 1024;
}

// Starts the high-water mark afresh at the current resident size (Linux's clear_refs value 5).
void resetPeakResident() {
  if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", refs);
    std::fclose(refs);
  }
}

// A state with an image of side x side; false after SkipWithError.
bool startWithImage(benchmark::State& state, int side) {
  app::g_state = new app::AppState;
  if (app::resetAll() != 1) {
    state.SkipWithError("no default image");
    return false;
  }
  app::g_state->bitmapWidth = side;
  app::g_state->bitmapHeight = side;
  if (app::applyBitmapSize() != 1) {
    state.SkipWithError("the image cannot be made");
    return false;
  }
  return true;
}

void openPreview() {
  ui::showPreviewWindow();
  QApplication::processEvents();
}

void toggleDrawLines(benchmark::State& state, Preview preview) {
  const int side = static_cast<int>(state.range(0));
  if (!startWithImage(state, side)) return;
  {
    ui::MainDialog dialog;
    dialog.show();
    if (preview == Preview::Open) openPreview();
    QAbstractButton* box = dialog.button(res::id::kDrawLines);
    for (auto _ : state) {
      box->click();
      QApplication::processEvents();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * side * side);
  }
  ui::shutDown();
}

// Apply with the fields at the image's own size: a new image of the same size, rendered.
void pressApply(benchmark::State& state, Preview preview) {
  const int side = static_cast<int>(state.range(0));
  if (!startWithImage(state, side)) return;
  {
    ui::MainDialog dialog;
    dialog.show();
    if (preview == Preview::Open) openPreview();
    QAbstractButton* apply = dialog.button(res::id::kApply);
    for (auto _ : state) {
      apply->click();
      QApplication::processEvents();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * side * side);
  }
  ui::shutDown();
}

// Preview pressed with the window closed, until the window has painted.
void openPreviewWindow(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  if (!startWithImage(state, side)) return;
  {
    ui::MainDialog dialog;
    dialog.show();
    QApplication::processEvents();
    for (auto _ : state) {
      openPreview();
      state.PauseTiming();
      ui::destroyPreviewWindow();
      QApplication::processEvents();
      state.ResumeTiming();
    }
  }
  ui::shutDown();
}

// The process's peak while the preview window opens and one Apply runs at the largest size,
// counted from the moment the first image exists.
void peakAtApply(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  if (!startWithImage(state, side)) return;
  const double imageBytes = 3.0 * side * side;
  {
    ui::MainDialog dialog;
    dialog.show();
    QApplication::processEvents();
    for (auto _ : state) {
      resetPeakResident();
      openPreview();
      dialog.button(res::id::kApply)->click();
      QApplication::processEvents();
      state.PauseTiming();
      state.counters["peak_GB"] = peakResidentBytes() / 1e9;
      state.counters["peak_per_image"] = peakResidentBytes() / imageBytes;
      ui::destroyPreviewWindow();
      QApplication::processEvents();
      state.ResumeTiming();
    }
  }
  ui::shutDown();
}

// The peak of one press of `button` with the image of side x side in place, counted from the
// moment before the press: what the command adds to the image the program already holds.
template <class Prepare, class After>
void peakAtPress(benchmark::State& state, int button, Prepare prepare, After after) {
  const int side = static_cast<int>(state.range(0));
  if (!startWithImage(state, side)) return;
  const double imageBytes = 3.0 * side * side;
  {
    ui::MainDialog dialog;
    dialog.show();
    QApplication::processEvents();
    for (auto _ : state) {
      state.PauseTiming();
      prepare();
      resetPeakResident();
      state.ResumeTiming();
      dialog.button(button)->click();
      QApplication::processEvents();
      state.PauseTiming();
      state.counters["peak_GB"] = peakResidentBytes() / 1e9;
      state.counters["peak_per_image"] = peakResidentBytes() / imageBytes;
      after();
      state.ResumeTiming();
    }
  }
  ui::shutDown();
}

// Save... into a scratch folder, the save dialog answered with a name there of the format's
// extension.
void peakAtSave(benchmark::State& state, const char* extension) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("parquetta-gui-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / (std::string("saved") + extension)).string();
  ui::standardDialogs().chooseSaveFile = [&path](QWidget*, const app::SaveDialogRequest&, int&) {
    return std::optional<QString>(QString::fromStdString(path));
  };
  ui::standardDialogs().showMessage = [&state](const char* text, const char*) { state.SkipWithError(text); };
  peakAtPress(state, res::id::kSave, [] {}, [&path] { std::filesystem::remove(path); });
  ui::standardDialogs() = ui::realStandardDialogs();
  std::filesystem::remove_all(folder);
}

// Preview pressed with the window closed, until it has painted.
void peakAtPreview(benchmark::State& state) {
  peakAtPress(state, res::id::kPreview, [] {}, [] {
    ui::destroyPreviewWindow();
    QApplication::processEvents();
  });
}

void sides(benchmark::internal::Benchmark* b) {
  b->ArgName("side")->Arg(2048)->Arg(8192)->Unit(benchmark::kMillisecond)->UseRealTime();
}
void largeSides(benchmark::internal::Benchmark* b) {
  b->ArgName("side")->Arg(8192)->Arg(kLargestSide)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
}
void largestSide(benchmark::internal::Benchmark* b) {
  b->ArgName("side")->Arg(kLargestSide)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_CAPTURE(toggleDrawLines, previewClosed, Preview::Closed)->Apply(sides);
BENCHMARK_CAPTURE(toggleDrawLines, previewOpen, Preview::Open)->Apply(sides);
BENCHMARK_CAPTURE(pressApply, previewClosed, Preview::Closed)->Apply(largeSides);
BENCHMARK_CAPTURE(pressApply, previewOpen, Preview::Open)->Apply(largeSides);
BENCHMARK(openPreviewWindow)->Apply(largestSide);
BENCHMARK(peakAtApply)->ArgName("side")->Arg(kLargestSide)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(peakAtSave, bmp, ".bmp")->ArgName("side")->Arg(kLargestSide)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(peakAtSave, png, ".png")->ArgName("side")->Arg(kLargestSide)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(peakAtSave, tiff, ".tif")->ArgName("side")->Arg(kLargestSide)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(peakAtSave, exr, ".exr")->ArgName("side")->Arg(kLargestSide)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(peakAtPreview)->ArgName("side")->Arg(kLargestSide)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  ui::keepToolkitSettingsAway();
  app::findModuleDirectory();
  if (ui::registerPreviewClass() != 1) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
