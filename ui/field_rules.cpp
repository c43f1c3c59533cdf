// SPDX-License-Identifier: MIT
#include "ui/field_rules.h"

#include <climits>
#include <cstdlib>

#include "platform/codepage.h"

namespace ui {

std::string fieldBytesFromUnicode(std::u32string_view typed) {
  std::string bytes;
  for (char32_t c : typed) {
    if (bytes.size() == kFieldCharacters) break;
    const int byte = platform::unicodeToWindows1252(c);
    bytes.push_back(byte < 0 ? '?' : static_cast<char>(byte));
  }
  return bytes;
}

int decimalValue(std::string_view bytes) {
  const std::string terminated(bytes);
  // The text ends at its first NUL, as a C string would.
  const long value = std::strtol(terminated.c_str(), nullptr, 10);
  // atoi leaves overflow undefined; clamping keeps a huge number huge instead of wrapping it
  // into a small or negative one.
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

int bitmapSideFromField(std::string_view bytes) {
  if (bytes.empty()) return 256;
  const int value = decimalValue(bytes);
  return value <= 0 ? 256 : value;
}

int repeatFromField(std::string_view bytes) {
  const int value = bytes.empty() ? 1 : decimalValue(bytes);
  return value < 1 ? 1 : value;
}

int shiftFromField(std::string_view bytes) {
  const int value = bytes.empty() ? 1 : decimalValue(bytes);
  return value < 0 ? 0 : value;
}

}  // namespace ui
