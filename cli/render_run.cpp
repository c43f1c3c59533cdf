#include "cli/render_run.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "imaging/band_sink.h"
#include "output/cell_map.h"
#include "output/image_file.h"
#include "output/safe_file.h"
#include "pattern/band_renderer.h"
#include "pattern/cell_labels.h"
#include "pattern/palette.h"
#include "pattern/renderer.h"
#include "pattern/thumbnail.h"
#include "platform/codepage.h"
#include "platform/font.h"

namespace cli {

namespace {

// Bands of about this size stay in a core's cache from being composed to being written.
constexpr std::size_t kStreamBandBytes = std::size_t{1} << 20;

// Where the image goes: "-" is standard output, which SafeFile writes through its descriptor.
std::string imagePath(const RenderOptions& o) { return o.output == "-" ? std::string("/dev/stdout") : o.output; }

pattern::PatternSettings settingsOf(const RenderOptions& options, platform::COLORREF (&fontColors)[pattern::kSwatchCount]) {
  pattern::PatternSettings spec;
  spec.fontFace = options.fontFace.c_str();
  spec.fontColor = options.fontColor;
  spec.drawText = options.drawText ? 1 : 0;
  spec.lineColor = options.lineColor;
  spec.drawLines = options.drawLines ? 1 : 0;
  spec.swatchColors = options.swatches;
  spec.repeat = options.repeat;
  spec.shift = options.shift;
  spec.textLength = options.text.empty() ? 1 : static_cast<int>(options.text.size());
  spec.text = options.text.c_str();
  spec.width = options.width;
  spec.height = options.height;
  spec.dpi = options.dpi;
  for (int k = 0; k < pattern::kSwatchCount; ++k) fontColors[k] = pattern::contrastingFontColor(options.swatches[k]);
  spec.content = pattern::CellContent{options.labels, options.fontColorAuto ? fontColors : nullptr};
  spec.content.origin = options.origin;
  spec.content.marks = options.marks;
  spec.content.subdivide = options.subdivide;
  spec.cellSize = options.cellSize;
  return spec;
}

// One line on `err` for a pattern that cannot be drawn or an image that cannot be made; 0 when
// neither.
int refuseUndrawable(const RenderOptions& options, const pattern::PatternSettings& spec, std::FILE* err) {
  switch (pattern::checkPattern(spec)) {
    case pattern::PatternCheck::drawable:
      break;
    case pattern::PatternCheck::singleCell:
      if (options.cellSize.width > 0) {
        std::fprintf(err, "parquetta-render: the pattern would be a single cell (a cell as large as the image); nothing written\n");
        return 1;
      }
      std::fprintf(err,
                   "parquetta-render: the pattern would be a single cell (one character, repeat 1); "
                   "nothing written\n");
      return 1;
    case pattern::PatternCheck::noCells:
    case pattern::PatternCheck::badParameters: {
      // Repeat may be as large as INT_MAX, so the cell count is worked out wider than int.
      const long long cells = static_cast<long long>(options.repeat) * spec.textLength;
      std::fprintf(err,
                   "parquetta-render: a %d x %d image is too small for %lld x %lld cells; nothing written\n",
                   options.width, options.height, cells, cells);
      return 1;
    }
  }
  // The .bmp format's size fields end at 2^31 bytes of pixels; PNG, TIFF and OpenEXR stream
  // bands and take any size.
  if (options.outputFormat == output::ImageFormat::Bmp && !output::bmpFits(options.width, options.height)) {
    std::fprintf(err, "parquetta-render: a .bmp file cannot hold %d x %d pixels (PNG, TIFF and OpenEXR can); nothing written\n",
                 options.width, options.height);
    return 1;
  }
  if (!options.thumbnail.empty()) {
    const imaging::BitmapSize size = pattern::thumbnailSize(options.width, options.height);
    if (size.width < 1 || size.height < 1) {
      std::fprintf(err, "parquetta-render: a %d x %d image has no thumbnail (a side would be 0 pixels); nothing written\n",
                   options.width, options.height);
      return 1;
    }
  }
  return 0;
}

// Coordinate labels too small to read are left out of the picture: say so, with the cell size
// that made them so.
void noteUnreadableLabels(const RenderOptions& options, const pattern::PatternSettings& spec, std::FILE* err) {
  if (options.labels != pattern::CellLabels::Coordinates || !options.drawText) return;
  const pattern::GridLabelSize labelSize = pattern::fitPatternLabels(spec);
  if (!labelSize.tooSmall) return;
  const pattern::CellSize cell =
      pattern::cellSizeFor(options.width, options.height, options.repeat, spec.textLength, options.cellSize);
  std::fprintf(err,
               "parquetta-render: coordinate labels would be under %d pixels high in cells of %d x %d pixels; "
               "drawing none\n",
               pattern::kMinLabelInkPixels, cell.width, cell.height);
}

}  // namespace

int runRender(const RenderOptions& options, std::FILE* err) {
  platform::COLORREF fontColors[pattern::kSwatchCount];
  const pattern::PatternSettings spec = settingsOf(options, fontColors);
  if (refuseUndrawable(options, spec, err) != 0) return 1;
  noteUnreadableLabels(options, spec, err);

  // Image, thumbnail and cell map are one change: all are written in full before any is put in
  // place, and one that cannot be put in place puts the others back as they were.
  output::SafeFile image(imagePath(options));
  std::optional<output::SafeFile> thumbnail;
  if (!options.thumbnail.empty()) thumbnail.emplace(options.thumbnail);
  std::optional<output::SafeFile> cellMap;
  if (!options.cellMap.empty()) cellMap.emplace(options.cellMap);
  const auto cannotWrite = [&](const output::SafeFile& file, int reason = 0) {
    const std::string shown = &file == &image && options.output == "-" ? "standard output" : file.path();
    std::fprintf(err, "parquetta-render: cannot write '%s': %s\n", shown.c_str(),
                 std::strerror(file.error() != 0 ? file.error() : reason != 0 ? reason : EIO));
    return 1;
  };
  if (!image.ok()) return cannotWrite(image);
  if (thumbnail && !thumbnail->ok()) return cannotWrite(*thumbnail);
  if (cellMap && !cellMap->ok()) return cannotWrite(*cellMap);

  // The image is never held whole: bands go to the image's sink and into the thumbnail's
  // reduction as they are made, on every core; memory stays a few bands deep.
  output::ImageFileSink imageSink(options.outputFormat, {options.ppi, options.colorTag});
  pattern::ThumbnailBuilder thumbnailBuilder;
  platform::BitmapHandle small;
  const imaging::SinkRef sinks[] = {{imageSink, image}, {thumbnailBuilder, small}};
  enum { kImageSink, kThumbnailSink };
  imaging::BandFanOut fanOut(sinks, thumbnail ? 2 : 1);
  // The sink that stopped the run says why; the command line only words it.
  const auto sinkFailed = [&](bool begun) {
    const imaging::FanOutResult failed = fanOut.result();
    if (failed.sink == kThumbnailSink) {
      std::fprintf(err, "parquetta-render: the thumbnail could not be made (%s); nothing written\n",
                   failed.error.words != nullptr ? failed.error.words : std::strerror(failed.error.code));
      return 1;
    }
    if (!begun && image.ok() && failed.error.code == ENOMEM) {
      std::fprintf(err, "parquetta-render: out of memory for '%s'; nothing written\n", options.output.c_str());
      return 1;
    }
    // A format's own reason, such as a TIFF refusing a pipe.
    if (image.ok() && failed.error.words != nullptr) {
      const std::string shown = options.output == "-" ? "standard output" : image.path();
      std::fprintf(err, "parquetta-render: cannot write '%s': %s\n", shown.c_str(), failed.error.words);
      return 1;
    }
    return cannotWrite(image, failed.error.code);
  };

  if (!fanOut.begin({options.width, options.height})) return sinkFailed(false);
  auto take = [&](const imaging::Band& band) { return fanOut.take(band); };
  const int bandRows = pattern::bandRowsFor(options.width, options.height, kStreamBandBytes);
  if (pattern::renderPatternBands(spec, bandRows, 0, take) != 1) {
    if (!fanOut.result().ok()) return sinkFailed(true);
    std::fprintf(err, "parquetta-render: the pattern could not be drawn (no usable font or out of memory); nothing written\n");
    return 1;
  }
  if (!fanOut.finish()) return sinkFailed(true);

  if (thumbnail) {
    int reason = 0;
    if (!output::writeImageFile(*thumbnail, options.thumbnailFormat, *small, reason)) return cannotWrite(*thumbnail, reason);
  }
  if (cellMap) {
    const output::CellMapSpec map{
        pattern::patternCellGrid(options.width, options.height, options.repeat, options.shift, spec.textLength, options.cellSize),
        options.swatches, options.labels, options.drawText, options.text.c_str(), options.origin};
    if (!output::writeCellMap(*cellMap, map)) {
      if (!cellMap->ok()) return cannotWrite(*cellMap);
      std::fprintf(err, "parquetta-render: out of memory for '%s'; nothing written\n", options.cellMap.c_str());
      return 1;
    }
  }
  output::SafeFile* files[3] = {&image};
  std::size_t fileCount = 1;
  if (thumbnail) files[fileCount++] = &*thumbnail;
  if (cellMap) files[fileCount++] = &*cellMap;
  if (!output::SafeFile::commitAll(std::span(files, fileCount)))
    return cannotWrite(**std::find_if(files, files + fileCount - 1, [](const output::SafeFile* f) { return !f->ok(); }));
  return 0;
}

namespace {

// Writes `text` to `out` and flushes it: a help or version that cannot be written (a full
// device, a closed pipe) is a failed run like any other failed write.
int writeAll(const std::string& text, std::FILE* out, std::FILE* err) {
  if (std::fputs(text.c_str(), out) >= 0 && std::fflush(out) == 0) return 0;
  std::fprintf(err, "parquetta-render: cannot write to standard output: %s\n", std::strerror(errno));
  return 1;
}

// A face that is not installed still draws, with the face that fontconfig picks: say which, so
// that a misspelt name does not pass unnoticed.
void noteMissingFace(const RenderOptions& options, std::FILE* err) {
  if (!options.drawText) return;
  // Coordinate labels in cells too low to read are left out: no glyph is drawn, so no face is
  // looked up either.
  const int textLength = options.text.empty() ? 1 : static_cast<int>(options.text.size());
  const pattern::CellSize cell =
      pattern::cellSizeFor(options.width, options.height, options.repeat, textLength, options.cellSize);
  if (options.labels == pattern::CellLabels::Coordinates && !pattern::labelsCanBeReadable(cell.height)) return;
  const platform::FaceNameMatch match = platform::matchFaceName(pattern::glyphFontDescription(options.fontFace.c_str()));
  if (match.matched && !match.installed)
    std::fprintf(err, "parquetta-render: '%s' is not installed; drawing with '%s'\n",
                 platform::windows1252ToUtf8(options.fontFace).c_str(), match.family.c_str());
}

}  // namespace

int renderMain(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const ParsedOptions parsed = parseRenderOptions(arguments);
  if (!parsed.error.empty()) {
    std::fprintf(err, "parquetta-render: %s\n", parsed.error.c_str());
    return 2;
  }
  if (parsed.options.help) return writeAll(renderUsage(), out, err);
  if (parsed.options.version) return writeAll("parquetta-render 1.0\n", out, err);
  // Writing the image and then the thumbnail over it would leave one file that is neither.
  if (!parsed.options.thumbnail.empty() &&
      output::SafeFile::sameDestination(imagePath(parsed.options), parsed.options.thumbnail)) {
    std::fprintf(err, "parquetta-render: -o '%s' and --thumbnail '%s' name the same file\n",
                 parsed.options.output.c_str(), parsed.options.thumbnail.c_str());
    return 2;
  }
  if (!parsed.options.cellMap.empty()) {
    for (const std::string* image : {&parsed.options.output, &parsed.options.thumbnail}) {
      if (image->empty() || !output::SafeFile::sameDestination(*image, parsed.options.cellMap)) continue;
      std::fprintf(err, "parquetta-render: --cell-map '%s' and %s '%s' name the same file\n",
                   parsed.options.cellMap.c_str(), image == &parsed.options.output ? "-o" : "--thumbnail", image->c_str());
      return 2;
    }
  }
  noteMissingFace(parsed.options, err);
  return runRender(parsed.options, err);
}

}  // namespace cli
