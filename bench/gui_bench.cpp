// The desktop program's cost around a render: a check box toggled at 8192 x 8192 with the
// preview window closed and open, on the offscreen platform. The difference is what painting
// the open window adds to the command.
#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <cstdlib>

#include "app/app_state.h"
#include "app/document.h"
#include "app/module_directory.h"
#include "res/dialog_template.h"
#include "ui/main_dialog.h"
#include "ui/preview_window.h"
#include "ui/program.h"

namespace {

enum class Preview { Closed, Open };

void toggleDrawLines(benchmark::State& state, Preview preview) {
  const int side = static_cast<int>(state.range(0));
  g_state = new AppState;
  if (resetAll() != 1) {
    state.SkipWithError("no default image");
    return;
  }
  g_state->bitmapWidth = side;
  g_state->bitmapHeight = side;
  if (applyBitmapSize() != 1) {
    state.SkipWithError("the image cannot be made");
    return;
  }
  {
    MainDialog dialog;
    dialog.show();
    if (preview == Preview::Open) {
      showPreviewWindow();
      QApplication::processEvents();
    }
    QAbstractButton* box = dialog.button(res::id::kDrawLines);
    for (auto _ : state) {
      box->click();
      QApplication::processEvents();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * side * side);
  }
  shutDown();
}

void args(benchmark::internal::Benchmark* b) {
  b->ArgName("side")->Arg(2048)->Arg(8192)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_CAPTURE(toggleDrawLines, previewClosed, Preview::Closed)->Apply(args);
BENCHMARK_CAPTURE(toggleDrawLines, previewOpen, Preview::Open)->Apply(args);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  keepToolkitSettingsAway();
  findModuleDirectory();
  if (registerPreviewClass() != 1) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
