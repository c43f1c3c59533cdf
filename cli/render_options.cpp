#include "cli/render_options.h"


#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <optional>

#include "app/document.h"
#include "app/module_directory.h"
#include "imaging/thread_team.h"
#include "output/bmp_band_writer.h"
#include "output/safe_file.h"
#include "pattern/band_renderer.h"
#include "pattern/renderer.h"
#include "pattern/thumbnail.h"
#include "platform/codepage.h"
#include "platform/screen.h"

const char kRenderUsage[] =
    "usage: parquetta-render [options] -o FILE.bmp\n"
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
    "  --thumbnail FILE.bmp         also write the thumbnail that the dialog would show\n"
    "  --help  --version\n";

namespace {

constexpr int kMaxDpi = 2400;
// Bands of about this size stay in a core's cache from being composed to being written.
constexpr std::size_t kStreamBandBytes = std::size_t{1} << 20;

std::optional<int> parseInt(const std::string& text, int minimum, int maximum) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || value < minimum || value > maximum)
    return std::nullopt;
  return value;
}

std::optional<COLORREF> parseColor(const std::string& text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data() + 1, end, value, 16);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return rgb(static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
             static_cast<std::uint8_t>(value));
}

bool parseSwatches(const std::string& text, COLORREF (&swatches)[8]) {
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

}  // namespace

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
      const std::size_t equals = name.find('=');
      if (equals != std::string::npos) {
        inlineValue = name.substr(equals + 1);
        name.resize(equals);
      }
    }
    auto flag = [&](bool& target) {
      if (inlineValue) return false;
      target = true;
      return true;
    };
    std::string value;
    auto takeValue = [&]() {
      if (inlineValue) {
        value = *inlineValue;
        return true;
      }
      if (i + 1 >= arguments.size()) return false;
      value = arguments[++i];
      return true;
    };

    if (name == "--help" || name == "-h") {
      if (!flag(o.help)) return fail("option " + name + " takes no value");
    } else if (name == "--version") {
      if (!flag(o.version)) return fail("option --version takes no value");
    } else if (name == "--no-text" || name == "--no-lines") {
      bool set = false;
      if (!flag(set)) return fail("option " + name + " takes no value");
      (name == "--no-text" ? o.drawText : o.drawLines) = false;
    } else if (name == "--width" || name == "--height" || name == "--repeat" || name == "--shift" ||
               name == "--dpi") {
      if (!takeValue()) return fail("option " + name + " needs a number");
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
    } else if (name == "--thumbnail" || name == "-o" || name == "--output") {
      if (!takeValue() || value.empty()) return fail("option " + name + " needs a file name");
      (name == "--thumbnail" ? o.thumbnail : o.output) = value;
    } else {
      if (arguments[i].empty() || arguments[i][0] != '-')
        return fail("unexpected argument '" + arguments[i] + "' (see --help)");
      return fail("unknown option '" + arguments[i] + "' (see --help)");
    }
  }
  if (!o.help && !o.version && o.output.empty()) return fail("option -o FILE.bmp is missing");
  return parsed;
}

