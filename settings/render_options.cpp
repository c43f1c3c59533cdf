#include "settings/render_options.h"

#include <getopt.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <utility>

#include "app/quoted.h"
#include "output/image_file.h"
#include "pattern/cell_grid.h"
#include "pattern/palette.h"
#include "platform/codepage.h"
#include "res/home_address.h"

namespace settings {

using app::quoted;

namespace {

constexpr int kMaxDpi = 2400;
constexpr int kMaxPpi = 1000000;

std::optional<int> parseInt(const std::string& text, int minimum, int maximum) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || value < minimum || value > maximum)
    return std::nullopt;
  return value;
}

std::optional<platform::COLORREF> parseColor(const std::string& text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data() + 1, end, value, 16);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return platform::rgb(static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
             static_cast<std::uint8_t>(value));
}

bool parseSwatches(const std::string& text, platform::COLORREF (&swatches)[8]) {
  std::size_t start = 0;
  for (int i = 0; i < 8; ++i) {
    const std::size_t comma = text.find(',', start);
    const bool last = i == 7;
    if (last != (comma == std::string::npos)) return false;
    const auto color = parseColor(text.substr(start, last ? std::string::npos : comma - start));
    if (!color) return false;
    swatches[i] = *color;
    start = comma + 1;
  }
  return true;
}

// The formats of the two files, or a message naming what cannot be written.
std::string resolveFormats(RenderOptions& o) {
  if (o.tilesAcross > 0 && o.output == "-") return "option --tiles: a tile set cannot go to standard output (-o -)";
  if (o.output == "-") {
    o.outputFormat = o.format.value_or(output::ImageFormat::Bmp);
  } else {
    const output::NamedFormat named = output::formatOfName(o.output);
    if (o.format) {
      o.outputFormat = *o.format;
    } else if (named.format) {
      o.outputFormat = *named.format;
    } else if (!named.extension.empty()) {
      return "cannot write " + quoted(o.output) + ": the extension " + quoted(named.extension) +
             " is none of .bmp, .png, .tif, .tiff and .exr (or give --format bmp|png|tiff|exr)";
    }
  }
  if (o.ppi != 0 && o.outputFormat == output::ImageFormat::Exr)
    return "option --ppi: an OpenEXR file carries no resolution";
  if (o.colorTag == output::ColorTag::Srgb && o.outputFormat == output::ImageFormat::Bmp)
    return "option --color-tag: a .bmp file carries no colour tag (PNG, TIFF and OpenEXR do)";
  if (o.depth == imaging::SampleDepth::Sixteen) {
    if (o.outputFormat == output::ImageFormat::Bmp)
      return "option --depth 16: a .bmp file holds 8-bit samples only (PNG and TIFF take 16)";
    if (o.outputFormat == output::ImageFormat::Exr)
      return "option --depth 16: an OpenEXR file holds half floats decoded from the 8-bit values (PNG and TIFF take 16)";
    if (o.labels == pattern::CellLabels::Coordinates || o.marks != pattern::CellMarks::None || o.subdivide > 1)
      return "option --depth 16: --labels coordinates, --marks and --subdivide draw at 8 bits only";
  }
  if (o.thumbnail == "-") return "option --thumbnail: the thumbnail cannot go to standard output";
  if (o.cellMap == "-" && o.output == "-")
    return "option --cell-map: the cell map cannot go to standard output with the image (-o -)";
  if (!o.thumbnail.empty()) {
    const output::NamedFormat named = output::formatOfName(o.thumbnail);
    if (named.format) {
      o.thumbnailFormat = *named.format;
    } else if (!named.extension.empty()) {
      return "cannot write the thumbnail " + quoted(o.thumbnail) + ": the extension " + quoted(named.extension) +
             " is none of .bmp, .png, .tif, .tiff and .exr";
    }
  }
  return "";
}


