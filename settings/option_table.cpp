// SPDX-License-Identifier: MIT
#include "settings/option_table.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <iterator>
#include <optional>

#include "app/quoted.h"
#include "output/image_file.h"
#include "pattern/cell_grid.h"
#include "pattern/palette.h"
#include "platform/codepage.h"
#include "res/home_address.h"

namespace settings {

using app::quoted;

namespace {

// Turns each command-line option into a table row with its names, help text, value kind, range and
// handler, and words the errors for options that match no row. A handler reads the value from its
// OptionUse, checks it and stores the result in the options record, or calls refuse with the rest
// of the message. The parse and set helpers share the checks and wording that several rows need. A
// row's index is its identity: optionCode turns it into a getopt_long code and rowOfCode turns
// that back. Preset values use the same handlers, marked by fromPreset, which matters only for the
// grid options.
constexpr int kMaxDpi = 2400;
// The help texts of --dpi and --ppi spell these two limits out as digits, so a changed limit has
// to be changed there too.
constexpr int kMaxPpi = 1000000;

// Reads a decimal number that has to fill the whole text. Nothing is skipped or guessed:
// from_chars takes no leading space and no plus sign.
std::optional<int> parseInt(const std::string& text, int minimum, int maximum) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The end check refuses trailing characters: "512px" parses as 512 but stops at the p. A number
  // too large for int is reported through ec, so it is refused and does not wrap.
  if (text.empty() || ec != std::errc() || ptr != end || value < minimum || value > maximum)
    return std::nullopt;
  return value;
}

// With the length fixed at 7, there are exactly six places for hex digits, so the value fits in 24
// bits. Upper and lower case digits both work.
std::optional<platform::COLORREF> parseColor(const std::string& text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data() + 1, end, value, 16);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  // The casts keep the low byte of each shift: #FF8000 is 0xFF8000, which gives 0xFF, then 0xFF80
  // cut to 0x80, then 0x00.
  return platform::rgb(static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
             static_cast<std::uint8_t>(value));
}

// Wants exactly eight colours with single commas between them and no spaces. Each colour is stored
// as soon as it parses, so after a false return the first entries may already be replaced.
bool parseSwatches(const std::string& text, platform::COLORREF (&swatches)[8]) {
  std::size_t start = 0;
  for (int i = 0; i < 8; ++i) {
    const std::size_t comma = text.find(',', start);
    const bool last = i == 7;
    // The first seven colours need a comma after them and the eighth must have none, so this one
    // test refuses both a list that is too short and one that is too long.
    if (last != (comma == std::string::npos)) return false;
    const auto color = parseColor(text.substr(start, last ? std::string::npos : comma - start));
    if (!color) return false;
    swatches[i] = *color;
    // After the eighth colour comma is npos and this wraps to 0, which is harmless because the
    // loop ends there.
    start = comma + 1;
  }
  return true;
}

// Takes the range from the OptionUse, so the check and the numbers in the message cannot disagree.
// The target keeps its old value when the text is refused.
bool setWholeNumber(OptionUse& use, int& target) {
  const int minimum = use.minimum;
  const int maximum = use.maximum;
  const auto number = parseInt(use.value, minimum, maximum);
  if (!number)
    return use.refuse(": " + quoted(use.value) + " is not a whole number from " + std::to_string(minimum) + " to " +
                      std::to_string(maximum));
  target = *number;
  return true;
}

// Leaves the target alone unless the whole value is a valid colour.
bool setColor(OptionUse& use, platform::COLORREF& target) {
  const auto color = parseColor(use.value);
  if (!color) return use.refuse(": " + quoted(use.value) + " is not a colour #RRGGBB");
  target = *color;
  return true;
}

// Only the empty name is refused here. A lone "-" passes like any other name and keeps its meaning
// of standard output for the options that offer it.
bool setFileName(OptionUse& use, std::string& target) {
  if (use.value.empty()) return use.refuse(" needs a file name");
  target = use.value;
  return true;
}

