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

// A file of a tile set that could not be opened, written or put in place, and why.
int cannotWriteTile(std::FILE* err, const output::SafeFile& file, const std::string& name, int reason = 0) {
  std::string why = file.error() != 0 ? file.reason() : std::strerror(reason != 0 ? reason : EIO);
  if (!file.refusedLink().empty())
    why = quoted(file.refusedLink()) + " is a link owned by another user in a shared folder; not followed";
  std::fprintf(err, "parquetta-render: cannot write %s: %s\n", quoted(name).c_str(), why.c_str());
  return 1;
}

// The files of a tile set: one for each tile, u across and then v up, and the thumbnail and the
// cell map when asked for.
struct TileSetFiles {
  std::vector<std::string> names;
  std::vector<std::unique_ptr<output::SafeFile>> tiles;
  std::optional<output::SafeFile> thumbnail;
  std::optional<output::SafeFile> cellMap;
};

// Opens every file of the set before any is drawn. 0, or 1 with the line that says why.
int openTileSet(const RenderOptions& options, int across, int down, TileSetFiles& files, std::FILE* err) {
  const output::SafeFile::Sync sync = options.sync ? output::SafeFile::Sync::Always : output::SafeFile::Sync::Replacing;
  constexpr output::SafeFile::Temporary kUnnamed = output::SafeFile::Temporary::Unnamed;
  for (int v = 0; v < down; ++v)
    for (int u = 0; u < across; ++u) {
      files.names.push_back(tileFileName(options.output, 1001 + u + 10 * v));
      files.tiles.push_back(std::make_unique<output::SafeFile>(files.names.back(), kUnnamed, sync));
      if (!files.tiles.back()->ok()) return cannotWriteTile(err, *files.tiles.back(), files.names.back());
    }
  if (!options.thumbnail.empty()) files.thumbnail.emplace(options.thumbnail, kUnnamed, sync);
  if (!options.cellMap.empty()) files.cellMap.emplace(pathOf(options.cellMap), kUnnamed, sync);
  if (files.thumbnail && !files.thumbnail->ok()) return cannotWriteTile(err, *files.thumbnail, options.thumbnail);
  if (files.cellMap && !files.cellMap->ok()) return cannotWriteTile(err, *files.cellMap, options.cellMap);
  return 0;
}

// Renders tile (u, v) into `file`, and its thumbnail into `tileSmall` when `withThumbnail`.
// 0, or 1 with the line that says why.
int renderTile(const RenderOptions& options, int u, int v, int bandRows, output::SafeFile& file,
               const std::string& name, bool withThumbnail, platform::BitmapHandle& tileSmall, std::FILE* err) {
  PatternRequest tile;
  makePatternRequest(options, tile);  // as checked before any file was opened
  placeInTileSet(options, tile, u, v);
  output::ImageFileSink imageSink(options.outputFormat, {options.ppi, options.colorTag});
  pattern::ThumbnailBuilder thumbnailBuilder;
  const imaging::SinkRef sinks[] = {{imageSink, file}, {thumbnailBuilder, tileSmall}};
  imaging::BandFanOut fanOut(sinks, withThumbnail ? 2 : 1);
  auto take = [&](const imaging::Band& band) { return fanOut.take(band); };
  const bool drawn = fanOut.begin({options.width, options.height, options.depth}) &&
                     pattern::renderPatternBands(tile.settings, bandRows, 0, take, fanOut.copyOrigin()) == 1 &&
                     fanOut.finish();
  if (drawn) return 0;
  const imaging::FanOutResult failed = fanOut.result();
  if (failed.ok()) {
    std::fprintf(err, "parquetta-render: %s\n", notDrawnMessage().c_str());
    return 1;
  }
  if (file.ok() && failed.error.words != nullptr) {
    std::fprintf(err, "parquetta-render: cannot write %s: %s\n", quoted(name).c_str(), failed.error.words);
    return 1;
  }
  return cannotWriteTile(err, file, name, failed.error.code);
}

// Copies a tile's thumbnail into the mosaic of the set with its top left corner at (left, top).
void placeInMosaic(platform::Bitmap& mosaic, const platform::Bitmap& tileSmall, int left, int top) {
  for (int y = 0; y < tileSmall.height(); ++y)
    std::memcpy(mosaic.row(top + y) + 3 * static_cast<std::size_t>(left), tileSmall.row(y),
                3 * static_cast<std::size_t>(tileSmall.width()));
}