// The presets. Each is applied as its options would be on the command line, before those given.
//
// uv, for checking a model's UV layout in a render: square cells about 1/16 of the image across,
// each named by its coordinates from A1 at UV (0, 0), so a label read off a render says where in
// the texture it is; swatches of one lightness whose hues step evenly round the wheel, so that
// a neighbourhood is known by its hue and nothing glares; black or white labels by contrast; a
// 4 x 4 checker in every cell, which shows texel density and stretch between the lines; an
// inscribed circle, which stretching turns into an ellipse; and lines that scale with the image
// so they stay visible at 4K and 8K.
constexpr PresetSetting kUvPreset[] = {
    {"cells", "16"},       {"labels", "coordinates"}, {"origin", "bottom-left"}, {"palette", "uv"},
    {"font-color", "auto"}, {"subdivide", "4"},        {"marks", "circles,orientation"},      {"line-width", "auto"},
};

constexpr Preset kPresets[] = {
    {"uv", "for UV checking", kUvPreset},
};

}  // namespace

std::span<const Preset> presets() noexcept { return kPresets; }

const Preset* findPreset(std::string_view name) noexcept {
  for (const Preset& preset : kPresets)
    if (name == preset.name) return &preset;
  return nullptr;
}

void resolvePalette(RenderOptions& o) {
  const pattern::PalettePreset* palette = o.palette != nullptr ? o.palette : pattern::findPalettePreset("default");
  if (!o.swatchesGiven) std::copy(std::begin(palette->swatches), std::end(palette->swatches), o.swatches);
  if (!o.fontColorGiven)
    o.fontColorAuto = palette->fontColor == pattern::FontColorChoice::Contrasting ||
                      o.labels == pattern::CellLabels::Coordinates;
}

std::string tileFileName(const std::string& name, int number) {
  const std::string digits = std::to_string(number);
  static constexpr std::string_view kToken = "<UDIM>";
  if (name.find(kToken) != std::string::npos) {
    std::string out;
    for (std::size_t at = 0;;) {
      const std::size_t token = name.find(kToken, at);
      out += name.substr(at, token - at);
      if (token == std::string::npos) return out;
      out += digits;
      at = token + kToken.size();
    }
  }
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == (slash == std::string::npos ? 0 : slash + 1))
    return name + "." + digits;
  return name.substr(0, dot) + "." + digits + name.substr(dot);
}

int lineWidthOf(const RenderOptions& o) {
  const bool gridSet = o.cellColumns > 0 || o.givenCellWidth > 0 || o.preset != nullptr;
  const pattern::CellSize cell = pattern::cellSizeFor(o.width, o.height, o.repeat,
                                                      o.text.empty() ? 1 : static_cast<int>(o.text.size()), o.cellSize);
  return pattern::lineWidthFor(o.lineWidth, gridSet, o.width, o.height, cell);
}

namespace {

// A line given outright may be at most half a cell's shorter side wide.
std::string checkLineWidth(const RenderOptions& o) {
  if (o.lineWidth <= 0) return "";
  const pattern::CellSize cell = pattern::cellSizeFor(o.width, o.height, o.repeat,
                                                      o.text.empty() ? 1 : static_cast<int>(o.text.size()), o.cellSize);
  if (cell.width < 1 || cell.height < 1 || o.lineWidth <= std::min(cell.width, cell.height) / 2) return "";
  return "option --line-width: " + std::to_string(o.lineWidth) + " pixels is wider than half a cell of " +
         std::to_string(cell.width) + " x " + std::to_string(cell.height) + " pixels";
}

}  // namespace

std::string resolveCellSize(RenderOptions& o) {
  o.cellSize = {};
  const pattern::GridRequest request{o.cellColumns, o.cellRows, o.givenCellWidth, o.givenCellHeight};
  const pattern::GridResolution grid = pattern::resolveGridRequest(o.width, o.height, request);
  switch (grid.fault) {
    case pattern::GridFault::bothGiven:
      return "options --cells and --cell-size say the same thing: give one";
    case pattern::GridFault::none:
    case pattern::GridFault::columns:
    case pattern::GridFault::rows:
      break;
  }
  if (request.any() && o.repeatGiven)
    return std::string("option --repeat cannot go with ") + (o.cellColumns > 0 ? "--cells" : "--cell-size") +
           ": the cells are no longer runs of the text";
  if (grid.fault == pattern::GridFault::columns)
    return "option --cells: a width of " + std::to_string(o.width) + " pixels cannot be " +
           std::to_string(o.cellColumns) + " columns of equal cells";
  if (grid.fault == pattern::GridFault::rows)
    return "option --cells: a height of " + std::to_string(o.height) + " pixels cannot be " +
           std::to_string(o.cellRows) + " rows of equal cells";
  o.cellSize = grid.cellSize;
  return "";
}

