// SPDX-License-Identifier: MIT
#include "platform/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/draw.h"
#include "platform/font_match.h"
#include "tests/support/allocation_sweep.h"

// Glyph pixels depend on FreeType and on the installed faces, so these tests assert properties
// of the ink (where it lies, that it is antialiased and blended, that equal input gives equal
// pixels), never stored glyph bitmaps.
namespace platform {
namespace {

constexpr COLORREF kWhite = rgb(255, 255, 255);
constexpr COLORREF kBlack = rgb(0, 0, 0);

FontDescription glyphDescription(const char* face, int height = -256, int weight = 700) {
  FontDescription d;
  d.height = height;
  d.weight = weight;
  d.outPrecision = kOutTrueTypePrecision;
  d.quality = kAntialiasedQuality;
  d.pitchAndFamily = kDefaultPitch | kFamilyRoman;
  std::snprintf(d.faceName, sizeof d.faceName, "%s", face);
  return d;
}

// What fontconfig itself resolves a pattern such as "serif:bold" to, asked independently of the
// font layer.
struct FcAnswer {
  std::string family;
  std::string file;
  int index = 0;
};

FcAnswer fontconfigMatch(const char* patternText) {
  FcAnswer answer;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(patternText));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
    FcChar8* value = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &value) == FcResultMatch)
      answer.family = reinterpret_cast<char*>(value);
    if (FcPatternGetString(match, FC_FILE, 0, &value) == FcResultMatch)
      answer.file = reinterpret_cast<char*>(value);
    FcPatternGetInteger(match, FC_INDEX, 0, &answer.index);
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return answer;
}

// The face's Windows metrics, read straight from its OS/2 table.
struct WindowsMetrics {
  long unitsPerEm = 0;
  long winAscent = 0;
  long winDescent = 0;
};

WindowsMetrics windowsMetrics(const FcAnswer& face) {
  WindowsMetrics metrics;
  FT_Library library = nullptr;
  FT_Face ftFace = nullptr;
  if (FT_Init_FreeType(&library) != 0) return metrics;
  if (FT_New_Face(library, face.file.c_str(), face.index, &ftFace) == 0) {
    if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ftFace, FT_SFNT_OS2))) {
      metrics.unitsPerEm = ftFace->units_per_EM;
      metrics.winAscent = os2->usWinAscent;
      metrics.winDescent = os2->usWinDescent;
    }
    FT_Done_Face(ftFace);
  }
  FT_Done_FreeType(library);
  return metrics;
}

long roundedQuotient(long numerator, long denominator) {
  return (2 * numerator + denominator) / (2 * denominator);
}

BitmapHandle tile(COLORREF color, int size = 256) {
  BitmapHandle bitmap = Bitmap::create(size, size);
  fillRect(*bitmap, Rect{0, 0, size, size}, color);
  return bitmap;
}

std::vector<std::uint8_t> bytesOf(const Bitmap& bitmap) {
  return std::vector<std::uint8_t>(bitmap.bits(), bitmap.bits() + bitmap.byteSize());
}

// Picture-space bounds of the pixels that differ from `background`.
struct Ink {
  int count = 0;
  int partial = 0;  // pixels of neither the background nor the full ink colour
  int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;  // inclusive
};

Ink inkOf(const Bitmap& bitmap, COLORREF background, COLORREF color) {
  Ink ink;
  for (int y = 0; y < bitmap.height(); ++y)
    for (int x = 0; x < bitmap.width(); ++x) {
      const std::uint8_t* p = bitmap.row(y) + 3 * x;
      const COLORREF c = rgb(p[2], p[1], p[0]);
      if (c == background) continue;
      ++ink.count;
      if (c != color) ++ink.partial;
      ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
    }
  return ink;
}

BitmapHandle drawnTile(Font& font, const char* text, int x = 64, int y = -16, std::size_t count = 0) {
  BitmapHandle bitmap = tile(kWhite);
  EXPECT_TRUE(drawText(*bitmap, font, x, y, text, count != 0 ? count : std::strlen(text), kBlack)) << text;
  return bitmap;
}

class GlyphFont : public ::testing::Test {
 protected:
  void SetUp() override {
    font = Font::create(glyphDescription("Times New Roman"));
    ASSERT_NE(font, nullptr);
  }
  std::unique_ptr<Font> font;
};