int runRender(const RenderOptions& options, std::FILE* err) {
  platform::setScreenDpiY(options.dpi);
  const int textLength = options.text.empty() ? 1 : static_cast<int>(options.text.size());
  PatternSpec spec;
  spec.fontFace = options.fontFace.c_str();
  spec.fontColor = options.fontColor;
  spec.drawText = options.drawText ? 1 : 0;
  spec.lineColor = options.lineColor;
  spec.drawLines = options.drawLines ? 1 : 0;
  spec.swatchColors = options.swatches;
  spec.repeat = options.repeat;
  spec.shift = options.shift;
  spec.textLength = textLength;
  spec.text = options.text.c_str();
  spec.width = options.width;
  spec.height = options.height;

  switch (checkPattern(spec)) {
    case PatternCheck::drawable:
      break;
    case PatternCheck::singleCell:
      std::fprintf(err,
                   "parquetta-render: the pattern would be a single cell (one character, repeat 1); "
                   "nothing written\n");
      return 1;
    case PatternCheck::noCells:
    case PatternCheck::badParameters: {
      // Repeat may be as large as INT_MAX, so the cell count is worked out wider than int.
      const long long cells = static_cast<long long>(options.repeat) * textLength;
      std::fprintf(err,
                   "parquetta-render: a %d x %d image is too small for %lld x %lld cells; nothing written\n",
                   options.width, options.height, cells, cells);
      return 1;
    }
  }
  if (!bmpFits(options.width, options.height)) {
    std::fprintf(err, "parquetta-render: cannot make an image of %d x %d pixels; nothing written\n",
                 options.width, options.height);
    return 1;
  }

  // The image is never held whole: bands go to the file at their offsets and into the
  // thumbnail's reduction as they are made, on every core; memory stays a few bands deep.
  const int threads = threadCount(0);
  ThumbnailBuilder thumbnailBuilder;
  const bool wantThumbnail = !options.thumbnail.empty();
  if (wantThumbnail && !thumbnailBuilder.begin(options.width, options.height, threads)) {
    const BitmapSize size = thumbnailSize(options.width, options.height);
    if (size.width < 1 || size.height < 1)
      std::fprintf(err, "parquetta-render: a %d x %d image has no thumbnail (a side would be 0 pixels); nothing written\n",
                   options.width, options.height);
    else
      std::fprintf(err, "parquetta-render: out of memory for the thumbnail; nothing written\n");
    return 1;
  }

  SafeFile image(options.output);
  std::optional<SafeFile> thumbnail;
  if (wantThumbnail) thumbnail.emplace(options.thumbnail);
  const auto cannotWrite = [&](const SafeFile& file) {
    std::fprintf(err, "parquetta-render: cannot write '%s': %s\n", file.path().c_str(),
                 std::strerror(file.error() != 0 ? file.error() : EIO));
    return 1;
  };
  if (!image.ok()) return cannotWrite(image);
  if (thumbnail && !thumbnail->ok()) return cannotWrite(*thumbnail);

  BmpBandWriter imageWriter(image);
  if (!imageWriter.begin(options.width, options.height)) {
    if (!image.ok()) return cannotWrite(image);
    std::fprintf(err, "parquetta-render: out of memory for '%s'; nothing written\n", options.output.c_str());
    return 1;
  }
  bool imageFailed = false;
  bool thumbnailFailed = false;
  auto take = [&](const Band& band) {
    // The band is written while the other threads reduce it.
    auto write = [&] { imageFailed = !imageWriter.take(band); };
    if (wantThumbnail) {
      thumbnailFailed = !thumbnailBuilder.take(band, write);
    } else {
      write();
    }
    return !imageFailed && !thumbnailFailed;
  };
  const int bandRows = bandRowsFor(options.width, options.height, kStreamBandBytes);
  if (renderPatternBands(spec, bandRows, threads, take) != 1) {
    if (imageFailed) return cannotWrite(image);
    if (!thumbnailFailed) {
      std::fprintf(err, "parquetta-render: the pattern could not be drawn (no usable font or out of memory); nothing written\n");
      return 1;
    }
  }
  if (!imageWriter.finish()) return cannotWrite(image);

  if (thumbnail) {
    const BitmapHandle small = thumbnailFailed ? nullptr : thumbnailBuilder.finish();
    if (!small) {
      std::fprintf(err, "parquetta-render: out of memory for the thumbnail; nothing written\n");
      return 1;
    }
    BmpBandWriter thumbnailWriter(*thumbnail);
    if (!thumbnailWriter.begin(small->width(), small->height()) || !thumbnailWriter.take(bandOf(*small)) ||
        !thumbnailWriter.finish())
      return cannotWrite(*thumbnail);
  }
  // Nothing is put in place before every file was written in full.
  if (!image.commit()) return cannotWrite(image);
  if (thumbnail && !thumbnail->commit()) return cannotWrite(*thumbnail);
  return 0;
}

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
