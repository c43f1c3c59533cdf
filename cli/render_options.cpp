/*
 * Carries a command line through to written image files. renderMain parses the arguments into
 * RenderOptions, answers help and version itself and otherwise calls runRender, which copies the
 * options into an AppState, has it drawn and writes the results. The drawing code is reached
 * through the global g_state, which points at that AppState just for the length of the run, so
 * runs must not overlap. Bad arguments are caught while parsing; sizes that cannot be drawn are
 * caught before any file is written.
 */
#include "cli/render_options.h"


#include <charconv>
#include <climits>
#include <cstring>
#include <optional>

#include "app/document.h"
#include "app/module_directory.h"
#include "cli/replacing_writer.h"
#include "pattern/renderer.h"
#include "platform/codepage.h"
#include "platform/screen.h"

// Kept by hand beside parseRenderOptions: a changed option, default or limit has to be changed
// here too.
const char kRenderUsage[] =
    "usage: parquetta-render [options] -o FILE.bmp|FILE.png|-\n"
    "  --width N  --height N        image size, default 512 x 512\n"
    "  --text TEXT                  cell characters, default \"12345678\"; empty allowed; at most 255\n"
    "  --repeat N                   at least 1, default 1\n"
    "  --shift N                    at least 0, default 1\n"
    "  --font FACE                  glyph face, default \"Times New Roman\"\n"
    "  --font-color #RRGGBB         default #000000\n"
    "  --line-color #RRGGBB         default #000000\n"
    "  --swatches C1,C2,...,C8      the eight swatch colours as #RRGGBB\n"
    "  --no-text  --no-lines        turn off the glyphs or the grid lines\n"
    "  --dpi N                      vertical resolution for the glyph size, default 96\n"
    "  --thumbnail FILE.bmp|.png    also write the thumbnail that the dialog would show\n"
    "  --format bmp|png             the image's format, over the extension of -o; -o - writes\n"
    "                               the image to standard output, as .bmp unless --format png\n"
    "  --help  --version\n";

namespace {

constexpr int kMaxDpi = 2400;

// The whole text must be the number. from_chars takes no leading space or plus sign, stops early
// on "12px" so that ptr falls short of end, and reports an error for 2147483648, which overflows
// int. "-1" does parse and is then turned away by the minimum.
std::optional<int> parseInt(const std::string& text, int minimum, int maximum) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || value < minimum || value > maximum)
    return std::nullopt;
  return value;
}

std::optional<COLORREF> parseColor(const std::string& text) {
  // With the length fixed at seven, the parse below must use up exactly six hexadecimal digits;
  // "#12 456" stops early and fails.
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data() + 1, end, value, 16);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  // The casts keep the low eight bits of each shift: #FF8000 gives 255, 128 and 0.
  return rgb(static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
             static_cast<std::uint8_t>(value));
}

// Entries before a bad one are already overwritten when this returns false, so the options of a
// failed parse are not to be used.
bool parseSwatches(const std::string& text, COLORREF (&swatches)[8]) {
  std::size_t start = 0;
  for (int i = 0; i < 8; ++i) {
    const std::size_t comma = text.find(',', start);
    const bool last = i == 7;
    // The first seven colours must be followed by a comma and the eighth must not. Seven colours
    // fail at i = 6, where no comma is left, and nine fail at i = 7, where one still is.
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
  // Standard output has no name to take a format from, so it is BMP unless --format says
  // otherwise.
  if (o.output == "-") {
    o.outputFormat = o.format.value_or(ImageFormat::Bmp);
  } else {
    // --format wins over the extension, even one that is not an image's. Without it an unknown
    // extension is an error, while a name with no extension leaves outputFormat as it was.
    const NamedFormat named = formatOfName(o.output);
    if (o.format) {
      o.outputFormat = *o.format;
    } else if (named.format) {
      o.outputFormat = *named.format;
    } else if (!named.extension.empty()) {
      return "cannot write '" + o.output + "': the extension '" + named.extension +
             "' is neither .bmp nor .png (or give --format bmp|png)";
    }
  }
  if (o.thumbnail == "-") return "option --thumbnail: the thumbnail cannot go to standard output";
  if (!o.thumbnail.empty()) {
    // --format has no say here: the thumbnail's format comes from its own name.
    const NamedFormat named = formatOfName(o.thumbnail);
    if (named.format) {
      o.thumbnailFormat = *named.format;
    } else if (!named.extension.empty()) {
      return "cannot write the thumbnail '" + o.thumbnail + "': the extension '" + named.extension +
             "' is neither .bmp nor .png";
    }
  }
  return "";
}

// Restores g_state when the run ends, whichever way.
struct StateScope {
  // Scopes cannot nest: the destructor sets g_state to null, not back to an earlier pointer.
  explicit StateScope(AppState* state) { g_state = state; }
  ~StateScope() { g_state = nullptr; }
  StateScope(const StateScope&) = delete;
  StateScope& operator=(const StateScope&) = delete;
};

}  // namespace

