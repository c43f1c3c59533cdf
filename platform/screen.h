#pragma once
// Facts about the screen that drawing depends on, set by the program that owns a screen.

namespace platform {

// Vertical resolution in logical pixels per inch; 96 until a caller sets another.
int screenDpiY() noexcept;
// Values below 1 are ignored.
void setScreenDpiY(int dpi) noexcept;

// a * b / c with a 64-bit intermediate, rounded half away from zero; -1 when c is 0.
int mulDiv(int a, int b, int c) noexcept;

}  // namespace platform
