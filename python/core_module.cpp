// SPDX-License-Identifier: MIT
// The compiled core of the `parquetta` package: the renderer's own option parser, band renderer
// and run, with arguments given as the renderer's command line. The package's Python layer maps
// keywords onto that command line, so names, defaults and refusals are the renderer's.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "settings/pattern_request.h"
#include "settings/render_options.h"
#include "settings/render_run.h"
#include "app/cell_map.h"
#include "output/safe_file.h"
#include "pattern/band_renderer.h"
#include "pattern/cell_grid.h"
#include "pattern/thumbnail.h"
#include "pattern/tile.h"
#include "platform/font.h"
#include "res/version.h"

namespace py = pybind11;

namespace {

// Bands of about this size stay in a core's cache from being composed to being copied out.
constexpr std::size_t kBandBytes = std::size_t{1} << 20;

// The parsed options, or ValueError with the renderer's message. The image goes nowhere
// ("--output=-"), which a tile set refuses; its files are named as a set's for the parse.
settings::RenderOptions parse(const std::vector<std::string>& arguments) {
  settings::ParsedOptions parsed = settings::parseRenderOptions(arguments);
  if (parsed.options.tilesAcross > 0) {
    std::vector<std::string> named = arguments;
    std::replace(named.begin(), named.end(), std::string("--output=-"), std::string("--output=tile.<UDIM>.bmp"));
    parsed = settings::parseRenderOptions(named);
  }
  if (!parsed.error.empty()) throw py::value_error(parsed.error);
  return std::move(parsed.options);
}

// render() and thumbnail() make one image.
void refuseTileSet(const settings::RenderOptions& options) {
  if (options.tilesAcross > 0)
    throw py::value_error("tiles: render() and thumbnail() make one image; save() writes a tile set and cell_map() maps it");
}

// Copies one band, blue-green-red bottom-up, into `rgb` (height x width x 3, top row first).
void copyBand(const imaging::Band& band, std::uint8_t* rgb) {
  const std::size_t rowBytes = 3 * static_cast<std::size_t>(band.width);
  const int firstRow = band.top;
  const int lastRow = band.isPiece() ? band.top + 1 : band.top + band.rows;
  const int left = band.isPiece() ? band.left : 0;
  const int columns = band.isPiece() ? band.columns : band.width;
  for (int y = firstRow; y < lastRow; ++y) {
    const std::uint8_t* from = band.isPiece() ? band.bits : band.row(y);
    std::uint8_t* to = rgb + static_cast<std::size_t>(y) * rowBytes + 3 * static_cast<std::size_t>(left);
    for (int x = 0; x < columns; ++x, from += 3, to += 3) {
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
    }
  }
}

py::array_t<std::uint8_t> rgbArray(int width, int height) {
  // More bytes than an array can index is memory that cannot be had, as numpy's own allocation
  // failing is.
  if (static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) >
      static_cast<unsigned long long>(PTRDIFF_MAX) / 3)
    throw std::bad_alloc();
  return py::array_t<std::uint8_t>({static_cast<py::ssize_t>(height), static_cast<py::ssize_t>(width), py::ssize_t{3}});
}

// A render that could not be drawn: with a face to be had, what failed was memory.
[[noreturn]] void notDrawn(const settings::RenderOptions& options) {
  if (settings::outOfMemoryNotFont(options)) throw std::bad_alloc();
  throw std::runtime_error(settings::notDrawnMessage());
}

// Raises ValueError with the renderer's message when it would refuse the command line's pattern.
void check(const std::vector<std::string>& arguments) {
  const settings::RenderOptions options = parse(arguments);
  settings::PatternRequest request;
  const std::string refusal = settings::makePatternRequest(options, request);
  if (!refusal.empty()) throw py::value_error(refusal);
}

// What runs between bands, with the GIL taken for it: Python's signal handlers (Ctrl-C raises
// KeyboardInterrupt there) and the caller's progress callback. An exception from either stops
// the render; it is raised once the render is over and the GIL is the caller's again.
class BetweenBands {
 public:
  explicit BetweenBands(py::object progress) : progress_(std::move(progress)) {}

  bool operator()(double fraction) {
    py::gil_scoped_acquire locked;
    if (PyErr_CheckSignals() != 0) {
      error_.emplace();
      return false;
    }
    if (!progress_.is_none() && fraction != last_) {
      last_ = fraction;
      try {
        progress_(fraction);
      } catch (py::error_already_set& raised) {
        error_.emplace(std::move(raised));
        return false;
      }
    }
    return true;
  }
  // With the GIL: raises what stopped the render, if anything did.
  void raiseIfStopped() {
    if (error_) throw std::move(*error_);
  }

 private:
  py::object progress_;
  double last_ = -1;  // the last fraction given to `progress`, each given once
  std::optional<py::error_already_set> error_;
};