// Goes through the arguments once, from left to right, and stops at the first error. A repeated
// option overwrites the earlier value. When error is set, the options are only partly filled.
ParsedOptions parseRenderOptions(const std::vector<std::string>& arguments) {
  ParsedOptions parsed;
  RenderOptions& o = parsed.options;
  auto fail = [&parsed](const std::string& message) {
    parsed.error = message;
    return parsed;
  };

  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string name = arguments[i];
    std::optional<std::string> inlineValue;
    if (name.rfind("--", 0) == 0) {
      // Splits at the first equals sign, so --text=a=b gives "a=b". Short options are not split:
      // -o=x matches no name and is reported as unknown.
      const std::size_t equals = name.find('=');
      if (equals != std::string::npos) {
        inlineValue = name.substr(equals + 1);
        name.resize(equals);
      }
    }
    // For options without a value; --help=x fails here.
    auto flag = [&](bool& target) {
      if (inlineValue) return false;
      target = true;
      return true;
    };
    std::string value;
    // Prefers the value after the equals sign, otherwise uses up the next argument by advancing
    // the loop's own i. That argument is taken even if it starts with a dash, which is what lets
    // "-o -" work.
    auto takeValue = [&]() {
      if (inlineValue) {
        value = *inlineValue;
        return true;
      }
      if (i + 1 >= arguments.size()) return false;
      value = arguments[++i];
      return true;
    };

    // Help does not end the parse, so a later bad argument still makes the whole command line an
    // error.
    if (name == "--help" || name == "-h") {
      if (!flag(o.help)) return fail("option " + name + " takes no value");
    } else if (name == "--version") {
      if (!flag(o.version)) return fail("option --version takes no value");
    } else if (name == "--no-text" || name == "--no-lines") {
      // flag() can only set a bool to true, while these options clear one, so it is given a
      // throwaway and used just to refuse a value.
      bool set = false;
      if (!flag(set)) return fail("option " + name + " takes no value");
      (name == "--no-text" ? o.drawText : o.drawLines) = false;
    } else if (name == "--width" || name == "--height" || name == "--repeat" || name == "--shift" ||
               name == "--dpi") {
      if (!takeValue()) return fail("option " + name + " needs a number");
      // Shift alone may be 0, and only the resolution has a ceiling below INT_MAX.
      const int minimum = name == "--shift" ? 0 : 1;
      const int maximum = name == "--dpi" ? kMaxDpi : INT_MAX;
      const auto number = parseInt(value, minimum, maximum);
      if (!number)
        return fail("option " + name + ": '" + value + "' is not a whole number from " +
                    std::to_string(minimum) + " to " + std::to_string(maximum));
      int& target = name == "--width"    ? o.width
                    : name == "--height" ? o.height
                    : name == "--repeat" ? o.repeat
                    : name == "--shift"  ? o.shift
                                         : o.dpi;
      target = *number;
    } else if (name == "--text") {
      if (!takeValue()) return fail("option --text needs a value");
      const auto bytes = platform::utf8ToWindows1252(value);
      if (!bytes)
        return fail("option --text: the text holds a character that Windows-1252 cannot store");
      // Counted after the conversion, where each character is one byte: an é takes two bytes in
      // UTF-8 but counts once.
      if (bytes->size() > 255) return fail("option --text: more than 255 characters");
      o.text = *bytes;
    } else if (name == "--font") {
      if (!takeValue()) return fail("option --font needs a face name");
      const auto bytes = platform::utf8ToWindows1252(value);
      if (!bytes) return fail("option --font: the name holds a character that Windows-1252 cannot store");
      if (bytes->empty() || bytes->size() > 31) return fail("option --font: the name must have 1 to 31 characters");
      o.fontFace = *bytes;
    } else if (name == "--font-color" || name == "--line-color") {
      if (!takeValue()) return fail("option " + name + " needs a colour #RRGGBB");
      const auto color = parseColor(value);
      if (!color) return fail("option " + name + ": '" + value + "' is not a colour #RRGGBB");
      (name == "--font-color" ? o.fontColor : o.lineColor) = *color;
    } else if (name == "--swatches") {
      if (!takeValue()) return fail("option --swatches needs eight colours");
      if (!parseSwatches(value, o.swatches))
        return fail("option --swatches: '" + value + "' is not eight colours #RRGGBB separated by commas");
    } else if (name == "--format") {
      if (!takeValue()) return fail("option --format needs bmp or png");
      o.format = formatFromWord(value);
      if (!o.format) return fail("option --format: '" + value + "' is neither bmp nor png");
    } else if (name == "--thumbnail" || name == "-o" || name == "--output") {
      // An empty name is refused because an empty string stands for "not given" later, both for
      // the output and for the thumbnail.
      if (!takeValue() || value.empty()) return fail("option " + name + " needs a file name");
      (name == "--thumbnail" ? o.thumbnail : o.output) = value;
    } else {
      if (arguments[i].empty() || arguments[i][0] != '-')
        return fail("unexpected argument '" + arguments[i] + "' (see --help)");
      return fail("unknown option '" + arguments[i] + "' (see --help)");
    }
  }
  // Done after the loop because --format may come after -o. Help and version need no output file.
  if (!o.help && !o.version && o.output.empty()) return fail("option -o FILE.bmp is missing");
  if (!o.help && !o.version) {
    const std::string formatError = resolveFormats(o);
    if (!formatError.empty()) return fail(formatError);
  }
  return parsed;
}

