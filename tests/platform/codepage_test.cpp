// SPDX-License-Identifier: MIT
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

struct ByteCase {
  unsigned char byte;
  char32_t character;
};

// Every row is checked both ways.
constexpr ByteCase kByteCases[] = {
    {0x00, 0x0000}, {0x41, 0x0041}, {0x7F, 0x007F},
    {0x80, 0x20AC},  // €
    {0x82, 0x201A}, {0x83, 0x0192}, {0x84, 0x201E}, {0x85, 0x2026}, {0x86, 0x2020}, {0x87, 0x2021},
    {0x88, 0x02C6}, {0x89, 0x2030}, {0x8A, 0x0160}, {0x8B, 0x2039}, {0x8C, 0x0152}, {0x8E, 0x017D},
    {0x91, 0x2018}, {0x92, 0x2019}, {0x93, 0x201C}, {0x94, 0x201D}, {0x95, 0x2022}, {0x96, 0x2013},
    {0x97, 0x2014}, {0x98, 0x02DC}, {0x99, 0x2122}, {0x9A, 0x0161}, {0x9B, 0x203A}, {0x9C, 0x0153},
    {0x9E, 0x017E},
    {0x9F, 0x0178},  // Ÿ
    // The five undefined bytes keep the C1 control of the same value.
    {0x81, 0x0081}, {0x8D, 0x008D}, {0x8F, 0x008F}, {0x90, 0x0090}, {0x9D, 0x009D},
    // Latin-1 from 0xA0 up.
    {0xA0, 0x00A0}, {0xA9, 0x00A9}, {0xE9, 0x00E9}, {0xFF, 0x00FF},
};

TEST(Codepage, BytesAndCharactersMapBothWays) {
  for (const ByteCase& c : kByteCases) {
    EXPECT_EQ(windows1252ToUnicode(c.byte), c.character) << "byte " << int{c.byte};
    EXPECT_EQ(unicodeToWindows1252(c.character), int{c.byte}) << "byte " << int{c.byte};
  }
}

TEST(Codepage, EveryByteRoundTrips) {
  for (int b = 0; b < 256; ++b)
    EXPECT_EQ(unicodeToWindows1252(windows1252ToUnicode(static_cast<unsigned char>(b))), b) << b;
}

TEST(Codepage, CharactersWithoutAByteAreRefused) {
  // Latin-1's C1 controls that Windows-1252 replaced, and characters beyond the code page.
  for (char32_t c : {U'\u0080', U'\u009F', U'\u0100', U'\u65E5', U'\U0001F600'})
    EXPECT_EQ(unicodeToWindows1252(c), -1) << static_cast<unsigned>(c);
}

TEST(Codepage, Utf8RoundTrips) {
  const std::string bytes = "Caf\xE9 \x80 5\x99 \x9F\xFF \x81";
  const std::string utf8 = windows1252ToUtf8(bytes);
  EXPECT_EQ(utf8, "Caf\u00E9 \u20AC 5\u2122 \u0178\u00FF \xC2\x81");
  EXPECT_EQ(utf8ToWindows1252(utf8), bytes);
  EXPECT_EQ(utf8ToWindows1252(""), "");
  EXPECT_EQ(windows1252ToUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(Codepage, AllBytesRoundTripThroughUtf8) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(utf8ToWindows1252(windows1252ToUtf8(all)), all);
}

TEST(Codepage, InvalidOrUnmappableUtf8IsRefused) {
  const char* const kRefused[] = {
      "\u65E5",            // a valid character with no byte
      "\xF0\x9F\x98\x80",  // U+1F600, likewise
      "\xC0\xAF",          // overlong '/'
      "\xE0\x80\xAF",      // overlong, three bytes
      "\xED\xA0\x80",      // lone surrogate U+D800
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xC3",              // truncated
      "ab\xE2\x82",        // truncated at the end
      "\x80",              // stray continuation byte
      "\xC3(",             // continuation missing
      "\xFF",              // never valid
  };
  for (const char* text : kRefused) EXPECT_FALSE(utf8ToWindows1252(text).has_value()) << text;
}

}  // namespace
}  // namespace platform
