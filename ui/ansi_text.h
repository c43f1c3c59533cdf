// SPDX-License-Identifier: MIT
#pragma once
// The program stores text as Windows-1252 bytes; Qt shows and edits Unicode.
#include <QString>
#include <string>

#include "platform/codepage.h"
#include "ui/field_rules.h"

namespace ui {

inline QString fromWindows1252(const char* bytes) {
  return QString::fromStdString(platform::windows1252ToUtf8(bytes));
}

// As a field is read: cut to the field's length, a character without a Windows-1252 byte '?'.
inline std::string toWindows1252(const QString& text) {
  return fieldBytesFromUnicode(text.toStdU32String());
}

}  // namespace ui