// "N" or "NxM", each 1 to INT_MAX; `second` 0 when only N is given.
bool setSize(OptionUse& use, int& first, int& second, const char* what) {
  // Without an x, npos makes substr take the whole value and the second number becomes 0. "16x"
  // and "x4" are refused because an empty part does not parse, and "4x4x4" because "4x4" is no
  // number. "16x0" is refused as well, so a 0 in second can only mean that it was left out.
  const std::size_t x = use.value.find('x');
  const auto a = parseInt(use.value.substr(0, x), 1, INT_MAX);
  const auto b = x == std::string::npos ? std::optional<int>(0) : parseInt(use.value.substr(x + 1), 1, INT_MAX);
  if (!a || !b)
    return use.refuse(": " + quoted(use.value) + " is not" + what + " N or NxM, each a whole number from 1 to 2147483647");
  first = *a;
  second = *b;
  return true;
}

// Splits the joined list that pattern::palettePresetNames returns, so the choices offered come
// from the same source as the names in the error message.
std::vector<std::string> paletteNames() {
  std::vector<std::string> names;
  const std::string list = pattern::palettePresetNames();
  for (std::size_t start = 0; start <= list.size();) {
    // A missing separator gives npos, which min turns into the end of the list, so the last name
    // is taken too. For "default, uv", 11 characters long, start goes 0, 9, 13 and the loop ends.
    const std::size_t comma = std::min(list.find(", ", start), list.size());
    names.push_back(list.substr(start, comma - start));
    start = comma + 2;
  }
  return names;
}

// A grid option given outright replaces the whole grid that a preset set (its --cells do not
// clash with --cell-size or --repeat given with it).
void takeGrid(OptionUse& use) {
  // Has to run before the handler stores its own value, because it may clear the very fields that
  // the handler is about to fill. It also relies on the preset's values arriving before those
  // given outright.
  RenderOptions& o = use.options;
  if (use.fromPreset) {
    o.gridFromPreset = true;
  } else if (o.gridFromPreset) {
    // With --preset uv --repeat 2, the preset's 16 columns go back to 0 here and the repeat then
    // stands alone. The flag is cleared with them, so a second grid option given outright does not
    // wipe the first.
    o.cellColumns = o.cellRows = o.givenCellWidth = o.givenCellHeight = 0;
    o.repeat = 1;
    o.repeatGiven = false;
    o.gridFromPreset = false;
  }
}

// The names as separate strings, for the list of choices in the --preset row.
std::vector<std::string> presetNameList() {
  std::vector<std::string> names;
  for (const Preset& preset : presets()) names.emplace_back(preset.name);
  return names;
}

// The same names joined with ", " for the message about an unknown preset; the first one gets no
// separator.
std::string presetNames() {
  std::string names;
  for (const Preset& preset : presets()) names += std::string(names.empty() ? "" : ", ") + preset.name;
  return names;
}

