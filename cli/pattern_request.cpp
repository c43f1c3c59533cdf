/*
 * Turns parsed options into the settings of one render and decides, before anything is drawn,
 * whether it can go ahead. The settings are reset and filled first, then checkPattern judges the
 * cells, and last bmpFits judges the image size, so a pattern problem is reported ahead of a size
 * problem.
 */
#include "cli/pattern_request.h"

#include "output/bmp_writer.h"
#include "pattern/band_renderer.h"
#include "pattern/palette.h"
#include "platform/screen.h"

namespace cli {

std::string makePatternRequest(const RenderOptions& options, PatternRequest& request) {
  platform::setScreenDpiY(options.dpi);
  // Empty text counts as one character, so the pattern still has repeat x repeat cells.
  const int textLength = options.text.empty() ? 1 : static_cast<int>(options.text.size());
  pattern::PatternSettings& spec = request.settings;
  spec = pattern::PatternSettings{};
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
  for (int k = 0; k < pattern::kSwatchCount; ++k) request.fontColors[k] = pattern::contrastingFontColor(options.swatches[k]);
  // The contrasting colours are worked out in any case, but a null pointer here leaves them unused
  // unless fontColorAuto is set.
  spec.content = pattern::CellContent{options.labels, options.fontColorAuto ? request.fontColors : nullptr};

  switch (pattern::checkPattern(spec)) {
    case pattern::PatternCheck::drawable:
      break;
    case pattern::PatternCheck::singleCell:
      return "the pattern would be a single cell (one character, repeat 1); nothing written";
    case pattern::PatternCheck::noCells:
    case pattern::PatternCheck::badParameters: {
      // Repeat may be as large as INT_MAX, so the cell count is worked out wider than int.
      const std::string cells = std::to_string(static_cast<long long>(options.repeat) * textLength);
      return "a " + std::to_string(options.width) + " x " + std::to_string(options.height) +
             " image is too small for " + cells + " x " + cells + " cells; nothing written";
    }
  }
  if (!output::bmpFits(options.width, options.height))
    return "cannot make an image of " + std::to_string(options.width) + " x " + std::to_string(options.height) +
           " pixels; nothing written";
  return "";
}

}  // namespace cli
