// SPDX-License-Identifier: MIT
#pragma once
// The record that the renderer's options fill (render_options.h parses them into it), and the
// kinds of value an option takes.
#include <optional>
#include <string>

#include "app/app_state.h"
#include "imaging/band.h"
#include "output/image_file.h"
#include "pattern/cell_content.h"
#include "pattern/cell_size.h"
#include "pattern/palette.h"
#include "settings/presets.h"

namespace settings {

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

enum class OptionKind {
  Unset,   // a row that does not say (a test refuses it)
  Int,     // a whole number from minimum to maximum
  Text,    // any text, file names included
  Flag,    // no value
  Choice,  // one of the words in choices
  Color,   // #RRGGBB
  Colors,  // eight #RRGGBB separated by commas
};

}  // namespace settings
