// SPDX-License-Identifier: MIT
#pragma once
// How the dialog's edit fields turn into stored settings. Field text arrives as Windows-1252
// bytes (see fieldBytesFromUnicode); no Qt here, so the rules can be checked on their own.
#include <string>
#include <string_view>

namespace ui {

// A field holds at most this many characters when it is read; the rest are dropped.
inline constexpr std::size_t kFieldCharacters = 255;

// The typed characters as Windows-1252 bytes, cut to kFieldCharacters. A character that the code
// page has no byte for becomes '?', as an ANSI read of a Unicode edit control gives it.
std::string fieldBytesFromUnicode(std::u32string_view typed);

// The C library's decimal conversion: leading white space, an optional sign, then digits up to
// the first other character; 0 when no number begins the text. A value outside the int range is
// clamped to it.
int decimalValue(std::string_view bytes);

// Width or Height: 256 for an empty field or a value of 0 or less. No upper bound.
int bitmapSideFromField(std::string_view bytes);
// Repeat: 1 for an empty field, at least 1.
int repeatFromField(std::string_view bytes);
// Shift: 1 for an empty field, at least 0 (so "x" gives 0).
int shiftFromField(std::string_view bytes);

}  // namespace ui
