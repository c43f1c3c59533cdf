#pragma once
// The command-line renderer's options: the one table that getopt and --help are built from, and
// the record it fills. The run that turns them into files is in settings/render_run.h.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "imaging/band.h"
#include "output/image_file.h"
#include "pattern/cell_content.h"
#include "pattern/cell_size.h"
#include "pattern/palette.h"

namespace settings {

// A preset: a named set of option values for one use, applied under the options given with it
// (an option given outright wins; a grid option given outright replaces the preset's grid).
struct PresetSetting {
  const char* option;  // long name without "--"
  const char* value;   // null for a flag
};

struct Preset {
  const char* name;
  const char* help;  // one sentence for --help and the dialog
  std::span<const PresetSetting> settings;
};

// Every preset, in the order of --help; the one table the renderer, the desktop program and the
// Python module read.
std::span<const Preset> presets() noexcept;
const Preset* findPreset(std::string_view name) noexcept;

struct RenderOptions {
  int width = app::kDefaultBitmapSize;
  int height = app::kDefaultBitmapSize;
  std::string text = "12345678";  // Windows-1252 bytes, at most 255
  int repeat = 1;
  bool repeatGiven = false;
  // --cells C[xR] or --cell-size W[xH]: the grid apart from the text (0: not given; a row count
  // or cell height 0 means as the columns or the width say). Worked out into cellSize.
  int cellColumns = 0;
  int cellRows = 0;
  int givenCellWidth = 0;
  int givenCellHeight = 0;
  pattern::CellSize cellSize;  // 0 x 0: from the text and --repeat
  int shift = 1;
  // --line-width: pixels, pattern::kAutoLineWidth, or pattern::kDefaultLineWidth (1, or auto
  // when --cells, --cell-size or a preset sets the grid). In pixels: lineWidthOf.
  int lineWidth = pattern::kDefaultLineWidth;
  const Preset* preset = nullptr;  // --preset, applied under the options given
  bool gridFromPreset = false;     // the grid options hold the preset's values
  std::string fontFace = "Times New Roman";
  platform::COLORREF fontColor = 0;
  platform::COLORREF lineColor = 0;
  platform::COLORREF swatches[8] = {app::kDefaultSwatchColors[0], app::kDefaultSwatchColors[1],
                                    app::kDefaultSwatchColors[2], app::kDefaultSwatchColors[3],
                                    app::kDefaultSwatchColors[4], app::kDefaultSwatchColors[5],
                                    app::kDefaultSwatchColors[6], app::kDefaultSwatchColors[7]};
  bool drawText = true;
  bool drawLines = true;
  bool sync = false;  // new files synced to the disk too (replacements always are)
  bool progress = false;  // --progress: the progress line on stderr whatever stderr is
  bool quiet = false;     // -q: no progress line and no notes, only failures
  // --font-color auto, or the default with --labels coordinates or a --palette other than
  // "default": each label black or white, whichever contrasts more with its swatch. fontColor is
  // then unused.
  bool fontColorAuto = false;
  // --palette: where the swatches and the font colour come from when --swatches or --font-color
  // does not give them outright, whatever the order of the options; see resolvePalette.
  const pattern::PalettePreset* palette = nullptr;  // null acts as "default"
  bool swatchesGiven = false;
  bool fontColorGiven = false;             // a colour or auto
  pattern::CellLabels labels = pattern::CellLabels::Text;
  pattern::LabelOrigin origin = pattern::LabelOrigin::TopLeft;
  pattern::CellMarks marks = pattern::CellMarks::None;
  int subdivide = 1;
  std::string cellMap;  // --cell-map FILE.json; empty: none
  // --tiles U[xV]: a UDIM tile set of U x V images (0: one image), each named by its number.
  int tilesAcross = 0;
  int tilesDown = 0;
  int dpi = 96;  // the glyph size, as a screen resolution; nothing in the file
  // --ppi: the resolution written into the image file (PNG, TIFF, .bmp); 0 as each format does
  // without it.
  int ppi = 0;
  // --color-tag: whether the image says its values are sRGB. By default TIFF and OpenEXR do and
  // PNG and .bmp do not.
  output::ColorTag colorTag = output::ColorTag::FormatDefault;
  // --depth: bits per sample of a PNG or TIFF image, the same area averages rounded to 8 or 16
  // bits.
  imaging::SampleDepth depth = imaging::SampleDepth::Eight;
  std::string output;  // "-" for standard output
  std::string thumbnail;
  // --format: the image's format, whatever its name says.
  std::optional<output::ImageFormat> format;
  // What the files are written as: from --format, else from each name's extension; worked out
  // by parseRenderOptions.
  output::ImageFormat outputFormat = output::ImageFormat::Bmp;
  output::ImageFormat thumbnailFormat = output::ImageFormat::Bmp;
  bool help = false;
  bool version = false;
};

struct ParsedOptions {
  RenderOptions options;
  std::string error;  // one line naming the option; empty when the arguments are good
};

// Takes the swatches and the font colour from the palette where they were not given outright;
// coordinate labels take the contrasting colours unless a font colour was given.
void resolvePalette(RenderOptions& options);

// Parses the arguments after the program name with the GNU conventions: "-o FILE" and "-oFILE",
// "--name value" and "--name=value", any unambiguous beginning of a long name, "--" ending the
// options. The first fault on the line is reported. Safe to call any number of times; calls from
// several threads take turns.
// A file name whose extension is neither .bmp nor .png (in any case) is an error unless --format
// gives the image's format; a name without an extension is a .bmp, as is "-o -" (standard
// output); the thumbnail follows its own extension and cannot go to standard output.
// Works out cellSize from --cells or --cell-size and the image size; a message when they cannot
// go together or the columns or rows cannot be made of equal cells; empty when good.
std::string resolveCellSize(RenderOptions& options);

ParsedOptions parseRenderOptions(const std::vector<std::string>& arguments);

// The file of UDIM tile `number` in a set named `name`: the number in place of every "<UDIM>" in
// the name, or without one, before the extension of the file's name ("check.png" ->
// "check.1001.png"), or after a name that has none.
std::string tileFileName(const std::string& name, int number);

// The width in pixels of the grid lines, circles and marks of these options at their image size
// (see RenderOptions::lineWidth); auto is kept to half the cell's shorter side.
int lineWidthOf(const RenderOptions& options);

// The desktop program's start options: the same rows and conventions, with no -o; the rows that
// name the renderer's own files and output (-o, --thumbnail, --cell-map, --format, --dpi, --ppi,
// --color-tag) are refused, each with one line.
ParsedOptions parseStartOptions(const std::vector<std::string>& arguments);

// The long option names, in the order of --help, each with whether it takes a value: for front
// ends that map their own keywords onto the command line.
struct OptionName {
  const char* longName;
  bool takesValue;
};
std::vector<OptionName> renderOptionNames();

// What a front end needs to offer an option and check its value, from the same table: for the
// Python module's keywords and signatures, and the panels built from them.
enum class OptionKind {
  Unset,   // a row that does not say (a test refuses it)
  Int,     // a whole number from minimum to maximum
  Text,    // any text, file names included
  Flag,    // no value
  Choice,  // one of the words in choices
  Color,   // #RRGGBB
  Colors,  // eight #RRGGBB separated by commas
};
struct OptionDescription {
  std::string longName;
  char shortName = 0;
  OptionKind kind = OptionKind::Unset;
  std::optional<std::string> defaultValue;  // as it would be typed; none when other settings decide
  std::vector<std::string> choices;
  std::optional<int> minimum;
  std::optional<int> maximum;
  std::string help;  // the --help text as one paragraph
  std::string valueName;      // the value as --help names it ("N", "FILE.bmp"); empty for a flag
  bool rendererOnly = false;  // a file or output option that the desktop program refuses
};
std::vector<OptionDescription> renderOptionDescriptions();

// The text of --help: every option with its range and default, the exit statuses, examples.
std::string renderUsage();

}  // namespace settings