// ---- The command line -------------------------------------------------------------------------
//
// Every option is one row of kOptions: its names, its value, its line in --help and what it does
// to RenderOptions. getopt_long does the GNU conventions (-oFILE, --name=value, abbreviations,
// "--"); the messages are our own, so opterr stays 0.

namespace {

// What a row's action sees: the option as it was given ("-o" or "--output", abbreviations
// spelled out), its value (empty for a flag), and where a refusal goes.
struct OptionUse {
  RenderOptions& options;
  const std::string& name;
  const std::string& value;
  std::string& error;
  int minimum = 0;  // a whole number's range, from the row
  int maximum = 0;
  bool fromPreset = false;  // the value is a preset's, not given outright

  bool refuse(const std::string& why) {
    error = "option " + name + why;
    return false;
  }
};

struct OptionRow {
  const char* longName;   // without the leading "--"
  char shortName;         // 0: long form only
  const char* valueName;  // the value in --help ("N"); null for a flag, which takes no value
  const char* needs;      // the end of "option --width needs a number" when the value is missing
  const char* help;       // what it does, its range and its default; '\n' continues the line below
  bool (*apply)(OptionUse&);
  // What front ends show and check before the command line sees the value: the kind of value,
  // its default as it would be typed (null when other settings decide it or there is none), a
  // whole number's range (checked by setWholeNumber), a choice's words (null: the words of
  // valueName, split at '|').
  OptionKind kind = OptionKind::Unset;
  const char* defaultValue = nullptr;
  int minimum = 0;
  int maximum = 0;
  std::vector<std::string> (*choices)() = nullptr;
};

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

bool setColor(OptionUse& use, platform::COLORREF& target) {
  const auto color = parseColor(use.value);
  if (!color) return use.refuse(": " + quoted(use.value) + " is not a colour #RRGGBB");
  target = *color;
  return true;
}

bool setFileName(OptionUse& use, std::string& target) {
  if (use.value.empty()) return use.refuse(" needs a file name");
  target = use.value;
  return true;
}

// "N" or "NxM", each 1 to INT_MAX; `second` 0 when only N is given.
bool setSize(OptionUse& use, int& first, int& second, const char* what) {
  const std::size_t x = use.value.find('x');
  const auto a = parseInt(use.value.substr(0, x), 1, INT_MAX);
  const auto b = x == std::string::npos ? std::optional<int>(0) : parseInt(use.value.substr(x + 1), 1, INT_MAX);
  if (!a || !b)
    return use.refuse(": " + quoted(use.value) + " is not" + what + " N or NxM, each a whole number from 1 to 2147483647");
  first = *a;
  second = *b;
  return true;
}

std::vector<std::string> paletteNames() {
  std::vector<std::string> names;
  const std::string list = pattern::palettePresetNames();
  for (std::size_t start = 0; start <= list.size();) {
    const std::size_t comma = std::min(list.find(", ", start), list.size());
    names.push_back(list.substr(start, comma - start));
    start = comma + 2;
  }
  return names;
}

// A grid option given outright replaces the whole grid that a preset set (its --cells do not
// clash with --cell-size or --repeat given with it).
void takeGrid(OptionUse& use) {
  RenderOptions& o = use.options;
  if (use.fromPreset) {
    o.gridFromPreset = true;
  } else if (o.gridFromPreset) {
    o.cellColumns = o.cellRows = o.givenCellWidth = o.givenCellHeight = 0;
    o.repeat = 1;
    o.repeatGiven = false;
    o.gridFromPreset = false;
  }
}

std::vector<std::string> presetNameList() {
  std::vector<std::string> names;
  for (const Preset& preset : presets()) names.emplace_back(preset.name);
  return names;
}

std::string presetNames() {
  std::string names;
  for (const Preset& preset : presets()) names += std::string(names.empty() ? "" : ", ") + preset.name;
  return names;
}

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
       u.options.preset = findPreset(u.value);
       if (u.options.preset == nullptr)
         return u.refuse(": " + quoted(u.value) + " is not a preset; the presets are " + presetNames());
       return true;
     }, OptionKind::Choice, nullptr, 0, 0, presetNameList},
    {"text", 0, "TEXT", "a value",
     "cell characters, 0 to 255 of them, each one that Windows-1252\ncan store; default \"12345678\"",
     [](OptionUse& u) {
       if (!platform::isUtf8(u.value)) return u.refuse(": the text is not valid UTF-8");
       const auto bytes = platform::utf8ToWindows1252(u.value);
       if (!bytes) return u.refuse(": the text holds a character that Windows-1252 cannot store");
       if (bytes->size() > 255) return u.refuse(": more than 255 characters");
       u.options.text = *bytes;
       return true;
     }, OptionKind::Text, "12345678"},
    {"repeat", 0, "N", "a number", "runs of the text across and down, 1 to 2147483647; default 1",
     [](OptionUse& u) {
       takeGrid(u);
       u.options.repeatGiven = true;
       return setWholeNumber(u, u.options.repeat);
     }, OptionKind::Int, "1", 1, INT_MAX},
    {"cells", 0, "C[xR]", "a number of columns",
     "C columns of equal cells (and R rows; without R, square cells\nand as many rows as the height "
     "holds), each 1 to 2147483647;\nthe text still gives the swatches; not with --repeat",
     [](OptionUse& u) {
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
       if (bytes->empty() || bytes->size() > 31) return u.refuse(": the name must have 1 to 31 characters");
       u.options.fontFace = *bytes;
       return true;
     }, OptionKind::Text, "Times New Roman"},
    {"font-color", 0, "#RRGGBB|auto", "a colour #RRGGBB or auto",
     "glyph colour; auto: black or white on each swatch, whichever\ncontrasts more; default #000000, "
     "and auto with every palette\nbut default and with --labels coordinates",
     [](OptionUse& u) {
       u.options.fontColorGiven = true;
       u.options.fontColorAuto = u.value == "auto";
       if (u.options.fontColorAuto) return true;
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
       if (u.value == "auto") {
         u.options.lineWidth = pattern::kAutoLineWidth;
         return true;
       }
       u.minimum = 1;
       u.maximum = INT_MAX;
       return setWholeNumber(u, u.options.lineWidth);
     }, OptionKind::Text},
    {"swatches", 0, "C1,...,C8", "eight colours",
     "the eight swatch colours, each #RRGGBB; default\n#FF0000,#FF8000,#FFFF00,#00FF00,#00FFFF,#0000FF,#800080,#FF00FF",
     [](OptionUse& u) {
       if (!parseSwatches(u.value, u.options.swatches))
         return u.refuse(": " + quoted(u.value) + " is not eight colours #RRGGBB separated by commas");
       u.options.swatchesGiven = true;
       return true;
     }, OptionKind::Colors},
    {"palette", 0, "NAME", "a palette name: default, okabe-ito, grayscale, viridis, pastel or uv",
     "the eight swatches from a named set: default, okabe-ito,\ngrayscale, viridis, pastel or uv; "
     "--swatches wins; default default",
     [](OptionUse& u) {
       u.options.palette = pattern::findPalettePreset(u.value);
       if (u.options.palette == nullptr)
         return u.refuse(": " + quoted(u.value) + " is not a palette; the palettes are " + pattern::palettePresetNames());
       return true;
     }, OptionKind::Choice, "default", 0, 0, paletteNames},
    {"labels", 0, "text|coordinates", "text or coordinates",
     "what the cells show: the text's characters, or their column\nletters and row number "
     "(A1, B1, ..., Z1, AA1, ...); default text",
     [](OptionUse& u) {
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
       int across = 0, down = 0;
       if (!setSize(u, across, down, " a tile count")) return false;
       down = down == 0 ? 1 : down;
       if (across > 10) return u.refuse(": a set is at most 10 tiles across (the numbers of a row are 1001 to 1010)");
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
       u.options.colorTag = u.value == "srgb" ? output::ColorTag::Srgb : output::ColorTag::None;
       return true;
     }, OptionKind::Choice},
    {"depth", 0, "8|16", "8 or 16",
     "bits per sample of a PNG or TIFF image: 16 keeps the averages\nof antialiased edges that 8 "
     "rounds; default 8; not with\n--labels coordinates, --marks or --subdivide",
     [](OptionUse& u) {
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
       u.options.format = output::formatFromWord(u.value);
       if (!u.options.format) return u.refuse(": " + quoted(u.value) + " is none of bmp, png, tiff and exr");
       return true;
     }, OptionKind::Choice},
    {"help", 'h', nullptr, nullptr, "show this help and exit",
     [](OptionUse& u) {
       u.options.help = true;
       return true;
     }, OptionKind::Flag},
    {"version", 0, nullptr, nullptr, "show the version and exit",
     [](OptionUse& u) {
       u.options.version = true;
       return true;
     }, OptionKind::Flag},
};
constexpr int kOptionCount = static_cast<int>(std::size(kOptions));
// getopt_long's code for a row without a short name: past every character.
constexpr int kLongOnlyCode = 256;

