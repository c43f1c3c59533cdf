// SPDX-License-Identifier: MIT
#include "platform/screen.h"

namespace platform {
namespace {
int g_screenDpiY = 96;
}

int screenDpiY() noexcept { return g_screenDpiY; }

void setScreenDpiY(int dpi) noexcept {
  // After 120 and then 0, screenDpiY() still gives 120, not 96.
  if (dpi >= 1) g_screenDpiY = dpi;
}

}  // namespace platform
