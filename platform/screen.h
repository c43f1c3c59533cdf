// SPDX-License-Identifier: MIT
#pragma once
// Facts about the screen that drawing depends on, set by the program that owns a screen.

namespace platform {

// Vertical resolution in logical pixels per inch; 96 until a caller sets another.
int screenDpiY() noexcept;
// Values below 1 are ignored.
void setScreenDpiY(int dpi) noexcept;

}  // namespace platform