// The set's thumbnail (the mosaic reduced) and cell map. 0, or 1 with the line that says why.
int writeTileSetExtras(const RenderOptions& options, const PatternRequest& request, const platform::BitmapHandle& mosaic,
                       TileSetFiles& files, std::FILE* err) {
  if (files.thumbnail) {
    output::SafeFile& thumbnail = *files.thumbnail;
    const platform::BitmapHandle whole = pattern::makeThumbnail(*mosaic);
    imaging::SinkError reason;
    if (!whole) return cannotWriteTile(err, thumbnail, options.thumbnail, ENOMEM);
    if (!output::writeImageFile(thumbnail, options.thumbnailFormat, *whole, reason)) {
      if (!thumbnail.ok() || reason.words == nullptr) return cannotWriteTile(err, thumbnail, options.thumbnail, reason.code);
      std::fprintf(err, "parquetta-render: cannot write %s: %s\n", quoted(options.thumbnail).c_str(), reason.words);
      return 1;
    }
  }
  std::vector<platform::COLORREF> swatches;
  if (files.cellMap) {
    if (!app::writeCellMap(*files.cellMap, setCellMapOf(options, request, swatches))) {
      if (!files.cellMap->ok()) return cannotWriteTile(err, *files.cellMap, options.cellMap);
      std::fprintf(err, "parquetta-render: out of memory for %s; nothing written\n", shownName(options.cellMap).c_str());
      return 1;
    }
  }
  return 0;
}

// Puts every file of the set in place as one change. 0, or 1 with the line that says why.
int commitTileSet(const RenderOptions& options, TileSetFiles& set, std::FILE* err) {
  std::vector<output::SafeFile*> files;
  for (const auto& t : set.tiles) files.push_back(t.get());
  if (set.thumbnail) files.push_back(&*set.thumbnail);
  if (set.cellMap) files.push_back(&*set.cellMap);
  if (output::SafeFile::commitAll(files)) return 0;
  const std::vector<std::string>& names = set.names;
  for (std::size_t i = 0; i < files.size(); ++i)
    if (!files[i]->ok())
      return cannotWriteTile(err, *files[i],
                             i < names.size() ? names[i] : files[i] == &*set.thumbnail ? options.thumbnail : options.cellMap);
  return cannotWriteTile(err, *files.back(), options.cellMap.empty() ? names.back() : options.cellMap);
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
  TileSetFiles files;
  if (const int status = openTileSet(options, across, down, files, err); status != 0) return status;

  // Each tile's thumbnail goes into its place in a mosaic of the set, v upward.
  const imaging::BitmapSize small = pattern::thumbnailSize(options.width, options.height);
  platform::BitmapHandle mosaic;
  if (files.thumbnail && !(mosaic = imaging::createBlankBitmap(small.width * across, small.height * down))) {
    std::fprintf(err, "parquetta-render: out of memory for the thumbnail; nothing written\n");
    return 1;
  }
  const int bandRows = pattern::bandRowsFor(options.width, options.height, kStreamBandBytes);
  for (int v = 0; v < down; ++v)
    for (int u = 0; u < across; ++u) {
      const std::size_t at = static_cast<std::size_t>(v) * across + u;
      platform::BitmapHandle tileSmall;
      const int status = renderTile(options, u, v, bandRows, *files.tiles[at], files.names[at],
                                    files.thumbnail.has_value(), tileSmall, err);
      if (status != 0) return status;
      if (mosaic) placeInMosaic(*mosaic, *tileSmall, u * small.width, (down - 1 - v) * small.height);
    }
  if (const int status = writeTileSetExtras(options, request, mosaic, files, err); status != 0) return status;
  return commitTileSet(options, files, err);
}

// The sinks of a single image's fan-out, by index.
enum { kImageSink, kThumbnailSink };