// The position of a row decides the code of an option without a short name, so code must not store
// row numbers as fixed values. The default written in a row repeats an initialiser of
// RenderOptions, and the two have to be changed together. A row also needs its OptionKind, since
// Unset is not a valid kind for a finished row.
const OptionRow kOptions[] = {
    {"output", 'o', "FILE.bmp", "a file name",
     "the image file to write (required): .bmp, .png, .tif, .tiff or\n.exr in any case; a name "
     "without extension is a .bmp, and - is\nstandard output",
     [](OptionUse& u) { return setFileName(u, u.options.output); }, OptionKind::Text},
    {"width", 0, "N", "a number", "image width in pixels, 1 to 2147483647; default 512",
     [](OptionUse& u) { return setWholeNumber(u, u.options.width); }, OptionKind::Int, "512", 1, INT_MAX},
    {"height", 0, "N", "a number", "image height in pixels, 1 to 2147483647; default 512",
     [](OptionUse& u) { return setWholeNumber(u, u.options.height); }, OptionKind::Int, "512", 1, INT_MAX},
    {"preset", 0, "NAME", "a preset name: uv",
     "a designed set of the options below, under those given with it:\nuv is for UV checking: "
     "square cells 1/16 of the width, named\nfrom A1 at UV (0, 0) in black or white on calm hues "
     "that step\nacross the texture, a 4 x 4 checker, circles, orientation\nmarks and lines that scale (--cells 16 "
     "--labels coordinates --origin bottom-left\n--palette uv --subdivide 4 --marks circles,orientation "
     "--line-width auto);\ndefault none",
     [](OptionUse& u) {
       // Only the pointer is recorded here; the options that the preset stands for are not set by
       // this handler.
       u.options.preset = findPreset(u.value);
       if (u.options.preset == nullptr)
         return u.refuse(": " + quoted(u.value) + " is not a preset; the presets are " + presetNames());
       return true;
     }, OptionKind::Choice, nullptr, 0, 0, presetNameList},
    {"text", 0, "TEXT", "a value",
     "cell characters, 0 to 255 of them, each one that Windows-1252\ncan store; default \"12345678\"",
     [](OptionUse& u) {
       // Tested before the conversion so that broken bytes and a valid character that Windows-1252
       // lacks get different messages.
       if (!platform::isUtf8(u.value)) return u.refuse(": the text is not valid UTF-8");
       const auto bytes = platform::utf8ToWindows1252(u.value);
       if (!bytes) return u.refuse(": the text holds a character that Windows-1252 cannot store");
       // Counted after the conversion, where one character is one byte. An é takes two bytes in
       // UTF-8 but counts once here. An empty text is accepted.
       if (bytes->size() > 255) return u.refuse(": more than 255 characters");
       u.options.text = *bytes;
       return true;
     }, OptionKind::Text, "12345678"},
    {"repeat", 0, "N", "a number", "runs of the text across and down, 1 to 2147483647; default 1",
     [](OptionUse& u) {
       takeGrid(u);
       // Set after takeGrid, which may reset this flag to false when it drops a preset's grid.
       u.options.repeatGiven = true;
       return setWholeNumber(u, u.options.repeat);
     }, OptionKind::Int, "1", 1, INT_MAX},
    {"cells", 0, "C[xR]", "a number of columns",
     "C columns of equal cells (and R rows; without R, square cells\nand as many rows as the height "
     "holds), each 1 to 2147483647;\nthe text still gives the swatches; not with --repeat",
     [](OptionUse& u) {
       // A missing row count is stored as 0, which the options record reads as "work it out from
       // the columns".
       takeGrid(u);
       return setSize(u, u.options.cellColumns, u.options.cellRows, " columns and rows");
     },
     OptionKind::Text},
    {"cell-size", 0, "W[xH]", "a cell size",
     "every cell W pixels wide (and H high; without H, square),\neach 1 to 2147483647; edge cells "
     "are partial when the size\ndoes not divide the image; not with --repeat",
     [](OptionUse& u) {
       takeGrid(u);
       return setSize(u, u.options.givenCellWidth, u.options.givenCellHeight, " a cell size");
     },
     OptionKind::Text},
    {"shift", 0, "N", "a number", "cells each row starts further on, 0 to 2147483647; default 1",
     [](OptionUse& u) { return setWholeNumber(u, u.options.shift); }, OptionKind::Int, "1", 0, INT_MAX},
    {"font", 0, "FACE", "a face name",
     "glyph face, 1 to 31 characters; default \"Times New Roman\"; a face\nthat is not installed "
     "is drawn with the one fontconfig picks",
     [](OptionUse& u) {
       if (!platform::isUtf8(u.value)) return u.refuse(": the name is not valid UTF-8");
       const auto bytes = platform::utf8ToWindows1252(u.value);
       if (!bytes) return u.refuse(": the name holds a character that Windows-1252 cannot store");
       // Unlike the cell text, a face name may not be empty. Its length too is counted in
       // converted bytes, so accented letters count once.
       if (bytes->empty() || bytes->size() > 31) return u.refuse(": the name must have 1 to 31 characters");
       u.options.fontFace = *bytes;
       return true;
     }, OptionKind::Text, "Times New Roman"},
    {"font-color", 0, "#RRGGBB|auto", "a colour #RRGGBB or auto",
     "glyph colour; auto: black or white on each swatch, whichever\ncontrasts more; default #000000, "
     "and auto with every palette\nbut default and with --labels coordinates",
     [](OptionUse& u) {
       // Set for auto as well as for a colour, since both are an explicit choice that the
       // palette's own default must not replace.
       u.options.fontColorGiven = true;
       // Assigned rather than only switched on, so a later colour cancels an earlier auto.
       u.options.fontColorAuto = u.value == "auto";
       if (u.options.fontColorAuto) return true;
       // setColor would refuse the same values, but its message does not mention auto. Once this
       // check has passed, the second parse succeeds.
       if (!parseColor(u.value)) return u.refuse(": " + quoted(u.value) + " is not a colour #RRGGBB or auto");
       return setColor(u, u.options.fontColor);
     }, OptionKind::Color},
    {"line-color", 0, "#RRGGBB", "a colour #RRGGBB", "grid line colour; default #000000",
     [](OptionUse& u) { return setColor(u, u.options.lineColor); }, OptionKind::Color, "#000000"},
    {"line-width", 0, "N|auto", "a number or auto",
     "width of the grid lines, circles and marks in pixels, each line\ncentred on its cell edge, "
     "1 to half a cell; auto: one pixel\nper 1024 of the shorter side, rounded, at least 1; "
     "default 1,\nand auto with --cells, --cell-size or --preset",
     [](OptionUse& u) {
       // The word shares one int field with the pixel widths, through a marker constant, so users
       // of lineWidth have to resolve it before treating it as pixels.
       if (u.value == "auto") {
         u.options.lineWidth = pattern::kAutoLineWidth;
         return true;
       }
       // The row is of kind Text because it also takes a word, and it carries no range, so the
       // limits that setWholeNumber reads are set here. The cap of half a cell depends on the grid
       // and is not tested at this point.
       u.minimum = 1;
       u.maximum = INT_MAX;
       return setWholeNumber(u, u.options.lineWidth);
     }, OptionKind::Text},
    {"swatches", 0, "C1,...,C8", "eight colours",
     "the eight swatch colours, each #RRGGBB; default\n#FF0000,#FF8000,#FFFF00,#00FF00,#00FFFF,#0000FF,#800080,#FF00FF",
     [](OptionUse& u) {
       if (!parseSwatches(u.value, u.options.swatches))
         return u.refuse(": " + quoted(u.value) + " is not eight colours #RRGGBB separated by commas");
       // Set only after all eight colours have parsed; it is what lets --swatches win over
       // --palette in either order.
       u.options.swatchesGiven = true;
       return true;
     }, OptionKind::Colors},
    {"palette", 0, "NAME", "a palette name: default, okabe-ito, grayscale, viridis, pastel or uv",
     "the eight swatches from a named set: default, okabe-ito,\ngrayscale, viridis, pastel or uv; "
     "--swatches wins; default default",
     [](OptionUse& u) {
       // Keeps only the choice and leaves the swatch colours untouched, so the order of --palette
       // and --swatches does not matter.
       u.options.palette = pattern::findPalettePreset(u.value);
       if (u.options.palette == nullptr)
         return u.refuse(": " + quoted(u.value) + " is not a palette; the palettes are " + pattern::palettePresetNames());
       return true;
     }, OptionKind::Choice, "default", 0, 0, paletteNames},
    {"labels", 0, "text|coordinates", "text or coordinates",
     "what the cells show: the text's characters, or their column\nletters and row number "
     "(A1, B1, ..., Z1, AA1, ...); default text",
     [](OptionUse& u) {
       // Both words are checked first because the choice below would otherwise take every other
       // value as coordinates.
       if (u.value != "text" && u.value != "coordinates")
         return u.refuse(": " + quoted(u.value) + " is neither text nor coordinates");
       u.options.labels = u.value == "text" ? pattern::CellLabels::Text : pattern::CellLabels::Coordinates;
       return true;
     }, OptionKind::Choice, "text"},
    {"origin", 0, "top-left|bottom-left", "top-left or bottom-left",
     "where coordinate label row 1 is: the top row, or the bottom\nrow as texture v grows upward; default top-left",
     [](OptionUse& u) {
       if (u.value != "top-left" && u.value != "bottom-left")
         return u.refuse(": " + quoted(u.value) + " is neither top-left nor bottom-left");
       u.options.origin = u.value == "top-left" ? pattern::LabelOrigin::TopLeft : pattern::LabelOrigin::BottomLeft;
       return true;
     }, OptionKind::Choice, "top-left"},
    {"marks", 0, "none|circles|orientation|circles,orientation", "none, circles, orientation or circles,orientation",
     "marks in the line colour in every cell: circles, a circle\ninscribed in the cell, which "
     "stretching turns into an ellipse;\norientation, an arrow toward +u with a half-head toward +v in\n"
     "the cell's corner at row 1's side, which no mirror or rotation\nmaps onto itself; both "
     "separated by a comma; default none",
     [](OptionUse& u) {
       pattern::CellMarks marks = pattern::CellMarks::None;
       // "none" counts as complete at once, which skips the loop and leaves no marks set. It is
       // not accepted inside a list.
       bool good = u.value == "none";
       for (std::size_t start = 0; !good && start <= u.value.size();) {
         const std::size_t comma = std::min(u.value.find(',', start), u.value.size());
         const std::string word = u.value.substr(start, comma - start);
         if (word == "circles") {
           marks = marks | pattern::CellMarks::Circles;
         } else if (word == "orientation") {
           marks = marks | pattern::CellMarks::Orientation;
         } else {
           break;
         }
         // Becomes true only when a known word ends exactly at the end of the value. For
         // "circles,orientation", 19 characters long, the first comma is at 7, so the loop goes on
         // from 8 and finishes at 19. "circles," leaves an empty word, which breaks out and is
         // refused. Either order of the two words works, and a repeated word changes nothing.
         good = comma == u.value.size();
         start = comma + 1;
       }
       if (!good)
         return u.refuse(": " + quoted(u.value) + " is none of none, circles, orientation and circles,orientation");
       u.options.marks = marks;
       return true;
     }, OptionKind::Choice, "none"},
    {"subdivide", 0, "N", "a number",
     "each cell an N x N checker of its swatch and a lighter shade,\n1 to 256; default 1 (plain swatches)",
     [](OptionUse& u) { return setWholeNumber(u, u.options.subdivide); }, OptionKind::Int, "1", 1, 256},
    {"tiles", 0, "U[xV]", "a tile count",
     "a UDIM tile set: U x V images (V 1 when not given) of the\nimage's size, tile (u, v) numbered "
     "1001 + u + 10 v and named\nwith its number at <UDIM> in -o, or before the extension;\n"
     "coordinates continue across the set, each tile shows its number\nand a hue of its own; one "
     "cell map and one thumbnail for the\nset; U at most 10, at most 100 tiles; default one image",
     [](OptionUse& u) {
       // Parsed into locals so that the options change only when the whole tile count is
       // acceptable.
       int across = 0, down = 0;
       if (!setSize(u, across, down, " a tile count")) return false;
       // Here a missing second number means one row of tiles, unlike --cells, where the 0 is kept.
       // So "4" becomes 4 x 1.
       down = down == 0 ? 1 : down;
       // An eleventh column would get 1001 + 10 = 1011, which is already the number of the first
       // tile in the second row.
       if (across > 10) return u.refuse(": a set is at most 10 tiles across (the numbers of a row are 1001 to 1010)");
       // Multiplied as long long because the row count may still be as large as 2147483647 and the
       // product would overflow an int. 10x10 passes with tiles 1001 to 1100; 5x21 makes 105 and
       // is refused.
       if (static_cast<long long>(across) * down > 100) return u.refuse(": a set has at most 100 tiles");
       u.options.tilesAcross = across;
       u.options.tilesDown = down;
       return true;
     }, OptionKind::Text},
    {"cell-map", 0, "FILE.json", "a file name",
     "also write where every cell lies and what it shows, as JSON\n(- for standard output); default none",
     [](OptionUse& u) { return setFileName(u, u.options.cellMap); }, OptionKind::Text},
    {"no-text", 0, nullptr, nullptr, "draw no glyphs (they are drawn by default)",
     [](OptionUse& u) {
       // The record starts with drawing on, so this flag switches it off; the same holds for
       // --no-lines.
       u.options.drawText = false;
       return true;
     }, OptionKind::Flag},
    {"no-lines", 0, nullptr, nullptr, "draw no grid lines (they are drawn by default)",
     [](OptionUse& u) {
       u.options.drawLines = false;
       return true;
     }, OptionKind::Flag},
    {"sync", 0, nullptr, nullptr,
     "sync new files to the disk before exiting, as a replaced file\nalways is; by default a new "
     "file is left to the system",
     [](OptionUse& u) {
       u.options.sync = true;
       return true;
     }, OptionKind::Flag},
    {"progress", 0, nullptr, nullptr,
     "show the progress line (percent of rows, time elapsed and left) on stderr for any run, "
     "also when stderr is no terminal; by default a terminal shows it for runs of over about a second",
     [](OptionUse& u) {
       u.options.progress = true;
       return true;
     }, OptionKind::Flag},
    {"quiet", 'q', nullptr, nullptr,
     "no progress line and no notes (a face that is not installed, labels too small to draw) on "
     "stderr; failures are still reported",
     [](OptionUse& u) {
       u.options.quiet = true;
       return true;
     }, OptionKind::Flag},
    {"dpi", 0, "N", "a number",
     "the glyph size: glyphs are drawn as on a screen of N dots per\ninch, 1 to 2400; default 96; "
     "the file's resolution is --ppi",
     [](OptionUse& u) { return setWholeNumber(u, u.options.dpi); }, OptionKind::Int, "96", 1, kMaxDpi},
    {"ppi", 0, "N", "a number",
     "the resolution written into the image file, in pixels per inch,\n1 to 1000000 (PNG pHYs, "
     "TIFF resolution, .bmp pixels per metre);\nnothing else changes; default none in PNG, and "
     "300 pixels per\nmetre in TIFF and .bmp",
     [](OptionUse& u) { return setWholeNumber(u, u.options.ppi); }, OptionKind::Int, nullptr, 1, kMaxPpi},
    {"color-tag", 0, "srgb|none", "srgb or none",
     "whether the image says its values are sRGB: PNG sRGB, gAMA and\ncHRM chunks, the TIFF sRGB "
     "ICC profile, the OpenEXR sRGB\nchromaticities; default srgb for TIFF and OpenEXR, none for PNG;\n"
     "a .bmp carries none",
     [](OptionUse& u) {
       if (u.value != "srgb" && u.value != "none") return u.refuse(": " + quoted(u.value) + " is neither srgb nor none");
       // Neither word selects FormatDefault, so that value remains only when the option is not
       // given. The row names no default because it differs by format.
       u.options.colorTag = u.value == "srgb" ? output::ColorTag::Srgb : output::ColorTag::None;
       return true;
     }, OptionKind::Choice},
    {"depth", 0, "8|16", "8 or 16",
     "bits per sample of a PNG or TIFF image, and of the values an\nOpenEXR file's halves decode: "
     "16 keeps what 8 rounds of\nantialiased edges and blends, each sample rounding (v / 257) to\n"
     "the 8-bit image's byte; default 8; not for .bmp",
     [](OptionUse& u) {
       // Compared as text, so "08" is refused although it is the same number.
       if (u.value != "8" && u.value != "16") return u.refuse(": '" + u.value + "' is neither 8 nor 16");
       u.options.depth = u.value == "16" ? imaging::SampleDepth::Sixteen : imaging::SampleDepth::Eight;
       return true;
     }, OptionKind::Choice, "8"},
    {"thumbnail", 0, "FILE.bmp", "a file name",
     "also write the thumbnail that the dialog would show (at most\n178 x 144), in the format of "
     "its own extension; default none",
     [](OptionUse& u) { return setFileName(u, u.options.thumbnail); }, OptionKind::Text},
    {"format", 0, "bmp|png|tiff|exr", "bmp, png, tiff or exr",
     "the image's format, over the extension of -o; default from the\nextension, and bmp for -o -; "
     "tiff and exr need a regular file",
     [](OptionUse& u) {
       // An unknown word leaves the optional empty, and the next line tests for just that. The
       // format actually written is worked out later, since the file names may come after this
       // option.
       u.options.format = output::formatFromWord(u.value);
       if (!u.options.format) return u.refuse(": " + quoted(u.value) + " is none of bmp, png, tiff and exr");
       return true;
     }, OptionKind::Choice},
    {"help", 'h', nullptr, nullptr, "show this help and exit",
     [](OptionUse& u) {
       // Only records the request; nothing is printed and the program is not ended here.
       u.options.help = true;
       return true;
     }, OptionKind::Flag},
    {"version", 0, nullptr, nullptr, "show the version and exit",
     [](OptionUse& u) {
       u.options.version = true;
       return true;
     }, OptionKind::Flag},
};
// Taken from the array itself, so a new row is found by the searches below without further
// changes.
constexpr int kOptionCount = static_cast<int>(std::size(kOptions));
// getopt_long's code for a row without a short name: past every character.
constexpr int kLongOnlyCode = 256;

}  // namespace