int optionCode(int row) {
  return kOptions[row].shortName != 0 ? static_cast<unsigned char>(kOptions[row].shortName) : kLongOnlyCode + row;
}

int rowOfCode(int code) {
  for (int row = 0; row < kOptionCount; ++row)
    if (optionCode(row) == code) return row;
  return -1;
}

// The rows whose long name begins with `typed` (the part of "--typed=..." before '=').
std::vector<int> rowsStartingWith(const std::string& typed) {
  std::vector<int> rows;
  for (int row = 0; row < kOptionCount; ++row) {
    const std::string name = kOptions[row].longName;
    if (name == typed) return {row};
    if (name.compare(0, typed.size(), typed) == 0) rows.push_back(row);
  }
  return rows;
}

// The unknown option in `argument` (an element of the command line), as one clause.
std::string unknownOption(const std::string& argument, int shortCode) {
  if (argument.rfind("--", 0) == 0) {
    const std::string typed = argument.substr(2, argument.find('=') - 2);
    const std::vector<int> rows = rowsStartingWith(typed);
    if (!typed.empty() && rows.size() > 1) {
      std::string names;
      for (const int row : rows) names += std::string(names.empty() ? "" : ", ") + "--" + kOptions[row].longName;
      return "option " + quoted("--" + typed) + " is ambiguous: " + names + " (see --help)";
    }
    return "unknown option " + quoted(argument) + " (see --help)";
  }
  const std::string option = std::string("-") + static_cast<char>(shortCode);
  if (argument == option || shortCode == 0) return "unknown option " + quoted(argument) + " (see --help)";
  return "unknown option " + quoted(option) + " in " + quoted(argument) + " (see --help)";
}

