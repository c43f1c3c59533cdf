// SPDX-License-Identifier: MIT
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
#include "settings/option_table.h"

namespace settings {

using app::quoted;

namespace {

// The formats of the two files, or a message naming what cannot be written.
std::string resolveFormats(RenderOptions& o) {
  // A tile set is several files, which one stream could not keep apart, so this is refused before
  // any format is chosen.
  if (o.tilesAcross > 0 && o.output == "-") return "option --tiles: a tile set cannot go to standard output (-o -)";
  // Standard output has no extension to read, so only --format can choose here, with .bmp as the
  // fallback.
  if (o.output == "-") {
    o.outputFormat = o.format.value_or(output::ImageFormat::Bmp);
  } else {
    // An explicit --format beats the extension, so "x.dat" is accepted with it and refused without
    // it. A name with no extension at all passes through and keeps the outputFormat already in the
    // options.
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
  // The checks from here on compare options with the resolved outputFormat, so they must stay
  // below the block that sets it. A ppi of 0 means that none was asked for.
  if (o.ppi != 0 && o.outputFormat == output::ImageFormat::Exr)
    return "option --ppi: an OpenEXR file carries no resolution";
  if (o.colorTag == output::ColorTag::Srgb && o.outputFormat == output::ImageFormat::Bmp)
    return "option --color-tag: a .bmp file carries no colour tag (PNG, TIFF and OpenEXR do)";
  if (o.depth == imaging::SampleDepth::Sixteen) {
    if (o.outputFormat == output::ImageFormat::Bmp)
      return "option --depth 16: a .bmp file holds 8-bit samples only (PNG, TIFF and OpenEXR take 16)";
  }
  if (o.thumbnail == "-") return "option --thumbnail: the thumbnail cannot go to standard output";
  if (o.cellMap == "-" && o.output == "-")
    return "option --cell-map: the cell map cannot go to standard output with the image (-o -)";
  // The thumbnail's format comes from its own name alone; --format is not consulted. With no
  // extension, thumbnailFormat stays as it was.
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


}  // namespace


// Fills in only what was not given outright, so the order of palette, swatch and font colour
// options on the line does not matter. It must run after parsing is complete, because it also
// reads the labels: coordinate labels turn on contrasting font colours whatever the palette says.
// A null palette means the one named "default", which must exist, since the result is used without
// a check.
void resolvePalette(RenderOptions& o) {
  const pattern::PalettePreset* palette = o.palette != nullptr ? o.palette : pattern::findPalettePreset("default");
  if (!o.swatchesGiven) std::copy(std::begin(palette->swatches), std::end(palette->swatches), o.swatches);
  if (!o.fontColorGiven)
    o.fontColorAuto = palette->fontColor == pattern::FontColorChoice::Contrasting ||
                      o.labels == pattern::CellLabels::Coordinates;
}

// Puts the tile's number into a file name: each <UDIM> is replaced, and without one the number
// goes before the extension. So "uv.<UDIM>.png" and "uv.png" both give "uv.1001.png" for 1001.
std::string tileFileName(const std::string& name, int number) {
  const std::string digits = std::to_string(number);
  static constexpr std::string_view kToken = "<UDIM>";
  if (name.find(kToken) != std::string::npos) {
    std::string out;
    for (std::size_t at = 0;;) {
      const std::size_t token = name.find(kToken, at);
      // After the last token, `token` is npos and the length is far too large; substr cuts it to
      // the end of the name, so this line also copies the tail before the return.
      out += name.substr(at, token - at);
      if (token == std::string::npos) return out;
      out += digits;
      at = token + kToken.size();
    }
  }
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  // A dot counts as an extension's only inside the last path component and not at its start.
  // "out.d/uv" becomes "out.d/uv.1001" and ".uv" becomes ".uv.1001"; without these tests the
  // number would land in the directory's name or before the dot.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == (slash == std::string::npos ? 0 : slash + 1))
    return name + "." + digits;
  return name.substr(0, dot) + "." + digits + name.substr(dot);
}

// Reads o.cellSize, so resolveCellSize must have run for the current width and height. A preset
// counts as a set grid even when neither cell option has a value.
int lineWidthOf(const RenderOptions& o) {
  const bool gridSet = o.cellColumns > 0 || o.givenCellWidth > 0 || o.preset != nullptr;
  const pattern::CellSize cell = pattern::cellSizeFor(o.width, o.height, o.repeat,
                                                      o.text.empty() ? 1 : static_cast<int>(o.text.size()), o.cellSize);
  return pattern::lineWidthFor(o.lineWidth, gridSet, o.width, o.height, cell);
}

namespace {

// A line given outright may be at most half a cell's shorter side wide.
std::string checkLineWidth(const RenderOptions& o) {
  // Zero or less is not a width in pixels given outright, so there is nothing to compare with the
  // cell.
  if (o.lineWidth <= 0) return "";
  const pattern::CellSize cell = pattern::cellSizeFor(o.width, o.height, o.repeat,
                                                      o.text.empty() ? 1 : static_cast<int>(o.text.size()), o.cellSize);
  // Cells below one pixel pass here on purpose, since makePatternRequest reports them with a
  // message about the image's size. For a cell of 32 x 20 pixels, a line of 10 is accepted and one
  // of 11 is refused.
  if (cell.width < 1 || cell.height < 1 || o.lineWidth <= std::min(cell.width, cell.height) / 2) return "";
  return "option --line-width: " + std::to_string(o.lineWidth) + " pixels is wider than half a cell of " +
         std::to_string(cell.width) + " x " + std::to_string(cell.height) + " pixels";
}

}  // namespace

// Turns the request for columns or a cell size into o.cellSize for the current image size, and can
// be called again when that size changes. The old result is cleared first, so a refused request
// leaves no cell size behind.
std::string resolveCellSize(RenderOptions& o) {
  o.cellSize = {};
  const pattern::GridRequest request{o.cellColumns, o.cellRows, o.givenCellWidth, o.givenCellHeight};
  const pattern::GridResolution grid = pattern::resolveGridRequest(o.width, o.height, request);
  // Only the contradiction between the two grid options returns from this switch. Column and row
  // faults wait until after the --repeat check, so that a conflict between options is reported
  // before an arithmetic misfit.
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

namespace {

// getopt_long works on process-wide state (optind, optarg, opterr, optopt and its own position in
// a cluster of short options). A parse holds this lock, starts from optind = 0, which makes GNU
// getopt start afresh, and puts the globals back for anyone else who uses getopt.
struct GetoptSession {
  // Members are initialised in the order of their declaration, so the lock is held before the
  // globals are read.
  GetoptSession() : lock(mutex()), optindWas(optind), opterrWas(opterr), optoptWas(optopt), optargWas(optarg) {
    optind = 0;
    opterr = 0;
  }
  // The body runs before the members are destroyed, so the globals are put back while the lock is
  // still held.
  ~GetoptSession() {
    optind = optindWas;
    opterr = opterrWas;
    optopt = optoptWas;
    optarg = optargWas;
  }
  GetoptSession(const GetoptSession&) = delete;
  GetoptSession& operator=(const GetoptSession&) = delete;

  // A function-local static is initialised once, even when several threads arrive together, and
  // gives all sessions the same mutex.
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  // Must stay the first member: declared after the saved values, it would be taken only once they
  // had been read.
  std::lock_guard<std::mutex> lock;
  int optindWas, opterrWas, optoptWas;
  char* optargWas;
};

}  // namespace

namespace {

// The rows that only the renderer's files take; the desktop program refuses them.
constexpr const char* kRendererOnly[] = {"output", "thumbnail", "cell-map", "format", "dpi", "ppi", "color-tag",
                                         "progress", "quiet", "tiles"};

// Compares the text of the names, since equal literals need not share an address. An entry of
// kRendererOnly must match the row's longName exactly; a renamed row would otherwise be accepted
// by the desktop program.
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

// The desktop program needs no output file and skips the format checks, but its grid and line
// width are checked as the renderer's are.
ParsedOptions parseStartOptions(const std::vector<std::string>& arguments) {
  return parseOptionsOf(Program::Desktop, arguments);
}

namespace {

// The preset's values into `o`, through the rows that take them on the command line.
void applyPreset(const Preset& preset, RenderOptions& o) {
  std::string error;
  for (const PresetSetting& setting : preset.settings) {
    for (const OptionRow& r : optionRows()) {
      if (std::strcmp(r.longName, setting.option) != 0) continue;
      const std::string name = std::string("--") + r.longName;
      // A flag's null value becomes an empty string, which is what its action also sees from the
      // command line.
      const std::string value = setting.value != nullptr ? setting.value : "";
      OptionUse use{o, name, value, error, r.minimum, r.maximum, true};
      // The call stands outside the assert because NDEBUG removes the assert's whole expression,
      // and the preset would then not be applied at all. The attribute keeps such a build free of
      // an unused-variable warning.
      [[maybe_unused]] const bool taken = r.apply(use);
      assert(taken && "a preset's value is one its option takes");
    }
  }
  // The options were reset before this call, so the preset has to be recorded again; lineWidthOf
  // reads it.
  o.preset = &preset;
}

// The options on the line into `o`; false with `error` set at the first fault.
bool parseArguments(Program program, const std::vector<std::string>& arguments, RenderOptions& o, std::string& error);

// Reads the line once and, if that names a preset, a second time over the preset's values. With
// the uv preset and --subdivide 2, the preset's 4 is set first and the second reading puts 2 over
// it, wherever the two stand on the line. The checks that involve several options come only after
// the last reading.
ParsedOptions parseOptionsOf(Program program, const std::vector<std::string>& arguments) {
  ParsedOptions parsed;
  auto fail = [&parsed](const std::string& message) {
    parsed.error = message;
    return parsed;
  };
  if (!parseArguments(program, arguments, parsed.options, parsed.error)) return parsed;
  // A preset goes under everything given outright: the line is read again over its values.
  if (const Preset* preset = parsed.options.preset) {
    // The preset pointer was copied out in the condition above, so it survives this reset.
    // Starting afresh keeps values of the first reading from mixing with the preset's.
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
  // With --help or --version nothing is rendered, so these checks are skipped and a bare --help
  // succeeds. The cell size is resolved before the line width is checked, because the latter
  // measures against it.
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
  // The pointers are taken only once storage is complete. A string that moved afterwards could
  // leave its pointer dangling, as short strings usually keep their characters inside the object.
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(storage.size());

  // '-': elements that are not options come back in order (code 1), so the first fault on the
  // line is the one reported, and argv is never permuted. ':': a missing value is code ':'.
  std::string shortOptions = "-:";
  std::vector<option> longOptions;
  for (int row = 0; row < optionCount(); ++row) {
    const OptionRow& r = optionRows()[row];
    // With a null flag pointer getopt_long returns the last field, so long and short forms of a
    // row arrive as the same code. In the short list a colon after the letter marks a value: "o:"
    // takes one, "q" does not.
    longOptions.push_back({r.longName, r.valueName ? required_argument : no_argument, nullptr, optionCode(row)});
    if (r.shortName != 0) shortOptions += std::string(1, r.shortName) + (r.valueName ? ":" : "");
  }
  // getopt_long finds the end of the table by this all-zero entry.
  longOptions.push_back({nullptr, 0, nullptr, 0});

  // Taken before optind is first read below, and held until the function returns by whichever
  // path.
  const GetoptSession session;
  while (true) {
    // The element being read: getopt advances optind past it only when it has used it up.
    const int at = std::max(optind, 1);
    // Copied before the call, which may move optind on; the messages need the element as the user
    // typed it. Past the end it is empty.
    const std::string element = at < argc ? storage[at] : std::string();
    // getopt_long sets this only when it matches a long option, so -1 afterwards points to a short
    // one.
    int longIndex = -1;
    const int code = getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), &longIndex);
    if (code == -1) break;
    if (code == 1) return fail("unexpected argument " + quoted(optarg) + " (see --help)");
    if (code == '?') {
      // optopt is 0 for an unknown or ambiguous long option, the character for an unknown short
      // one, and the row's code for a known long option given a value it does not take.
      const int row = optopt != 0 ? rowOfCode(optopt) : -1;
      // A known option can only be refused for a value that it does not take ("--help=x").
      if (row >= 0) return fail("option --" + std::string(optionRows()[row].longName) + " takes no value");
      return fail(unknownOption(element, optopt));
    }
    const bool missing = code == ':';
    const int row = rowOfCode(missing ? optopt : code);
    if (row < 0) return fail(unknownOption(element, 0));  // not reached: every code is a row's
    const OptionRow& r = optionRows()[row];
    // When a value is missing, longIndex may still be -1 even for a long option, so the element's
    // own "--" decides. A trailing "--width" is then named in its long form and a trailing "-o" in
    // its short one.
    const bool givenLong = longIndex >= 0 || (missing && element.rfind("--", 0) == 0);
    const std::string name = givenLong ? std::string("--") + r.longName : std::string("-") + r.shortName;
    if (missing) return fail("option " + name + " needs " + r.needs);
    // optarg is null for an option without a value, and a std::string cannot be built from null.
    const std::string value = r.valueName && optarg ? optarg : "";
    if (program == Program::Desktop && rendererOnly(r))
      return fail("option --" + std::string(r.longName) + " is for parquetta-render only (see --help)");
    // `use` refers to this turn's name and value, so an action must copy whatever it keeps. Its
    // error is the caller's string, which is why a refusal below returns without setting a
    // message.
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
  // The loop also handles the terminating null before it stops, so the last word is stored like
  // the others.
  for (const char* c = help;; ++c) {
    if (*c == '\0' || *c == ' ' || *c == '\n') {
      // Joins exactly one word: "default" and "512" become "default 512", which no longer equals
      // "default", so the next word stands alone. Empty words from repeated spaces are dropped.
      if (!word.empty() && !words.empty() && words.back() == "default") words.back() += ' ' + word;
      else if (!word.empty()) words.push_back(word);
      word.clear();
      if (*c == '\0') break;
    } else {
      word += *c;
    }
  }
  // At column 28 this leaves 79 - 28 = 51 columns. The column must be below kHelpWidth, or the
  // unsigned subtraction wraps round.
  const std::size_t room = kHelpWidth - column;
  std::string text;
  std::size_t used = 0;
  for (std::string& w : words) {
    while (w.size() > room && w.find(',') < room) {
      // The loop's condition guarantees a comma within the first `room` characters, so the cut is
      // at least 1 and each turn shortens the word. If a 70-character word has its last such comma
      // at index 47, 48 characters go on this line, comma included, and 22 remain.
      const std::size_t cut = w.rfind(',', room - 1) + 1;
      if (used > 0) text += "\n" + std::string(column, ' ');
      text += w.substr(0, cut);
      // Marks the line as full, so the next piece or the remainder starts a new one.
      used = room;
      w.erase(0, cut);
    }
    // The 1 is the space before the word: with 51 columns and 40 used, a word of 10 still fits and
    // one of 11 moves down. A word that is too long and has no comma gets a line to itself and
    // runs over.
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
  for (const OptionRow& r : optionRows()) names.push_back({r.longName, r.valueName != nullptr});
  return names;
}

std::vector<OptionDescription> renderOptionDescriptions() {
  std::vector<OptionDescription> descriptions;
  for (const OptionRow& r : optionRows()) {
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
        // A Choice row without a choices function must have a valueName, since it is read here
        // without a null check.
        const std::string words = r.valueName;
        for (std::size_t start = 0; start <= words.size();) {
          // The min turns "not found" into the end of the string. For "bmp|png|tiff|exr" the bars
          // are at 3, 7 and 12, the last word ends at 16, and start becomes 17, which ends the
          // loop.
          const std::size_t bar = std::min(words.find('|', start), words.size());
          d.choices.push_back(words.substr(start, bar - start));
          start = bar + 1;
        }
      }
    }
    // Line breaks in the help matter only to the source table, so front ends get one running line
    // that they can wrap themselves.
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
  for (const OptionRow& r : optionRows()) {
    std::string names = r.shortName != 0 ? std::string("  -") + r.shortName + ", " : std::string("      ");
    names += std::string("--") + r.longName;
    if (r.valueName) names += std::string("=") + r.valueName;
    // Both prefixes are six columns wide, so long names line up. "--width=N" reaches column 15 and
    // gets 13 spaces; names over 26 columns leave no gap of two and send the help to the next
    // line, which also keeps the subtraction from going below zero.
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