// One image, with its thumbnail and cell map: all are written in full before any is put in
// place, and one that cannot be put in place puts the others back as they were. A file that
// replaces another is always synced; --sync syncs new files too. Each step returns 0 to go on,
// or the run's status with the line that says why written.
class ImageRun {
 public:
  ImageRun(const RenderOptions& options, std::FILE* err, RunHooks& report)
      : options_(options),
        err_(err),
        report_(report),
        sync_(options.sync ? output::SafeFile::Sync::Always : output::SafeFile::Sync::Replacing),
        image_(imagePath(options), kUnnamed, sync_) {
    if (!options.thumbnail.empty()) thumbnail_.emplace(options.thumbnail, kUnnamed, sync_);
    if (!options.cellMap.empty()) cellMap_.emplace(pathOf(options.cellMap), kUnnamed, sync_);
  }

  int opened() {
    if (!image_.ok()) return cannotWrite(image_);
    if (thumbnail_ && !thumbnail_->ok()) return cannotWrite(*thumbnail_);
    if (cellMap_ && !cellMap_->ok()) return cannotWrite(*cellMap_);
    return 0;
  }

  // The image is never held whole: bands go to the image's sink and into the thumbnail's
  // reduction (into `small`) as they are made, on the threads that pay (imaging::Work); memory
  // stays a few bands deep.
  int draw(const pattern::PatternSettings& spec, platform::BitmapHandle& small) {
    output::ImageFileSink imageSink(options_.outputFormat, {options_.ppi, options_.colorTag});
    pattern::ThumbnailBuilder thumbnailBuilder;
    const imaging::SinkRef sinks[] = {{imageSink, image_}, {thumbnailBuilder, small}};
    imaging::BandFanOut fanOut(sinks, thumbnail_ ? 2 : 1);
    if (!fanOut.begin({options_.width, options_.height, options_.depth})) return sinkFailed(fanOut, false);
    // Between bands: the progress line, and the host's hook, which may stop the run.
    const bool terminal = isatty(fileno(err_)) == 1;
    ProgressLine progress(err_, options_.quiet                ? ProgressLine::Show::Never
                                : options_.progress           ? ProgressLine::Show::Always
                                : terminal                    ? ProgressLine::Show::Long
                                                              : ProgressLine::Show::Never,
                          terminal);
    bool stopped = false;
    const double rows = static_cast<double>(options_.height);
    auto take = [&](const imaging::Band& band) {
      if (!fanOut.take(band)) return false;
      // A row in pieces is done with its last piece.
      const int done = band.isPiece() ? band.top + (band.left + band.columns >= band.width ? 1 : 0) : band.top + band.rows;
      progress.update(done / rows);
      if (report_.betweenBands && !report_.betweenBands(done / rows)) {
        stopped = true;
        return false;
      }
      return true;
    };
    const int bandRows = pattern::bandRowsFor(options_.width, options_.height, kStreamBandBytes);
    const int drawn = pattern::renderPatternBands(spec, bandRows, 0, take, fanOut.copyOrigin());
    progress.clear();
    if (stopped) return kRunStopped;
    if (drawn != 1) {
      if (!fanOut.result().ok()) return sinkFailed(fanOut, true);
      report_.outOfMemory = outOfMemoryNotFont(options_);
      std::fprintf(err_, "parquetta-render: %s\n", notDrawnMessage().c_str());
      return 1;
    }
    if (!fanOut.finish()) return sinkFailed(fanOut, true);
    return 0;
  }

  int writeThumbnail(const platform::BitmapHandle& small) {
    if (!thumbnail_) return 0;
    // The thumbnail's format says why it cannot be written, as the image's does.
    imaging::SinkError reason;
    if (output::writeImageFile(*thumbnail_, options_.thumbnailFormat, *small, reason)) return 0;
    if (!thumbnail_->ok() || reason.words == nullptr) return cannotWrite(*thumbnail_, reason.code);
    std::fprintf(err_, "parquetta-render: cannot write %s: %s\n", shownName(thumbnail_->path()).c_str(), reason.words);
    return 1;
  }

  int writeCellMap(const PatternRequest& request) {
    if (!cellMap_ || app::writeCellMap(*cellMap_, cellMapOf(options_, request))) return 0;
    if (!cellMap_->ok()) return cannotWrite(*cellMap_);
    report_.outOfMemory = true;
    std::fprintf(err_, "parquetta-render: out of memory for %s; nothing written\n", shownName(options_.cellMap).c_str());
    return 1;
  }