// getopt_long works on process-wide state (optind, optarg, opterr, optopt and its own position in
// a cluster of short options). A parse holds this lock, starts from optind = 0, which makes GNU
// getopt start afresh, and puts the globals back for anyone else who uses getopt.
struct GetoptSession {
  GetoptSession() : lock(mutex()), optindWas(optind), opterrWas(opterr), optoptWas(optopt), optargWas(optarg) {
    optind = 0;
    opterr = 0;
  }
  ~GetoptSession() {
    optind = optindWas;
    opterr = opterrWas;
    optopt = optoptWas;
    optarg = optargWas;
  }
  GetoptSession(const GetoptSession&) = delete;
  GetoptSession& operator=(const GetoptSession&) = delete;

  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  std::lock_guard<std::mutex> lock;
  int optindWas, opterrWas, optoptWas;
  char* optargWas;
};

}  // namespace

namespace {

// The rows that only the renderer's files take; the desktop program refuses them.
constexpr const char* kRendererOnly[] = {"output", "thumbnail", "cell-map", "format", "dpi", "ppi", "color-tag",
                                         "progress", "quiet", "tiles"};

bool rendererOnly(const OptionRow& row) {
  return std::any_of(std::begin(kRendererOnly), std::end(kRendererOnly),
                     [&](const char* name) { return std::strcmp(name, row.longName) == 0; });
}

enum class Program { Renderer, Desktop };

ParsedOptions parseOptionsOf(Program program, const std::vector<std::string>& arguments);

}  // namespace

