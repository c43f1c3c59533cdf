// SPDX-License-Identifier: MIT
#include "settings/render_run.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>
#include <span>
#include <string>

#include "app/quoted.h"
#include "settings/pattern_request.h"
#include "settings/progress_line.h"
#include "imaging/band_sink.h"
#include "imaging/thread_team.h"
#include "app/cell_map.h"
#include "output/image_file.h"
#include "output/safe_file.h"
#include "pattern/band_renderer.h"
#include "pattern/cell_labels.h"
#include "pattern/renderer.h"
#include "pattern/thumbnail.h"
#include "platform/codepage.h"
#include "platform/font.h"
#include "res/version.h"

namespace settings {

namespace {

// Bands of about this size stay in a core's cache from being composed to being written.
constexpr std::size_t kStreamBandBytes = std::size_t{1} << 20;

using app::quoted;

// Where the image or the cell map goes: "-" is standard output, which SafeFile writes through
// its descriptor.
std::string pathOf(const std::string& name) { return name == "-" ? std::string("/dev/stdout") : name; }
std::string imagePath(const RenderOptions& o) { return pathOf(o.output); }

// A file's name in a message: "standard output" for "-".
std::string shownName(const std::string& name) { return name == "-" ? std::string("standard output") : quoted(name); }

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

// A UDIM tile set: every tile rendered and written in turn, one at a time, with the thumbnail of
// the whole set (each tile's thumbnail in its place, reduced together) and one cell map, all
// put in place as one change.
int runTileSet(const RenderOptions& options, std::FILE* err) {
  const int across = options.tilesAcross, down = std::max(options.tilesDown, 1);
  PatternRequest request;
  const std::string refusal = makePatternRequest(options, request);
  if (!refusal.empty()) {
    std::fprintf(err, "parquetta-render: %s\n", refusal.c_str());
    return 1;
  }
  noteUnreadableLabels(options, request.settings, err);
  const output::SafeFile::Sync sync = options.sync ? output::SafeFile::Sync::Always : output::SafeFile::Sync::Replacing;
  constexpr output::SafeFile::Temporary kUnnamed = output::SafeFile::Temporary::Unnamed;
  const auto cannotWrite = [&](const output::SafeFile& file, const std::string& name, int reason = 0) {
    std::string why = file.error() != 0 ? file.reason() : std::strerror(reason != 0 ? reason : EIO);
    if (!file.refusedLink().empty())
      why = quoted(file.refusedLink()) + " is a link owned by another user in a shared folder; not followed";
    std::fprintf(err, "parquetta-render: cannot write %s: %s\n", quoted(name).c_str(), why.c_str());
    return 1;
  };
  std::vector<std::string> names;
  std::vector<std::unique_ptr<output::SafeFile>> tiles;
  for (int v = 0; v < down; ++v)
    for (int u = 0; u < across; ++u) {
      names.push_back(tileFileName(options.output, 1001 + u + 10 * v));
      tiles.push_back(std::make_unique<output::SafeFile>(names.back(), kUnnamed, sync));
      if (!tiles.back()->ok()) return cannotWrite(*tiles.back(), names.back());
    }
  std::optional<output::SafeFile> thumbnail;
  if (!options.thumbnail.empty()) thumbnail.emplace(options.thumbnail, kUnnamed, sync);
  std::optional<output::SafeFile> cellMap;
  if (!options.cellMap.empty()) cellMap.emplace(pathOf(options.cellMap), kUnnamed, sync);
  if (thumbnail && !thumbnail->ok()) return cannotWrite(*thumbnail, options.thumbnail);
  if (cellMap && !cellMap->ok()) return cannotWrite(*cellMap, options.cellMap);

  // Each tile's thumbnail goes into its place in a mosaic of the set, v upward.
  const imaging::BitmapSize small = pattern::thumbnailSize(options.width, options.height);
  platform::BitmapHandle mosaic;
  if (thumbnail && !(mosaic = imaging::createBlankBitmap(small.width * across, small.height * down))) {
    std::fprintf(err, "parquetta-render: out of memory for the thumbnail; nothing written\n");
    return 1;
  }
  const int bandRows = pattern::bandRowsFor(options.width, options.height, kStreamBandBytes);
  for (int v = 0; v < down; ++v)
    for (int u = 0; u < across; ++u) {
      const std::size_t at = static_cast<std::size_t>(v) * across + u;
      PatternRequest tile;
      makePatternRequest(options, tile);  // as checked above
      placeInTileSet(options, tile, u, v);
      output::ImageFileSink imageSink(options.outputFormat, {options.ppi, options.colorTag});
      pattern::ThumbnailBuilder thumbnailBuilder;
      platform::BitmapHandle tileSmall;
      const imaging::SinkRef sinks[] = {{imageSink, *tiles[at]}, {thumbnailBuilder, tileSmall}};
      imaging::BandFanOut fanOut(sinks, thumbnail ? 2 : 1);
      auto take = [&](const imaging::Band& band) { return fanOut.take(band); };
      const bool drawn = fanOut.begin({options.width, options.height, options.depth}) &&
                         pattern::renderPatternBands(tile.settings, bandRows, 0, take, fanOut.copyOrigin()) == 1 &&
                         fanOut.finish();
      if (!drawn) {
        const imaging::FanOutResult failed = fanOut.result();
        if (failed.ok()) {
          std::fprintf(err, "parquetta-render: the pattern could not be drawn (no usable font or out of memory); nothing written\n");
          return 1;
        }
        if (tiles[at]->ok() && failed.error.words != nullptr) {
          std::fprintf(err, "parquetta-render: cannot write %s: %s\n", quoted(names[at]).c_str(), failed.error.words);
          return 1;
        }
        return cannotWrite(*tiles[at], names[at], failed.error.code);
      }
      if (mosaic) {
        const int left = u * small.width, top = (down - 1 - v) * small.height;
        for (int y = 0; y < tileSmall->height(); ++y)
          std::memcpy(mosaic->row(top + y) + 3 * static_cast<std::size_t>(left), tileSmall->row(y),
                      3 * static_cast<std::size_t>(tileSmall->width()));
      }
    }
  if (thumbnail) {
    const platform::BitmapHandle whole = pattern::makeThumbnail(*mosaic);
    imaging::SinkError reason;
    if (!whole) return cannotWrite(*thumbnail, options.thumbnail, ENOMEM);
    if (!output::writeImageFile(*thumbnail, options.thumbnailFormat, *whole, reason)) {
      if (!thumbnail->ok() || reason.words == nullptr) return cannotWrite(*thumbnail, options.thumbnail, reason.code);
      std::fprintf(err, "parquetta-render: cannot write %s: %s\n", quoted(options.thumbnail).c_str(), reason.words);
      return 1;
    }
  }
  std::vector<platform::COLORREF> swatches;
  if (cellMap) {
    if (!app::writeCellMap(*cellMap, setCellMapOf(options, request, swatches))) {
      if (!cellMap->ok()) return cannotWrite(*cellMap, options.cellMap);
      std::fprintf(err, "parquetta-render: out of memory for %s; nothing written\n", shownName(options.cellMap).c_str());
      return 1;
    }
  }
  std::vector<output::SafeFile*> files;
  for (const auto& t : tiles) files.push_back(t.get());
  if (thumbnail) files.push_back(&*thumbnail);
  if (cellMap) files.push_back(&*cellMap);
  if (!output::SafeFile::commitAll(files)) {
    for (std::size_t i = 0; i < files.size(); ++i)
      if (!files[i]->ok())
        return cannotWrite(*files[i], i < names.size() ? names[i] : files[i] == &*thumbnail ? options.thumbnail : options.cellMap);
    return cannotWrite(*files.back(), options.cellMap.empty() ? names.back() : options.cellMap);
  }
  return 0;
}

}  // namespace

bool outOfMemoryNotFont(const RenderOptions& options) {
  if (!options.drawText) return true;
  errno = 0;
  const bool face = platform::Font::create(pattern::glyphFontDescription(options.fontFace.c_str(), options.dpi)) != nullptr;
  return face || errno == ENOMEM;
}

int runRender(const RenderOptions& options, std::FILE* err, RunHooks* hooks) {
  RunHooks none;
  RunHooks& report = hooks != nullptr ? *hooks : none;
  if (options.tilesAcross > 0) return runTileSet(options, err);
  PatternRequest request;
  const std::string refusal = makePatternRequest(options, request);
  if (!refusal.empty()) {
    std::fprintf(err, "parquetta-render: %s\n", refusal.c_str());
    return 1;
  }
  const pattern::PatternSettings& spec = request.settings;
  if (!options.quiet) noteUnreadableLabels(options, spec, err);

  // Image, thumbnail and cell map are one change: all are written in full before any is put in
  // place, and one that cannot be put in place puts the others back as they were.
  // A file that replaces another is always synced; --sync syncs new files too.
  const output::SafeFile::Sync sync = options.sync ? output::SafeFile::Sync::Always : output::SafeFile::Sync::Replacing;
  constexpr output::SafeFile::Temporary kUnnamed = output::SafeFile::Temporary::Unnamed;
  output::SafeFile image(imagePath(options), kUnnamed, sync);
  std::optional<output::SafeFile> thumbnail;
  if (!options.thumbnail.empty()) thumbnail.emplace(options.thumbnail, kUnnamed, sync);
  std::optional<output::SafeFile> cellMap;
  if (!options.cellMap.empty()) cellMap.emplace(pathOf(options.cellMap), kUnnamed, sync);
  const auto cannotWrite = [&](const output::SafeFile& file, int reason = 0) {
    const std::string& given = &file == &image ? options.output : cellMap && &file == &*cellMap ? options.cellMap : file.path();
    const std::string shown = shownName(given);
    std::string why = file.error() != 0 ? file.reason() : std::strerror(reason != 0 ? reason : EIO);
    if (!file.refusedLink().empty())
      why = quoted(file.refusedLink()) + " is a link owned by another user in a shared folder; not followed";
    report.error = file.error() != 0 ? file.error() : reason != 0 ? reason : EIO;
    report.file = given;
    report.reason = why;
    report.outOfMemory = report.error == ENOMEM;
    std::fprintf(err, "parquetta-render: cannot write %s: %s\n", shown.c_str(), why.c_str());
    return 1;
  };
  if (!image.ok()) return cannotWrite(image);
  if (thumbnail && !thumbnail->ok()) return cannotWrite(*thumbnail);
  if (cellMap && !cellMap->ok()) return cannotWrite(*cellMap);

  // The image is never held whole: bands go to the image's sink and into the thumbnail's
  // reduction as they are made, on the threads that pay (imaging::Work); memory stays a few
  // bands deep.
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
      report.outOfMemory = true;
      std::fprintf(err, "parquetta-render: out of memory for %s; nothing written\n", shownName(options.output).c_str());
      return 1;
    }
    // A format's own reason, such as a TIFF refusing a pipe.
    if (image.ok() && failed.error.words != nullptr) {
      report.error = failed.error.code;
      report.file = options.output;
      report.reason = failed.error.words;
      report.outOfMemory = failed.error.code == ENOMEM;
      std::fprintf(err, "parquetta-render: cannot write %s: %s\n", shownName(options.output).c_str(), failed.error.words);
      return 1;
    }
    return cannotWrite(image, failed.error.code);
  };

  if (!fanOut.begin({options.width, options.height, options.depth})) return sinkFailed(false);
  // Between bands: the progress line, and the host's hook, which may stop the run.
  const bool terminal = isatty(fileno(err)) == 1;
  ProgressLine progress(err, options.quiet                ? ProgressLine::Show::Never
                             : options.progress           ? ProgressLine::Show::Always
                             : terminal                   ? ProgressLine::Show::Long
                                                          : ProgressLine::Show::Never,
                        terminal);
  bool stopped = false;
  const double rows = static_cast<double>(options.height);
  auto take = [&](const imaging::Band& band) {
    if (!fanOut.take(band)) return false;
    // A row in pieces is done with its last piece.
    const int done = band.isPiece() ? band.top + (band.left + band.columns >= band.width ? 1 : 0) : band.top + band.rows;
    progress.update(done / rows);
    if (report.betweenBands && !report.betweenBands(done / rows)) {
      stopped = true;
      return false;
    }
    return true;
  };
  const int bandRows = pattern::bandRowsFor(options.width, options.height, kStreamBandBytes);
  const int drawn = pattern::renderPatternBands(spec, bandRows, 0, take, fanOut.copyOrigin());
  progress.clear();
  if (stopped) return kRunStopped;
  if (drawn != 1) {
    if (!fanOut.result().ok()) return sinkFailed(true);
    report.outOfMemory = outOfMemoryNotFont(options);
    std::fprintf(err, "parquetta-render: the pattern could not be drawn (no usable font or out of memory); nothing written\n");
    return 1;
  }
  if (!fanOut.finish()) return sinkFailed(true);

  if (thumbnail) {
    // The thumbnail's format says why it cannot be written, as the image's does.
    imaging::SinkError reason;
    if (!output::writeImageFile(*thumbnail, options.thumbnailFormat, *small, reason)) {
      if (!thumbnail->ok() || reason.words == nullptr) return cannotWrite(*thumbnail, reason.code);
      std::fprintf(err, "parquetta-render: cannot write %s: %s\n", shownName(thumbnail->path()).c_str(), reason.words);
      return 1;
    }
  }
  if (cellMap) {
    if (!app::writeCellMap(*cellMap, cellMapOf(options, request))) {
      if (!cellMap->ok()) return cannotWrite(*cellMap);
      report.outOfMemory = true;
      std::fprintf(err, "parquetta-render: out of memory for %s; nothing written\n", shownName(options.cellMap).c_str());
      return 1;
    }
  }
  // The host's last word before the files are put in place: an interrupt until now changes none.
  if (report.betweenBands && !report.betweenBands(1.0)) return kRunStopped;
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
    std::fprintf(err, "parquetta-render: %s is not installed; drawing with %s\n",
                 quoted(platform::windows1252ToUtf8(options.fontFace)).c_str(), quoted(match.family).c_str());
}

}  // namespace