// Returns 0 when everything asked for is written and 1 otherwise, with one line on err. The state
// must be filled and installed before applyBitmapSize, which takes no arguments and leaves its
// results in it.
int runRender(const RenderOptions& options, std::FILE* err) {
  findModuleDirectory();
  platform::setScreenDpiY(options.dpi);
  AppState state;
  StateScope scope(&state);

  state.bitmapWidth = options.width;
  state.bitmapHeight = options.height;
  copyField(state.text, sizeof state.text, options.text.c_str());
  // Empty text still counts as one cell, so this is never 0.
  state.textLength = options.text.empty() ? 1 : static_cast<std::int32_t>(options.text.size());
  state.repeat = options.repeat;
  state.shift = options.shift;
  copyField(state.fontFace, sizeof state.fontFace, options.fontFace.c_str());
  state.fontColor = options.fontColor;
  state.lineColor = options.lineColor;
  std::memcpy(state.swatchColors, options.swatches, sizeof state.swatchColors);
  state.drawText = options.drawText ? 1 : 0;
  state.drawLines = options.drawLines ? 1 : 0;

  // Tested ahead of isDrawableCellSize so that an image with too few pixels gets its own message;
  // what that test then refuses is reported as a single cell.
  const CellSize cell = patternCellSize(options.width, options.height, options.repeat, state.textLength);
  if (cell.width < 1 || cell.height < 1) {
    // Repeat may be as large as INT_MAX, so the cell count is worked out wider than int.
    const long long cells = static_cast<long long>(options.repeat) * state.textLength;
    std::fprintf(err,
                 "parquetta-render: a %d x %d image is too small for %lld x %lld cells; nothing written\n",
                 options.width, options.height, cells, cells);
    return 1;
  }
  if (!isDrawableCellSize(cell, options.width, options.height)) {
    std::fprintf(err,
                 "parquetta-render: the pattern would be a single cell (one character, repeat 1); "
                 "nothing written\n");
    return 1;
  }
  if (applyBitmapSize() != 1) {
    std::fprintf(err, "parquetta-render: cannot make an image of %d x %d pixels; nothing written\n",
                 options.width, options.height);
    return 1;
  }
  // A separate test, as the bitmap size can be accepted and the drawing still fail.
  if (state.patternRendered != 1) {
    std::fprintf(err, "parquetta-render: the pattern could not be drawn (no usable font or out of memory); nothing written\n");
    return 1;
  }

  // Checked before anything is written, so that a run that fails leaves no pattern file.
  if (!options.thumbnail.empty() && !state.thumbnail.bitmap) {
    std::fprintf(err, "parquetta-render: a %d x %d image has no thumbnail (a side would be 0 pixels); nothing written\n",
                 options.width, options.height);
    return 1;
  }
  int error = 0;
  // The pattern goes first. If the thumbnail then cannot be written, the run returns 1 but the
  // pattern stays written.
  if (!writeImageReplacing(options.output, options.outputFormat, *state.image.bitmap, error)) {
    std::fprintf(err, "parquetta-render: cannot write '%s': %s\n",
                 options.output == "-" ? "standard output" : options.output.c_str(), std::strerror(error));
    return 1;
  }
  if (!options.thumbnail.empty()) {
    if (!writeImageReplacing(options.thumbnail, options.thumbnailFormat, *state.thumbnail.bitmap, error)) {
      std::fprintf(err, "parquetta-render: cannot write '%s': %s\n", options.thumbnail.c_str(), std::strerror(error));
      return 1;
    }
  }
  return 0;
}

// Exit status 2 means a bad command line, 1 a failed render. Help wins when both help and version
// are given.
int renderMain(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const ParsedOptions parsed = parseRenderOptions(arguments);
  if (!parsed.error.empty()) {
    std::fprintf(err, "parquetta-render: %s\n", parsed.error.c_str());
    return 2;
  }
  if (parsed.options.help) {
    std::fputs(kRenderUsage, out);
    return 0;
  }
  if (parsed.options.version) {
    std::fputs("parquetta-render 1.0\n", out);
    return 0;
  }
  return runRender(parsed.options, err);
}