ParsedOptions parseRenderOptions(const std::vector<std::string>& arguments) {
  return parseOptionsOf(Program::Renderer, arguments);
}

ParsedOptions parseStartOptions(const std::vector<std::string>& arguments) {
  return parseOptionsOf(Program::Desktop, arguments);
}

namespace {

// The preset's values into `o`, through the rows that take them on the command line.
void applyPreset(const Preset& preset, RenderOptions& o) {
  std::string error;
  for (const PresetSetting& setting : preset.settings) {
    for (const OptionRow& r : kOptions) {
      if (std::strcmp(r.longName, setting.option) != 0) continue;
      const std::string name = std::string("--") + r.longName;
      const std::string value = setting.value != nullptr ? setting.value : "";
      OptionUse use{o, name, value, error, r.minimum, r.maximum, true};
      [[maybe_unused]] const bool taken = r.apply(use);
      assert(taken && "a preset's value is one its option takes");
    }
  }
  o.preset = &preset;
}

// The options on the line into `o`; false with `error` set at the first fault.
bool parseArguments(Program program, const std::vector<std::string>& arguments, RenderOptions& o, std::string& error);

ParsedOptions parseOptionsOf(Program program, const std::vector<std::string>& arguments) {
  ParsedOptions parsed;
  auto fail = [&parsed](const std::string& message) {
    parsed.error = message;
    return parsed;
  };
  if (!parseArguments(program, arguments, parsed.options, parsed.error)) return parsed;
  // A preset goes under everything given outright: the line is read again over its values.
  if (const Preset* preset = parsed.options.preset) {
    parsed.options = RenderOptions{};
    applyPreset(*preset, parsed.options);
    if (!parseArguments(program, arguments, parsed.options, parsed.error)) return parsed;
  }

  RenderOptions& o = parsed.options;
  if (program == Program::Desktop) {
    // The grid is checked at the starting size; the dialog keeps the request and works it out
    // again at every size it renders.
    const std::string cellError = resolveCellSize(o);
    if (!cellError.empty()) return fail(cellError);
    const std::string lineError = checkLineWidth(o);
    if (!lineError.empty()) return fail(lineError);
    resolvePalette(o);
    return parsed;
  }
  if (!o.help && !o.version && o.output.empty()) return fail("option -o FILE.bmp is missing");
  if (!o.help && !o.version) {
    const std::string formatError = resolveFormats(o);
    if (!formatError.empty()) return fail(formatError);
    const std::string cellError = resolveCellSize(o);
    if (!cellError.empty()) return fail(cellError);
    const std::string lineError = checkLineWidth(o);
    if (!lineError.empty()) return fail(lineError);
  }
  resolvePalette(o);
  return parsed;
}

bool parseArguments(Program program, const std::vector<std::string>& arguments, RenderOptions& o, std::string& error) {
  struct {
    RenderOptions& options;
    std::string& error;
  } parsed{o, error};
  auto fail = [&error](const std::string& message) {
    error = message;
    return false;
  };

  // getopt_long wants a writable, null-terminated argv with the program name first.
  std::vector<std::string> storage;
  storage.reserve(arguments.size() + 1);
  storage.emplace_back(program == Program::Renderer ? "parquetta-render" : "parquetta");
  storage.insert(storage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(storage.size());

  // '-': elements that are not options come back in order (code 1), so the first fault on the
  // line is the one reported, and argv is never permuted. ':': a missing value is code ':'.
  std::string shortOptions = "-:";
  std::vector<option> longOptions;
  for (int row = 0; row < kOptionCount; ++row) {
    const OptionRow& r = kOptions[row];
    longOptions.push_back({r.longName, r.valueName ? required_argument : no_argument, nullptr, optionCode(row)});
    if (r.shortName != 0) shortOptions += std::string(1, r.shortName) + (r.valueName ? ":" : "");
  }
  longOptions.push_back({nullptr, 0, nullptr, 0});

  const GetoptSession session;
  while (true) {
    // The element being read: getopt advances optind past it only when it has used it up.
    const int at = std::max(optind, 1);
    const std::string element = at < argc ? storage[at] : std::string();
    int longIndex = -1;
    const int code = getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), &longIndex);
    if (code == -1) break;
    if (code == 1) return fail("unexpected argument " + quoted(optarg) + " (see --help)");
    if (code == '?') {
      const int row = optopt != 0 ? rowOfCode(optopt) : -1;
      // A known option can only be refused for a value that it does not take ("--help=x").
      if (row >= 0) return fail("option --" + std::string(kOptions[row].longName) + " takes no value");
      return fail(unknownOption(element, optopt));
    }
    const bool missing = code == ':';
    const int row = rowOfCode(missing ? optopt : code);
    if (row < 0) return fail(unknownOption(element, 0));  // not reached: every code is a row's
    const OptionRow& r = kOptions[row];
    const bool givenLong = longIndex >= 0 || (missing && element.rfind("--", 0) == 0);
    const std::string name = givenLong ? std::string("--") + r.longName : std::string("-") + r.shortName;
    if (missing) return fail("option " + name + " needs " + r.needs);
    const std::string value = r.valueName && optarg ? optarg : "";
    if (program == Program::Desktop && rendererOnly(r))
      return fail("option --" + std::string(r.longName) + " is for parquetta-render only (see --help)");
    OptionUse use{parsed.options, name, value, parsed.error, r.minimum, r.maximum};
    if (!r.apply(use)) return false;
  }
  // "--" ends the options; this program takes no operands after it either.
  if (optind < argc) return fail("unexpected argument " + quoted(storage[optind]) + " (see --help)");
  return true;
}