// The index in this span is the row number that optionCode expects and rowOfCode returns.
std::span<const OptionRow> optionRows() noexcept { return kOptions; }

// Gives 'o' (111) for output in row 0, but 256 + 1 = 257 for width in row 1, which has no short
// name. The cast keeps characters within 0 to 255, so the two groups cannot collide. The row has
// to be a valid index; it is not checked.
int optionCode(int row) {
  return kOptions[row].shortName != 0 ? static_cast<unsigned char>(kOptions[row].shortName) : kLongOnlyCode + row;
}

// Undoes optionCode by trying the rows in order. A code that belongs to no row, such as the '?'
// that getopt_long returns for an unknown option, gives -1.
int rowOfCode(int code) {
  for (int row = 0; row < kOptionCount; ++row)
    if (optionCode(row) == code) return row;
  return -1;
}

namespace {

// The rows whose long name begins with `typed` (the part of "--typed=..." before '=').
std::vector<int> rowsStartingWith(const std::string& typed) {
  std::vector<int> rows;
  for (int row = 0; row < kOptionCount; ++row) {
    const std::string name = kOptions[row].longName;
    // A full name wins over longer names that begin with it: "font" returns its own row alone,
    // although "font-color" matches as a prefix too.
    if (name == typed) return {row};
    if (name.compare(0, typed.size(), typed) == 0) rows.push_back(row);
  }
  return rows;
}

}  // namespace