TEST(FontMatch, TimesNewRomanBoldIsLiberationSerif) {
  const auto font = Font::create(glyphDescription("Times New Roman"));
  ASSERT_NE(font, nullptr);
  EXPECT_STREQ(font->familyName(), "Liberation Serif");
  EXPECT_EQ(font->emHeight(), 256);
  EXPECT_STREQ(font->description().faceName, "Times New Roman");
}

TEST(FontMatch, MissingFaceFallsBackToTheSerifFace) {
  const std::string serif = fontconfigMatch("serif:weight=200").family;
  ASSERT_FALSE(serif.empty());
  for (const char* face : {"No Such Face 123", ""}) {
    const auto font = Font::create(glyphDescription(face));
    ASSERT_NE(font, nullptr) << '"' << face << '"';
    EXPECT_EQ(font->familyName(), serif) << '"' << face << '"';
  }
}

// A face once found is not handed to a description that asks for another: a missing face falls
// back to the generic family that each description's family bits name, asked for in turns.
TEST(FontMatch, EachDescriptionGetsItsOwnFallbackWhateverWasAskedForBefore) {
  struct Case {
    std::uint8_t familyBits;
    const char* generic;
  };
  const Case cases[] = {{kFamilyRoman, "serif:weight=200"}, {0x20, "sans-serif:weight=200"}, {0x30, "monospace:weight=200"}};
  for (int round = 0; round < 2; ++round)
    for (const Case& c : cases) {
      FontDescription d = glyphDescription("No Such Face 123");
      d.pitchAndFamily = kDefaultPitch | c.familyBits;
      const auto font = Font::create(d);
      ASSERT_NE(font, nullptr) << c.generic;
      EXPECT_EQ(font->familyName(), fontconfigMatch(c.generic).family) << c.generic << ", round " << round + 1;
    }
}

TEST(FontMatch, InstalledAndAliasedFacesWinOverTheSerifFallback) {
  struct Case {
    const char* face;
    const char* family;
  };
  for (const Case& c : {Case{"Liberation Sans", "Liberation Sans"}, Case{"Arial", "Liberation Sans"},
                        Case{"Courier New", "Liberation Mono"}}) {
    const auto font = Font::create(glyphDescription(c.face));
    ASSERT_NE(font, nullptr) << c.face;
    EXPECT_STREQ(font->familyName(), c.family) << c.face;
  }
}

// Whether the face drawn counts as the face asked for. fonts-liberation is installed by setup, so
// the Liberation faces and their metric aliases are present; "Georgia" has a metric alias in the
// configuration (Gelasio) that is not installed.
// A folder added to the configuration is matched from as the configured folders are: in a
// process whose configuration holds no fonts at all (a child of its own, started afresh), no face
// is had until the folder with the serif face is added, and then that face is drawn with.
int fontsFromAnAddedFolder(const std::string& serifFile) {
  char base[] = "/tmp/font_test.XXXXXX";
  if (mkdtemp(base) == nullptr) return 10;
  const std::filesystem::path folder = std::filesystem::path(base) / "fonts";
  const std::filesystem::path config = std::filesystem::path(base) / "fonts.conf";
  std::filesystem::create_directory(folder);
  std::ofstream(config) << "<?xml version=\"1.0\"?><fontconfig></fontconfig>\n";
  int outcome = 0;
  if (setenv("FONTCONFIG_FILE", config.c_str(), 1) != 0) outcome = 11;
  if (outcome == 0 && Font::create(glyphDescription("Times New Roman")) != nullptr) outcome = 12;
  if (outcome == 0 && addFontFolder((folder / "missing").c_str())) outcome = 13;
  std::error_code error;
  std::filesystem::copy_file(serifFile, folder / std::filesystem::path(serifFile).filename(), error);
  if (outcome == 0 && (error || !addFontFolder(folder.c_str()))) outcome = 14;
  const std::unique_ptr<Font> font = outcome == 0 ? Font::create(glyphDescription("Times New Roman")) : nullptr;
  if (outcome == 0 && (font == nullptr || std::strcmp(font->familyName(), "Liberation Serif") != 0)) outcome = 15;
  std::filesystem::remove_all(base, error);
  return outcome;
}