// The help fits a terminal of 80 columns, leaving the last one free.
constexpr std::size_t kHelpWidth = 79;

// An option's help (its line breaks taken as spaces) filled into lines of at most kHelpWidth
// columns, every line after `column` spaces but the first, which follows the option's names.
// "default" stays on the line of its value; a word too long for a line (the list of default
// swatches) is broken after a comma.
std::string filledHelp(const char* help, std::size_t column) {
  std::vector<std::string> words;
  std::string word;
  for (const char* c = help;; ++c) {
    if (*c == '\0' || *c == ' ' || *c == '\n') {
      if (!word.empty() && !words.empty() && words.back() == "default") words.back() += ' ' + word;
      else if (!word.empty()) words.push_back(word);
      word.clear();
      if (*c == '\0') break;
    } else {
      word += *c;
    }
  }
  const std::size_t room = kHelpWidth - column;
  std::string text;
  std::size_t used = 0;
  for (std::string& w : words) {
    while (w.size() > room && w.find(',') < room) {
      const std::size_t cut = w.rfind(',', room - 1) + 1;
      if (used > 0) text += "\n" + std::string(column, ' ');
      text += w.substr(0, cut);
      used = room;
      w.erase(0, cut);
    }
    if (used > 0 && used + 1 + w.size() > room) {
      text += "\n" + std::string(column, ' ');
      used = 0;
    }
    if (used > 0) {
      text += ' ';
      ++used;
    }
    text += w;
    used += w.size();
  }
  return text;
}

}  // namespace

std::vector<OptionName> renderOptionNames() {
  std::vector<OptionName> names;
  for (const OptionRow& r : kOptions) names.push_back({r.longName, r.valueName != nullptr});
  return names;
}

std::vector<OptionDescription> renderOptionDescriptions() {
  std::vector<OptionDescription> descriptions;
  for (const OptionRow& r : kOptions) {
    OptionDescription d;
    d.longName = r.longName;
    d.shortName = r.shortName;
    d.kind = r.kind;
    if (r.defaultValue) d.defaultValue = r.defaultValue;
    if (r.kind == OptionKind::Int) {
      d.minimum = r.minimum;
      d.maximum = r.maximum;
    }
    if (r.kind == OptionKind::Choice) {
      if (r.choices) {
        d.choices = r.choices();
      } else {
        const std::string words = r.valueName;
        for (std::size_t start = 0; start <= words.size();) {
          const std::size_t bar = std::min(words.find('|', start), words.size());
          d.choices.push_back(words.substr(start, bar - start));
          start = bar + 1;
        }
      }
    }
    for (const char* c = r.help; *c != '\0'; ++c) d.help += *c == '\n' ? ' ' : *c;
    if (r.valueName) d.valueName = r.valueName;
    d.rendererOnly = rendererOnly(r);
    descriptions.push_back(std::move(d));
  }
  return descriptions;
}