  int commit() {
    // The host's last word before the files are put in place: an interrupt until now changes none.
    if (report_.betweenBands && !report_.betweenBands(1.0)) return kRunStopped;
    output::SafeFile* files[3] = {&image_};
    std::size_t fileCount = 1;
    if (thumbnail_) files[fileCount++] = &*thumbnail_;
    if (cellMap_) files[fileCount++] = &*cellMap_;
    if (!output::SafeFile::commitAll(std::span(files, fileCount)))
      return cannotWrite(**std::find_if(files, files + fileCount - 1, [](const output::SafeFile* f) { return !f->ok(); }));
    return 0;
  }

 private:
  static constexpr output::SafeFile::Temporary kUnnamed = output::SafeFile::Temporary::Unnamed;

  int cannotWrite(const output::SafeFile& file, int reason = 0) {
    const std::string& given = &file == &image_                  ? options_.output
                               : cellMap_ && &file == &*cellMap_ ? options_.cellMap
                                                                 : file.path();
    const std::string shown = shownName(given);
    std::string why = file.error() != 0 ? file.reason() : std::strerror(reason != 0 ? reason : EIO);
    if (!file.refusedLink().empty())
      why = quoted(file.refusedLink()) + " is a link owned by another user in a shared folder; not followed";
    report_.error = file.error() != 0 ? file.error() : reason != 0 ? reason : EIO;
    report_.file = given;
    report_.reason = why;
    report_.outOfMemory = report_.error == ENOMEM;
    std::fprintf(err_, "parquetta-render: cannot write %s: %s\n", shown.c_str(), why.c_str());
    return 1;
  }

  // The sink that stopped the run says why; the command line only words it.
  int sinkFailed(const imaging::BandFanOut& fanOut, bool begun) {
    const imaging::FanOutResult failed = fanOut.result();
    if (failed.sink == kThumbnailSink) {
      std::fprintf(err_, "parquetta-render: the thumbnail could not be made (%s); nothing written\n",
                   failed.error.words != nullptr ? failed.error.words : std::strerror(failed.error.code));
      return 1;
    }
    if (!begun && image_.ok() && failed.error.code == ENOMEM) {
      report_.outOfMemory = true;
      std::fprintf(err_, "parquetta-render: out of memory for %s; nothing written\n", shownName(options_.output).c_str());
      return 1;
    }
    // A format's own reason, such as a TIFF refusing a pipe.
    if (image_.ok() && failed.error.words != nullptr) {
      report_.error = failed.error.code;
      report_.file = options_.output;
      report_.reason = failed.error.words;
      report_.outOfMemory = failed.error.code == ENOMEM;
      std::fprintf(err_, "parquetta-render: cannot write %s: %s\n", shownName(options_.output).c_str(), failed.error.words);
      return 1;
    }
    return cannotWrite(image_, failed.error.code);
  }

  const RenderOptions& options_;
  std::FILE* err_;
  RunHooks& report_;
  output::SafeFile::Sync sync_;
  output::SafeFile image_;
  std::optional<output::SafeFile> thumbnail_;
  std::optional<output::SafeFile> cellMap_;
};

}  // namespace

bool outOfMemoryNotFont(const RenderOptions& options) {
  if (!options.drawText) return true;
  errno = 0;
  const bool face = platform::Font::create(pattern::glyphFontDescription(options.fontFace.c_str(), options.dpi)) != nullptr;
  return face || errno == ENOMEM;
}

std::string notDrawnMessage() {
  const char* unloaded = platform::fontLibrariesUnloaded();
  if (unloaded != nullptr) return std::string("the pattern could not be drawn: ") + unloaded + "; nothing written";
  return "the pattern could not be drawn (no usable font or out of memory); nothing written";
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
  if (!options.quiet) noteUnreadableLabels(options, request.settings, err);
  ImageRun run(options, err, report);
  platform::BitmapHandle small;
  int status = run.opened();
  if (status == 0) status = run.draw(request.settings, small);
  if (status == 0) status = run.writeThumbnail(small);
  if (status == 0) status = run.writeCellMap(request);
  return status != 0 ? status : run.commit();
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