TEST(FontFolders, AnAddedFolderGivesItsFaces) {
  const std::string serif = fontconfigMatch("Liberation Serif:bold").file;
  ASSERT_FALSE(serif.empty());
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(fontsFromAnAddedFolder(serif)), ::testing::ExitedWithCode(0), "");
}

TEST(FaceNameMatch, TheFaceItselfOrAMetricAliasIsInstalled) {
  struct Case {
    const char* face;
    bool installed;
  };
  const Case cases[] = {
      {"Liberation Serif", true},  {"liberation  SERIF", true}, {"Times New Roman", true},
      {"Arial", true},             {"Courier New", true},       {"serif", true},
      {"Monospace", true},         {"", true},                  {"No Such Face 123", false},
      {"Liberation Seri", false},  {"Georgia", false},
  };
  for (const Case& c : cases) {
    const FontDescription description = glyphDescription(c.face);
    const FaceNameMatch match = matchFaceName(description);
    ASSERT_TRUE(match.matched) << '"' << c.face << '"';
    EXPECT_EQ(match.installed, c.installed) << '"' << c.face << "\" drawn with " << match.family;
    // The family named is the one that Font::create draws with.
    const auto font = Font::create(description);
    ASSERT_NE(font, nullptr) << c.face;
    EXPECT_EQ(match.family, font->familyName()) << '"' << c.face << '"';
  }
}

// A lookup tells the families bound to the face name from the substitution that it makes for its
// face: they are the ones that the name alone gives, for every weight, slant and generic family,
// for installed faces, their metric aliases and missing names.
TEST(FaceNameMatch, TheLookupsFamiliesAreTheNameAlonesFamilies) {
  const char* const faces[] = {"Times New Roman", "Arial", "Courier New", "Helvetica", "Times", "Symbol",
                               "Liberation Serif", "liberation  SERIF", "Liberation Sans", "DejaVu Sans",
                               "DejaVu Serif", "Georgia", "Calibri", "No Such Face 123", "emoji"};
  struct Variant {
    int weight;
    bool italic;
    std::uint8_t family;
  };
  const Variant variants[] = {{400, false, kFamilyRoman}, {700, true, kFamilyRoman}, {100, false, 0x20}, {900, true, 0x30}};
  for (const char* face : faces)
    for (const Variant& v : variants) {
      FontDescription d = glyphDescription(face, -256, v.weight);
      d.italic = v.italic;
      d.pitchAndFamily = v.family;
      const auto fromRequest = familiesBoundTo(d, d.faceName, true);
      const auto alone = familiesBoundTo(d, d.faceName, false);
      ASSERT_TRUE(fromRequest && alone) << face;
      EXPECT_FALSE(alone->empty()) << face;
      EXPECT_EQ(*fromRequest, *alone) << face << " weight " << v.weight;
    }
  EXPECT_FALSE(familiesBoundTo(glyphDescription("serif"), "serif", true));
}

TEST(FontMatch, BoldWeightGivesHeavierInkThanRegular) {
  const auto bold = Font::create(glyphDescription("Times New Roman", -256, 700));
  const auto regular = Font::create(glyphDescription("Times New Roman", -256, 400));
  ASSERT_NE(bold, nullptr);
  ASSERT_NE(regular, nullptr);
  EXPECT_GT(inkOf(*drawnTile(*bold, "1"), kWhite, kBlack).count,
            inkOf(*drawnTile(*regular, "1"), kWhite, kBlack).count * 11 / 10);
}

TEST(FontMetrics, AscentIsTheWindowsAscentAtTheEmHeight) {
  const WindowsMetrics metrics = windowsMetrics(fontconfigMatch("Liberation Serif:weight=200"));
  ASSERT_GT(metrics.unitsPerEm, 0);
  for (int em : {256, 320, 64, 13}) {
    const auto font = Font::create(glyphDescription("Times New Roman", -em));
    ASSERT_NE(font, nullptr) << em;
    EXPECT_EQ(font->emHeight(), em);
    EXPECT_EQ(font->ascent(), roundedQuotient(metrics.winAscent * em, metrics.unitsPerEm))
        << "em " << em;
  }
}

