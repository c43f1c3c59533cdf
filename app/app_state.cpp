// SPDX-License-Identifier: MIT
#include "app/app_state.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "app/module_directory.h"
#include "pattern/palette.h"

namespace app {

// Holds the program's single state record and puts its settings at their defaults. The constructor
// derives both save paths from g_moduleDirectory, which must therefore be filled beforehand, then
// runs the three default setters that resetAll later runs again. The setters and the two choose
// methods change fields only, so the picture stays as it was until document.cpp renders from them.
AppState* g_state = nullptr;

// `size` must be at least 1, because size - 1 would wrap around at 0.
void copyField(char* field, std::size_t size, const char* text) {
  std::memset(field, 0, size);
  // Stopping at size - 1 leaves the last zeroed byte as terminator, even for a text that is cut.
  std::memcpy(field, text, strnlen(text, size - 1));
}

AppState::AppState()
    : lastSavePath{},
      saveDirectory{},
      bitmapWidth(kDefaultBitmapSize),
      bitmapHeight(kDefaultBitmapSize),
      hasImage(0),
      fontColor(0),
      fontStyle{},
      fontFace{},
      fontHeight(kDefaultFontHeight),
      drawText(1),
      swatchColors{},
      textLength(0),
      repeat(1),
      shift(1),
      text{},
      drawLines(1),
      lineColor(0),
      patternRendered(0) {
  firstSaveDirectory(g_moduleDirectory, saveDirectory);
  // With a module directory too long for the name behind it the path stays empty rather than
  // naming a file that was never meant.
  static constexpr char kUntitled[] = "Untitled.bmp";
  // The strict comparison keeps room for the terminator: with the name's 12 characters, a
  // directory of 243 fits the 256 bytes and one of 244 does not.
  if (std::strlen(g_moduleDirectory) + std::strlen(kUntitled) < sizeof lastSavePath) {
    std::strcpy(lastSavePath, g_moduleDirectory);
    std::strcat(lastSavePath, kUntitled);
  }
  setPatternDefaults();
  lineColor = 0;
  drawLines = 1;
  setFontDefaults();
  // The initializer list leaves out the option fields such as labels and subdivide; they get their
  // first values here.
  setOptionDefaults();
}

AppState::~AppState() {
  releaseTextFont();
  renderedThumbnail.reset();
  image.clear();
  thumbnail.clear();
}

// Leaves the line settings alone, so the constructor and resetAll set lineColor and drawLines
// themselves.
void AppState::setPatternDefaults() {
  repeat = 1;
  shift = 1;
  std::memcpy(swatchColors, kDefaultSwatchColors, sizeof swatchColors);
  copyField(text, sizeof text, "12345678");
  textLength = static_cast<std::int32_t>(std::strlen(text));
}

void AppState::setOptionDefaults() {
  labels = pattern::CellLabels::Text;
  fontColorAuto = 0;
  fontColorGiven = 0;
  saveCellMap = 0;
  origin = pattern::LabelOrigin::TopLeft;
  grid = {};
  marks = pattern::CellMarks::None;
  subdivide = 1;
  lineWidth = pattern::kDefaultLineWidth;
}

void AppState::chooseLabels(pattern::CellLabels shown) {
  labels = shown;
  if (shown == pattern::CellLabels::Coordinates && fontColorGiven == 0) fontColorAuto = 1;
}

void AppState::choosePalette(const pattern::PalettePreset& preset) {
  std::copy(std::begin(preset.swatches), std::end(preset.swatches), swatchColors);
  if (fontColorGiven == 1) return;
  // Unlike chooseLabels, this can also turn the automatic colour off again.
  fontColorAuto = preset.fontColor == pattern::FontColorChoice::Contrasting ||
                          labels == pattern::CellLabels::Coordinates
                      ? 1
                      : 0;
}

void AppState::setFontDefaults() {
  releaseTextFont();
  fontColor = 0;
  drawText = 1;
  copyField(fontStyle, sizeof fontStyle, "Bold");
  copyField(fontFace, sizeof fontFace, "Times New Roman");
  fontHeight = kDefaultFontHeight;

  platform::FontDescription description;
  description.height = fontHeight;
  // Bold, in step with the fontStyle text above.
  description.weight = 700;
  description.charSet = platform::kAnsiCharset;
  description.outPrecision = platform::kOutDefaultPrecision;
  description.clipPrecision = platform::kClipDefaultPrecision;
  description.quality = platform::kDefaultQuality;
  description.pitchAndFamily = platform::kDefaultPitch;
  copyField(description.faceName, sizeof description.faceName, fontFace);
  textFont = platform::Font::create(description);
}

void AppState::releaseTextFont() { textFont.reset(); }

}  // namespace app