py::array_t<std::uint8_t> render(const std::vector<std::string>& arguments, py::object progress) {
  const settings::RenderOptions options = parse(arguments);
  refuseTileSet(options);
  // Refused before the array is made: a pattern that cannot be drawn is a bad setting. An array
  // has no file format's limits: any size that memory holds is rendered (numpy raises
  // MemoryError for one it does not).
  settings::PatternRequest checked;
  const std::string refusal = settings::makePatternRequest(options, checked, settings::RenderInto::Memory);
  if (!refusal.empty()) throw py::value_error(refusal);
  py::array_t<std::uint8_t> image = rgbArray(options.width, options.height);
  std::uint8_t* rgb = image.mutable_data();
  BetweenBands between(std::move(progress));
  int drawn = 0;
  bool stopped = false;
  {
    py::gil_scoped_release unlocked;
    settings::PatternRequest request;
    settings::makePatternRequest(options, request, settings::RenderInto::Memory);
    const int bandRows = pattern::bandRowsFor(options.width, options.height, kBandBytes);
    const double rows = options.height;
    auto take = [&](const imaging::Band& band) {
      copyBand(band, rgb);
      const int done = band.isPiece() ? band.top + (band.left + band.columns >= band.width ? 1 : 0) : band.top + band.rows;
      stopped = !between(done / rows);
      return !stopped;
    };
    drawn = pattern::renderPatternBands(request.settings, bandRows, 0, take);
  }
  between.raiseIfStopped();
  if (drawn != 1) notDrawn(options);
  return image;
}

py::array_t<std::uint8_t> thumbnail(const std::vector<std::string>& arguments) {
  const settings::RenderOptions options = parse(arguments);
  refuseTileSet(options);
  std::string refusal;
  platform::BitmapHandle small;
  BetweenBands between(py::none{});
  bool noMemory = false;
  {
    py::gil_scoped_release unlocked;
    settings::PatternRequest request;
    refusal = settings::makePatternRequest(options, request, settings::RenderInto::Memory);
    pattern::ThumbnailBuilder builder;
    if (refusal.empty() && !builder.begin(small, {options.width, options.height})) {
      const imaging::BitmapSize size = pattern::thumbnailSize(options.width, options.height);
      if (size.width < 1 || size.height < 1)
        refusal = settings::noThumbnailMessage(options);
      else
        noMemory = true;  // raised once the GIL is taken back
    }
    if (refusal.empty() && !noMemory) {
      const int bandRows = pattern::bandRowsFor(options.width, options.height, kBandBytes);
      const double rows = options.height;
      auto take = [&](const imaging::Band& band) {
        if (!builder.take(band)) return false;
        const int done = band.isPiece() ? band.top + (band.left + band.columns >= band.width ? 1 : 0) : band.top + band.rows;
        return between(done / rows);
      };
      if (pattern::renderPatternBands(request.settings, bandRows, 0, take) != 1 || !builder.finish()) small = nullptr;
    }
  }
  between.raiseIfStopped();
  if (!refusal.empty()) throw py::value_error(refusal);
  if (noMemory) throw std::bad_alloc();
  if (!small) notDrawn(options);
  py::array_t<std::uint8_t> rgb = rgbArray(small->width(), small->height());
  copyBand(imaging::bandOf(*small), rgb.mutable_data());
  return rgb;
}

// The cell map's JSON, written by the renderer's own writer into memory.
std::string cellMapJson(const std::vector<std::string>& arguments) {
  const settings::RenderOptions options = parse(arguments);
  settings::PatternRequest request;
  const std::string refusal = settings::makePatternRequest(options, request, settings::RenderInto::Memory);
  if (!refusal.empty()) throw py::value_error(refusal);
  const int memory = memfd_create("parquetta-cell-map", MFD_CLOEXEC);
  if (memory < 0) throw std::system_error(errno, std::generic_category(), "cell map");
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{memory};
  bool written = false;
  {
    py::gil_scoped_release unlocked;
    output::SafeFile file("/proc/self/fd/" + std::to_string(memory));
    std::vector<platform::COLORREF> swatches;
    written = file.ok() && app::writeCellMap(file, settings::setCellMapOf(options, request, swatches)) && file.commit();
  }
  if (!written) throw std::runtime_error("the cell map could not be made");
  const off_t size = lseek(memory, 0, SEEK_END);
  if (size < 0) throw std::system_error(errno, std::generic_category(), "cell map");
  std::string json(static_cast<std::size_t>(size), '\0');
  if (pread(memory, json.data(), json.size(), 0) != size) throw std::runtime_error("the cell map could not be read");
  return json;
}

// Reads what was written to a memory stream, and frees it.
struct MessageStream {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* file = open_memstream(&text, &size);
  ~MessageStream() {
    if (file) std::fclose(file);
    std::free(text);
  }
  std::string take() {
    if (!file) return "";
    std::fclose(file);
    file = nullptr;
    std::string message(text, size);
    while (!message.empty() && message.back() == '\n') message.pop_back();
    const std::string prefix = "parquetta-render: ";
    if (message.rfind(prefix, 0) == 0) message.erase(0, prefix.size());
    return message;
  }
};