TEST(FontMetrics, PositiveHeightIsTheCellHeight) {
  const WindowsMetrics metrics = windowsMetrics(fontconfigMatch("Liberation Serif:weight=200"));
  ASSERT_GT(metrics.unitsPerEm, 0);
  const long cell = metrics.winAscent + metrics.winDescent;
  for (int height : {100, 256, 7}) {
    const auto font = Font::create(glyphDescription("Times New Roman", height));
    ASSERT_NE(font, nullptr) << height;
    const long em = roundedQuotient(height * metrics.unitsPerEm, cell);
    EXPECT_EQ(font->emHeight(), em) << "height " << height;
    EXPECT_EQ(font->ascent(), roundedQuotient(metrics.winAscent * em, metrics.unitsPerEm))
        << "height " << height;
  }
}

TEST(FontMetrics, ZeroHeightIsTheDefaultAndHugeHeightsAreRefused) {
  const auto standard = Font::create(glyphDescription("Times New Roman", 0));
  ASSERT_NE(standard, nullptr);
  EXPECT_EQ(standard->emHeight(), 16);
  EXPECT_EQ(Font::create(glyphDescription("Times New Roman", -20000)), nullptr);
  EXPECT_EQ(Font::create(glyphDescription("Times New Roman", INT_MIN)), nullptr);
}

TEST_F(GlyphFont, DigitInkLiesInTheCellAndLeavesTheRestAlone) {
  const BitmapHandle bitmap = drawnTile(*font, "1");
  const Ink ink = inkOf(*bitmap, kWhite, kBlack);
  ASSERT_GT(ink.count, 256 * 256 / 20) << "a bold 256-pixel '1' is a lot of ink";
  // Between the cell's left edge and half an em on (a digit is half an em wide in this face),
  // and between the cell's top and the baseline: a '1' has no descender.
  EXPECT_GE(ink.left, 64);
  EXPECT_LT(ink.right, 64 + 128);
  EXPECT_GE(ink.top, 0);
  EXPECT_LE(ink.bottom, -16 + font->ascent());
  EXPECT_GE(ink.bottom, -16 + font->ascent() - 3) << "the digit stands on the baseline";
  EXPECT_LT(ink.top, 80) << "a digit reaches well above half its height";
  EXPECT_GT(ink.partial, 50) << "edges are antialiased";
  // The ink is solid in the middle of the stem.
  const std::uint8_t* middle =
      bitmap->row((ink.top + ink.bottom) / 2) + 3 * ((ink.left + ink.right) / 2);
  EXPECT_EQ(middle[0] + middle[1] + middle[2], 0);
}

TEST_F(GlyphFont, BlendsOverWhatIsThereAndOnlyDarkensInBlack) {
  const COLORREF grey = rgb(0x80, 0x80, 0x80);
  BitmapHandle bitmap = tile(grey);
  ASSERT_TRUE(drawText(*bitmap, *font, 64, -16, "1", 1, kBlack));
  const std::vector<std::uint8_t> once = bytesOf(*bitmap);
  for (std::uint8_t b : once) ASSERT_LE(b, 0x80);
  // Drawn again on top, partly covered pixels darken further: the glyph blends, not replaces.
  ASSERT_TRUE(drawText(*bitmap, *font, 64, -16, "1", 1, kBlack));
  const std::vector<std::uint8_t> twice = bytesOf(*bitmap);
  int darker = 0;
  for (std::size_t i = 0; i < once.size(); ++i) {
    ASSERT_LE(twice[i], once[i]);
    darker += twice[i] < once[i];
  }
  EXPECT_GT(darker, 50 * 3);
}

TEST_F(GlyphFont, BlendedChannelsFollowTheCoverage) {
  // Red ink over blue: a pixel of coverage a becomes red a and blue 255 - a, so red plus blue
  // stays 255 everywhere, green stays 0, and both full colours and mixtures occur.
  const COLORREF blue = rgb(0, 0, 255), red = rgb(255, 0, 0);
  BitmapHandle bitmap = tile(blue);
  ASSERT_TRUE(drawText(*bitmap, *font, 64, -16, "1", 1, red));
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      const std::uint8_t* p = bitmap->row(y) + 3 * x;
      ASSERT_EQ(p[0] + p[2], 255) << x << ", " << y;
      ASSERT_EQ(p[1], 0) << x << ", " << y;
    }
  const Ink ink = inkOf(*bitmap, blue, red);
  EXPECT_GT(ink.count, ink.partial);
  EXPECT_GT(ink.partial, 50);
}