// The unknown option in `argument` (an element of the command line), as one clause.
std::string unknownOption(const std::string& argument, int shortCode) {
  if (argument.rfind("--", 0) == 0) {
    // Without an '=' the count is npos - 2, still far past the end, so substr takes the rest.
    // "--cell=3" has its '=' at 6, which leaves 4 characters: "cell".
    const std::string typed = argument.substr(2, argument.find('=') - 2);
    const std::vector<int> rows = rowsStartingWith(typed);
    // An empty name would match every row, so it is kept out and reported as unknown. "cell"
    // matches three rows and is answered with --cells, --cell-size, --cell-map, in table order.
    if (!typed.empty() && rows.size() > 1) {
      std::string names;
      for (const int row : rows) names += std::string(names.empty() ? "" : ", ") + "--" + kOptions[row].longName;
      return "option " + quoted("--" + typed) + " is ambiguous: " + names + " (see --help)";
    }
    return "unknown option " + quoted(argument) + " (see --help)";
  }
  const std::string option = std::string("-") + static_cast<char>(shortCode);
  // The whole argument is named when it is just this option, or when a code of 0 says that no
  // single letter is known. Otherwise the letter sits in a group, as x does in "-qx", and the
  // message names both the letter and the group.
  if (argument == option || shortCode == 0) return "unknown option " + quoted(argument) + " (see --help)";
  return "unknown option " + quoted(option) + " in " + quoted(argument) + " (see --help)";
}

}  // namespace settings
