// SPDX-License-Identifier: MIT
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
#include "settings/option_record.h"
#include "settings/presets.h"

namespace settings {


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