TEST_F(GlyphFont, EqualTextGivesEqualPixelsFromTheSameAndAFreshFont) {
  const std::vector<std::uint8_t> first = bytesOf(*drawnTile(*font, "1"));
  const std::vector<std::uint8_t> again = bytesOf(*drawnTile(*font, "1"));
  const auto other = Font::create(glyphDescription("Times New Roman"));
  ASSERT_NE(other, nullptr);
  const std::vector<std::uint8_t> fresh = bytesOf(*drawnTile(*other, "1"));
  EXPECT_EQ(first, again);
  EXPECT_EQ(first, fresh);
}

TEST_F(GlyphFont, NulDrawsNothingAndDoesNotAdvance) {
  const std::vector<std::uint8_t> blank = bytesOf(*tile(kWhite));
  EXPECT_EQ(bytesOf(*drawnTile(*font, "\0", 64, -16, 1)), blank);
  EXPECT_EQ(bytesOf(*drawnTile(*font, "", 64, -16, 0)), blank);
  EXPECT_EQ(bytesOf(*drawnTile(*font,
                               "\0"
                               "1",
                               64, -16, 2)),
            bytesOf(*drawnTile(*font, "1")));
}

// The glyph raster is FreeType's one allocation whose size follows the em (tens of megabytes at
// 2400 DPI). When it cannot be had the text is not drawn, and drawText says so; a NUL draws
// nothing, needs no raster and is no failure.
TEST_F(GlyphFont, AGlyphRasterThatCannotBeHadFailsTheDrawing) {
  const std::vector<std::uint8_t> blank = bytesOf(*tile(kWhite));
  const std::vector<std::uint8_t> drawn = bytesOf(*drawnTile(*font, "1"));
  ASSERT_NE(drawn, blank);
  for (const testsupport::Injection& injection :
       {testsupport::Injection{1, FailureSpan::kOne}, testsupport::Injection{1, FailureSpan::kAllFromIt}}) {
    BitmapHandle bitmap = tile(kWhite);
    {
      testsupport::ArmedFailure armed(injection);
      EXPECT_FALSE(drawText(*bitmap, *font, 64, -16, "1", 1, kBlack)) << injection.name();
    }
    EXPECT_EQ(bytesOf(*bitmap), blank) << injection.name();
  }
  BitmapHandle bitmap = tile(kWhite);
  {
    testsupport::ArmedFailure armed({1, FailureSpan::kAllFromIt});
    EXPECT_TRUE(drawText(*bitmap, *font, 64, -16, "\0", 1, kBlack));
  }
  EXPECT_EQ(bytesOf(*bitmap), blank);
  // The font stays usable after a failure.
  EXPECT_EQ(bytesOf(*drawnTile(*font, "1")), drawn);
}

TEST(GlyphAdvance, EachGlyphStartsWhereTheLastAdvancedTo) {
  const auto font = Font::create(glyphDescription("Times New Roman", -48));
  ASSERT_NE(font, nullptr);
  const auto draw = [&](const char* text, int x) {
    BitmapHandle bitmap = tile(kWhite);
    EXPECT_TRUE(drawText(*bitmap, *font, x, 10, text, std::strlen(text), kBlack)) << text;
    return bitmap;
  };
  const Ink one = inkOf(*draw("L", 10), kWhite, kBlack);
  const Ink two = inkOf(*draw("LL", 10), kWhite, kBlack);
  ASSERT_GT(one.count, 0);
  const int advance = two.right - one.right;
  EXPECT_GT(advance, 48 / 3);
  EXPECT_LT(advance, 48);
  // "LL" is exactly "L" drawn at the pen and again one advance on.
  BitmapHandle separate = draw("L", 10);
  ASSERT_TRUE(drawText(*separate, *font, 10 + advance, 10, "L", 1, kBlack));
  EXPECT_EQ(bytesOf(*draw("LL", 10)), bytesOf(*separate));
}