// The renderer's whole run, stopped between bands by a Python exception (Ctrl-C, or one from
// `progress`), which is then raised: (exit status, its messages without the program's name, the
// errno of the file that could not be written or 0, that file's name as given, the reason, and
// whether memory ran out). Texts that hold file names come as bytes.
py::tuple run(const std::vector<std::string>& arguments, py::object progress) {
  std::vector<std::string> storage{"parquetta-render"};
  storage.insert(storage.end(), arguments.begin(), arguments.end());
  std::vector<const char*> argv;
  for (const std::string& s : storage) argv.push_back(s.c_str());
  argv.push_back(nullptr);
  MessageStream out;
  MessageStream err;
  if (!out.file || !err.file) throw std::bad_alloc();
  BetweenBands between(std::move(progress));
  settings::RunHooks hooks;
  hooks.betweenBands = [&between](double fraction) { return between(fraction); };
  int status = 0;
  {
    py::gil_scoped_release unlocked;
    status = settings::renderMain(static_cast<int>(storage.size()), argv.data(), out.file, err.file, &hooks);
  }
  between.raiseIfStopped();
  if (status != 0) {
    // An interrupt while the files were being put in place put them back as they were.
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  } else if (PyErr_CheckSignals() != 0) {
    // The files are all in place: an interrupt that came while they were being put there asked
    // to stop a save that had already been made, so it returns as made.
    if (!PyErr_ExceptionMatches(PyExc_KeyboardInterrupt)) throw py::error_already_set();
    PyErr_Clear();
  }
  return py::make_tuple(status, py::bytes(err.take()), hooks.error, py::bytes(hooks.file), py::bytes(hooks.reason),
                        hooks.outOfMemory);
}

// Every preset as (name, ((option, value or None), ...)), from the renderer's one table.
std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::optional<std::string>>>>> presets() {
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::optional<std::string>>>>> all;
  for (const settings::Preset& preset : settings::presets()) {
    std::vector<std::pair<std::string, std::optional<std::string>>> settings;
    for (const settings::PresetSetting& s : preset.settings)
      settings.emplace_back(s.option, s.value != nullptr ? std::optional<std::string>(s.value) : std::nullopt);
    all.emplace_back(preset.name, std::move(settings));
  }
  return all;
}

std::vector<std::pair<std::string, bool>> optionNames() {
  std::vector<std::pair<std::string, bool>> names;
  for (const settings::OptionName& n : settings::renderOptionNames()) names.emplace_back(n.longName, n.takesValue);
  return names;
}

const char* kindName(settings::OptionKind kind) {
  switch (kind) {
    case settings::OptionKind::Int: return "int";
    case settings::OptionKind::Text: return "text";
    case settings::OptionKind::Flag: return "flag";
    case settings::OptionKind::Choice: return "choice";
    case settings::OptionKind::Color: return "color";
    case settings::OptionKind::Colors: return "colors";
    case settings::OptionKind::Unset: break;
  }
  return "text";
}

// The renderer's option table as the package describes it; the package turns the defaults into
// Python values.
py::list options() {
  py::list rows;
  for (const settings::OptionDescription& d : settings::renderOptionDescriptions()) {
    py::dict row;
    row["flag"] = "--" + d.longName;
    row["kind"] = kindName(d.kind);
    row["default"] = d.defaultValue ? py::object(py::str(*d.defaultValue)) : py::object(py::none());
    row["choices"] = d.choices.empty() ? py::object(py::none()) : py::object(py::tuple(py::cast(d.choices)));
    row["min"] = d.minimum ? py::object(py::int_(*d.minimum)) : py::object(py::none());
    row["max"] = d.maximum ? py::object(py::int_(*d.maximum)) : py::object(py::none());
    row["help"] = d.help;
    rows.append(row);
  }
  return rows;
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The compiled core of parquetta; use the functions of the parquetta package.";
  m.attr("__version__") = PARQUETTA_VERSION;
  m.def("option_names", &optionNames, "The renderer's long options as (name, takes a value), in the order of --help.");
  m.def("presets", &presets, "The renderer's presets as (name, ((option, value or None), ...)).");
  m.def("options", &options,
        "The renderer's options as dicts (flag, kind, default as typed, choices, min, max, help), in the order of --help.");
  m.def("render", &render, py::arg("arguments"), py::arg("progress") = py::none(),
        "The image of a renderer command line (with -o) as a (height, width, 3) uint8 RGB array; `progress` is "
        "called between bands with the fraction of rows done.");
  m.def("thumbnail", &thumbnail, py::arg("arguments"), "The thumbnail of a renderer command line as an RGB array.");
  m.def("cell_map_json", &cellMapJson, py::arg("arguments"), "The cell map of a renderer command line as JSON text.");
  m.def("check", &check, py::arg("arguments"), "Raises ValueError where the renderer would refuse the pattern.");
  m.def("run", &run, py::arg("arguments"), py::arg("progress") = py::none(),
        "The renderer's run: (exit status, message, errno, file, reason, out of memory).");
}
