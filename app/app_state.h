// SPDX-License-Identifier: MIT
#pragma once
// The one record that holds everything the program keeps while it runs: the save paths, the
// image and its thumbnail, the requested size, the pattern parameters and the font settings.
#include <cstdint>
#include <memory>

#include "imaging/pixel_image.h"
#include "pattern/cell_content.h"
#include "pattern/cell_grid.h"
#include "platform/color.h"
#include "platform/font.h"

namespace pattern {
struct PalettePreset;
}

namespace app {

inline constexpr int kDefaultBitmapSize = 512;
inline constexpr int kDefaultFontHeight = -64;
inline constexpr platform::COLORREF kDefaultSwatchColors[8] = {
    0x0000FF,  // red
    0x0080FF,  // orange
    0x00FFFF,  // yellow
    0x00FF00,  // green
    0xFFFF00,  // cyan
    0xFF0000,  // blue
    0x800080,  // purple
    0xFF00FF,  // magenta
};

struct AppState {
  char lastSavePath[256];   // full path of the last file written
  char saveDirectory[256];  // folder the save dialog opens in, with a trailing '/'
  imaging::PixelImage image;      // the full-size pattern; its bitmap is what is shown and saved
  imaging::PixelImage thumbnail;  // bitmap only
  // The thumbnail that the render of image's bitmap reduced from its bands as they were made,
  // until buildThumbnail takes it; whatever replaces or clears image's bitmap drops it.
  platform::BitmapHandle renderedThumbnail;
  std::int32_t bitmapWidth;
  std::int32_t bitmapHeight;
  std::int32_t hasImage;    // 0 until the first image is built, then 1 for good
  std::unique_ptr<platform::Font> textFont;  // made from the font settings; not used to draw
  platform::COLORREF fontColor;
  char fontStyle[256];
  char fontFace[32];
  std::int32_t fontHeight;
  std::int32_t drawText;    // 1 checked, 0 unchecked
  platform::COLORREF swatchColors[8];
  std::int32_t textLength;  // characters of `text` in the cycle; 1 for an empty text
  std::int32_t repeat;
  std::int32_t shift;
  char text[256];           // Windows-1252 bytes
  std::int32_t drawLines;   // 1 checked, 0 unchecked
  platform::COLORREF lineColor;
  // 1 when the image's bitmap holds the pattern of the last render, 0 when that render produced
  // nothing (the bitmap then shows what it showed before). Lets batch use tell a drawn pattern
  // from a kept one.
  std::int32_t patternRendered;

  // The settings of the Options dialog and of the program's start options, beyond the main
  // dialog's own. Their defaults give exactly the main dialog's pattern and save.
  pattern::CellLabels labels;   // what the cells show
  std::int32_t fontColorAuto;   // 1: each label black or white, whichever contrasts more with its swatch
  // 1 once the automatic font colour was set outright: its box in the Options dialog, or
  // --font-color at start. Until then it follows the labels and the palette as the renderer's
  // default does (see chooseLabels and choosePalette); from then on only its box changes it.
  std::int32_t fontColorGiven;
  std::int32_t saveCellMap;     // 1: Save also writes the cell map beside the image
  pattern::LabelOrigin origin;  // which row coordinate labels count as row 1
  // The cells apart from the text, as asked (worked out again at every size); none asked: the
  // text and repeat give the grid, and with some repeat is unused.
  pattern::GridRequest grid;
  pattern::CellMarks marks;
  std::int32_t subdivide;       // 1: plain swatches; N: an N x N checker in every cell
  // The lines' and marks' width: pixels, pattern::kAutoLineWidth, or pattern::kDefaultLineWidth
  // (1, or auto with a grid given apart from the text).
  std::int32_t lineWidth;

  // Those settings at their defaults; Reset All runs it.
  void setOptionDefaults();

  // Stores what the cells show. Coordinates turn the automatic font colour on unless it was
  // given, as --labels coordinates does without --font-color; text leaves it as it is.
  void chooseLabels(pattern::CellLabels shown);
  // Stores the preset's eight swatches. Unless the automatic font colour was given, it becomes
  // the preset's choice, and on with coordinate labels, as --palette does without --font-color.
  void choosePalette(const pattern::PalettePreset& preset);

  // Paths from g_moduleDirectory, defaults set, no image built.
  AppState();
  ~AppState();
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  void setPatternDefaults();
  void setFontDefaults();
  void releaseTextFont();
};

// The one state record; null before start-up creates it and after shutdown destroys it.
extern AppState* g_state;

// Copies a zero-terminated text into a fixed field of `size` bytes, cut to fit, the rest of
// the field zeroed.
void copyField(char* field, std::size_t size, const char* text);

}  // namespace app