TEST_F(GlyphFont, GlyphsAreClippedAtEveryEdge) {
  // The tile must show exactly the window of an unclipped drawing on a larger bitmap.
  constexpr int kMargin = 512;
  for (const auto& [x, y] :
       {std::pair{64, -16}, std::pair{-200, -200}, std::pair{200, 100}, std::pair{-60, 150},
        std::pair{250, 250}, std::pair{100, -300}, std::pair{-300, 40}}) {
    const BitmapHandle clipped = drawnTile(*font, "1W", x, y);
    BitmapHandle large = tile(kWhite, 256 + 2 * kMargin);
    ASSERT_TRUE(drawText(*large, *font, x + kMargin, y + kMargin, "1W", 2, kBlack));
    bool same = true;
    for (int row = 0; row < 256 && same; ++row)
      same = std::memcmp(clipped->row(row), large->row(row + kMargin) + 3 * kMargin, 3 * 256) == 0;
    EXPECT_TRUE(same) << "drawn at " << x << ", " << y;
  }
  // Far outside, nothing happens at all.
  const std::vector<std::uint8_t> blank = bytesOf(*tile(kWhite));
  for (const auto& [x, y] :
       {std::pair{INT_MIN, INT_MIN}, std::pair{INT_MAX, INT_MAX}, std::pair{INT_MAX, 0},
        std::pair{0, INT_MIN}, std::pair{-5000, 0}, std::pair{0, 5000}})
    EXPECT_EQ(bytesOf(*drawnTile(*font, "1W", x, y)), blank) << "drawn at " << x << ", " << y;
}

TEST(GlyphSize, A320PixelEmOverflowsTheTileWithoutHarm) {
  const auto small = Font::create(glyphDescription("Times New Roman", -256));
  const auto large = Font::create(glyphDescription("Times New Roman", -320));
  ASSERT_NE(small, nullptr);
  ASSERT_NE(large, nullptr);
  const Ink at256 = inkOf(*drawnTile(*small, "M"), kWhite, kBlack);
  const Ink at320 = inkOf(*drawnTile(*large, "M"), kWhite, kBlack);
  EXPECT_GT(at320.count, at256.count);
  EXPECT_EQ(at320.right, 255) << "a 320-pixel 'M' reaches past the tile's right edge";
}

TEST_F(GlyphFont, HighBytesDrawTheirWindows1252Characters) {
  ASSERT_EQ(windows1252ToUnicode(0xE9), U'\u00E9');
  ASSERT_EQ(windows1252ToUnicode(0x80), U'\u20AC');
  const Ink e = inkOf(*drawnTile(*font, "e"), kWhite, kBlack);
  const Ink eAcute = inkOf(*drawnTile(*font, "\xE9"), kWhite, kBlack);
  ASSERT_GT(e.count, 0);
  EXPECT_GT(eAcute.count, e.count) << "é is an e with an accent";
  EXPECT_LT(eAcute.top, e.top - 10) << "the accent stands above the e";
  EXPECT_EQ(eAcute.bottom, e.bottom);

  // The euro sign is in the face: it is neither the .notdef box (what the undefined byte 0x81,
  // U+0081, draws) nor a letter it resembles.
  const std::vector<std::uint8_t> euro = bytesOf(*drawnTile(*font, "\x80"));
  const std::vector<std::uint8_t> notdef = bytesOf(*drawnTile(*font, "\x81"));
  EXPECT_GT(inkOf(*drawnTile(*font, "\x80"), kWhite, kBlack).count, 0);
  EXPECT_NE(euro, notdef);
  EXPECT_NE(euro, bytesOf(*drawnTile(*font, "C")));
  EXPECT_NE(euro, bytesOf(*drawnTile(*font, "E")));
  EXPECT_NE(euro, bytesOf(*tile(kWhite)));
}

TEST_F(GlyphFont, MissingCharactersDrawTheNotdefGlyph) {
  // 0x81 and 0x8D map to C1 controls that the face has no glyph for: both draw glyph 0.
  const std::vector<std::uint8_t> first = bytesOf(*drawnTile(*font, "\x81"));
  EXPECT_EQ(first, bytesOf(*drawnTile(*font, "\x8D")));
  EXPECT_NE(first, bytesOf(*tile(kWhite))) << "Liberation Serif's .notdef is a visible box";
}

}  // namespace
}  // namespace platform