int renderMain(int argc, const char* const* argv, std::FILE* out, std::FILE* err, RunHooks* hooks) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const ParsedOptions parsed = parseRenderOptions(arguments);
  if (!parsed.error.empty()) {
    std::fprintf(err, "parquetta-render: %s\n", parsed.error.c_str());
    return 2;
  }
  if (parsed.options.help) return writeAll(renderUsage(), out, err);
  if (parsed.options.version) return writeAll(PARQUETTA_VERSION_TEXT("parquetta-render"), out, err);
  // Writing the image and then the thumbnail over it would leave one file that is neither.
  if (!parsed.options.thumbnail.empty() &&
      output::SafeFile::sameDestination(imagePath(parsed.options), parsed.options.thumbnail)) {
    std::fprintf(err, "parquetta-render: -o %s and --thumbnail %s name the same file\n",
                 quoted(parsed.options.output).c_str(), quoted(parsed.options.thumbnail).c_str());
    return 2;
  }
  if (parsed.options.tilesAcross > 0) {
    // A tile's file must not be the thumbnail or the cell map either.
    const RenderOptions& o = parsed.options;
    for (int v = 0; v < std::max(o.tilesDown, 1); ++v)
      for (int u = 0; u < o.tilesAcross; ++u) {
        const std::string tile = tileFileName(o.output, 1001 + u + 10 * v);
        for (const std::string* other : {&o.thumbnail, &o.cellMap})
          if (!other->empty() && output::SafeFile::sameDestination(tile, pathOf(*other))) {
            std::fprintf(err, "parquetta-render: tile %s and %s %s name the same file\n", quoted(tile).c_str(),
                         other == &o.thumbnail ? "--thumbnail" : "--cell-map", quoted(*other).c_str());
            return 2;
          }
      }
  }
  if (!parsed.options.cellMap.empty()) {
    // The image's destination, not its option text: "-o - > map.json" is the same file too.
    for (const std::string* image : {&parsed.options.output, &parsed.options.thumbnail}) {
      if (image->empty() || !output::SafeFile::sameDestination(pathOf(*image), pathOf(parsed.options.cellMap))) continue;
      std::fprintf(err, "parquetta-render: --cell-map %s and %s %s name the same file\n",
                   quoted(parsed.options.cellMap).c_str(), image == &parsed.options.output ? "-o" : "--thumbnail",
                   quoted(*image).c_str());
      return 2;
    }
  }
  if (!parsed.options.quiet) {
    if (const char* ignored = imaging::ignoredThreadSetting())
      std::fprintf(err, "parquetta-render: PARQUETTA_THREADS=%s is not a whole number from 1 to 256; ignored\n",
                   quoted(ignored).c_str());
    noteMissingFace(parsed.options, err);
  }
  return runRender(parsed.options, err, hooks);
}

}  // namespace settings