std::string renderUsage() {
  std::string usage =
      "Usage: parquetta-render [OPTION]... -o FILE.bmp\n"
      "Render one pattern image (a grid of coloured cells, each labelled with one\n"
      "character of the text or with its coordinates, with optional grid lines) and\n"
      "write it as an uncompressed 24-bit .bmp file, an RGB .png file, an RGB deflated\n"
      "TIFF file tagged as sRGB (both of 8- or 16-bit samples), or an OpenEXR file of\n"
      "linear half floats with the sRGB primaries.\n"
      "\n";
  constexpr std::size_t kHelpColumn = 28;
  for (const OptionRow& r : kOptions) {
    std::string names = r.shortName != 0 ? std::string("  -") + r.shortName + ", " : std::string("      ");
    names += std::string("--") + r.longName;
    if (r.valueName) names += std::string("=") + r.valueName;
    names += names.size() + 2 <= kHelpColumn ? std::string(kHelpColumn - names.size(), ' ') : "\n" + std::string(kHelpColumn, ' ');
    usage += names + filledHelp(r.help, kHelpColumn) + '\n';
  }
  usage +=
      "\n"
      "A value may follow its option as the next argument or after '=' (--width=640,\n"
      "-oFILE.bmp); a long option may be shortened to any unambiguous beginning\n"
      "(--wid 640); \"--\" ends the options. The text and the face name are UTF-8 and\n"
      "are stored as Windows-1252. Files are written through a temporary file beside\n"
      "them, so a failed run leaves an existing file as it was.\n"
      "\n"
      "Exit status:\n"
      "  0  the image (and the thumbnail and the cell map, if asked for) was written\n"
      "  1  the pattern cannot be drawn (a single cell, cells less than a pixel wide\n"
      "     or high, no usable font), the image is too large to make, the thumbnail\n"
      "     would have a side of 0 pixels, or a file cannot be written (the help or\n"
      "     the version included)\n"
      "  2  bad arguments: an unknown or ambiguous option, a missing or bad value, no\n"
      "     -o, a file name whose extension is none of the formats' without --format,\n"
      "     --thumbnail -, --ppi for an OpenEXR file, or --color-tag srgb for a .bmp\n"
      "\n"
      "Examples:\n"
      "  parquetta-render -o pattern.bmp\n"
      "      the default pattern: 512 x 512, \"12345678\" in Times New Roman\n"
      "  parquetta-render --width 4096 --height 4096 --repeat 8 \\\n"
      "        --thumbnail thumb.bmp -o checker.bmp\n"
      "      a 4096 x 4096 checker with the text 8 times across and down, and its\n"
      "      thumbnail\n"
      "  parquetta-render --labels coordinates --palette okabe-ito \\\n"
      "        --cell-map uv.json -o uv.bmp\n"
      "      every cell named A1, B1, ... on colour-blind-safe swatches, in black or\n"
      "      white, and uv.json saying where each cell lies\n"
      "  parquetta-render --width 2048 --height 1024 --cells 16 --labels coordinates \\\n"
      "        --origin bottom-left --marks circles -o uv.png\n"
      "      16 x 8 square cells named from A1 at the bottom left, as texture v runs,\n"
      "      each with an inscribed circle that stretching turns into an ellipse\n"
      "  parquetta-render --format png -o -\n"
      "      the default pattern as PNG on standard output\n"
      "  parquetta-render --width 8192 --height 8192 --repeat 16 --ppi 300 -o print.tif\n"
      "      a deflated, sRGB-tagged TIFF that says 300 pixels per inch\n"
      "\n" PARQUETTA_HELP_FOOTER;
  return usage;
}

}  // namespace settings
