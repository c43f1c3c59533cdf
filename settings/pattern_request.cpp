#include "settings/pattern_request.h"

#include "output/bmp_writer.h"
#include "output/image_file.h"
#include "pattern/band_renderer.h"
#include "pattern/cell_grid.h"
#include "pattern/cell_labels.h"
#include "pattern/palette.h"
#include "pattern/thumbnail.h"

namespace settings {

std::string makePatternRequest(const RenderOptions& options, PatternRequest& request, RenderInto into) {
  const int textLength = options.text.empty() ? 1 : static_cast<int>(options.text.size());
  pattern::PatternSettings& settings = request.settings;
  settings = pattern::PatternSettings{};
  settings.fontFace = options.fontFace.c_str();
  settings.fontColor = options.fontColor;
  settings.drawText = options.drawText ? 1 : 0;
  settings.lineColor = options.lineColor;
  settings.drawLines = options.drawLines ? 1 : 0;
  settings.lineWidth = lineWidthOf(options);
  settings.swatchColors = options.swatches;
  settings.repeat = options.repeat;
  settings.shift = options.shift;
  settings.textLength = textLength;
  settings.text = options.text.c_str();
  settings.width = options.width;
  settings.height = options.height;
  settings.dpi = options.dpi;
  for (int k = 0; k < pattern::kSwatchCount; ++k) request.fontColors[k] = pattern::contrastingFontColor(options.swatches[k]);
  settings.content = pattern::CellContent{options.labels, options.fontColorAuto ? request.fontColors : nullptr};
  settings.content.origin = options.origin;
  settings.content.marks = options.marks;
  settings.content.subdivide = options.subdivide;
  settings.cellSize = options.cellSize;
  settings.depth = options.depth;

  switch (pattern::checkPattern(settings)) {
    case pattern::PatternCheck::drawable:
      break;
    case pattern::PatternCheck::singleCell:
      if (options.cellSize.width > 0)
        return "the pattern would be a single cell (a cell as large as the image); nothing written";
      return "the pattern would be a single cell (one character, repeat 1); nothing written";
    case pattern::PatternCheck::noCells:
    case pattern::PatternCheck::badParameters: {
      // Repeat may be as large as INT_MAX, so the cell count is worked out wider than int.
      const std::string cells = std::to_string(static_cast<long long>(options.repeat) * textLength);
      return "a " + std::to_string(options.width) + " x " + std::to_string(options.height) +
             " image is too small for " + cells + " x " + cells + " cells; nothing written";
    }
  }
  // The .bmp format's size fields end at 2^31 bytes of pixels; PNG, TIFF and OpenEXR stream
  // bands and take any size.
  if (into == RenderInto::File && options.outputFormat == output::ImageFormat::Bmp &&
      !output::bmpFits(options.width, options.height))
    return "a .bmp file cannot hold " + std::to_string(options.width) + " x " + std::to_string(options.height) +
           " pixels (PNG, TIFF and OpenEXR can); nothing written";
  if (!options.thumbnail.empty()) {
    const imaging::BitmapSize size = pattern::thumbnailSize(options.width, options.height);
    if (size.width < 1 || size.height < 1) return noThumbnailMessage(options);
  }
  return "";
}

app::CellMapSpec cellMapOf(const RenderOptions& options, const PatternRequest& request) {
  // Coordinate labels too small to read are left out of the picture, and so out of the map.
  const bool labelsDrawn = options.drawText && (options.labels != pattern::CellLabels::Coordinates ||
                                                !pattern::fitPatternLabels(request.settings).tooSmall);
  return app::CellMapSpec{pattern::anchorGrid(pattern::patternCellGrid(options.width, options.height, options.repeat,
                                                                         options.shift, request.settings.textLength,
                                                                         options.cellSize),
                                                 options.origin),
                             options.swatches, options.labels, labelsDrawn, options.text.c_str(), options.origin};
}

std::string noThumbnailMessage(const RenderOptions& options) {
  return "a " + std::to_string(options.width) + " x " + std::to_string(options.height) +
         " image has no thumbnail (a side would be 0 pixels); nothing written";
}

}  // namespace settings
