// SPDX-License-Identifier: MIT
#include "app/quoted.h"

namespace app {

// Builds the result in one pass: short escapes first, then two-digit hex for the remaining control
// bytes, the rest copied.
std::string quoted(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  for (const char c : text) {
    // Unsigned, since a negative char (a UTF-8 byte from 0x80 up) would pass the < 0x20 test.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\n': out += "\\n"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\\': out += "\\\\"; continue;
      case '\'': out += "\\'"; continue;
      default: break;
    }
    if (byte < 0x20 || byte == 0x7f) {
      out += "\\x";
      // High digit first: 0x1b gives 1, then b.
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

}  // namespace app
