// SPDX-License-Identifier: MIT
#pragma once
// The program's text is 8-bit Windows-1252, as the pattern and its fields store it.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The Unicode character of a Windows-1252 byte. The five bytes that the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the same value.
char32_t windows1252ToUnicode(unsigned char byte) noexcept;

// The Windows-1252 byte of a Unicode character, or -1 when the code page has none.
int unicodeToWindows1252(char32_t character) noexcept;

// True when `text` is well-formed UTF-8 (no overlong form, surrogate or stray byte).
bool isUtf8(std::string_view text) noexcept;

// UTF-8 to Windows-1252 bytes; nullopt when the text is not valid UTF-8 or holds a character
// that has no Windows-1252 byte.
std::optional<std::string> utf8ToWindows1252(std::string_view utf8);

// Windows-1252 bytes to UTF-8.
std::string windows1252ToUtf8(std::string_view bytes);

}  // namespace platform
