// SPDX-License-Identifier: MIT
#pragma once
// The formats an image file is written in, in one table: each format's word for --format, its
// extension, and its band sink. The format that a file name asks for, the sink that writes a
// stream of bands in a chosen format, and the writing of a whole bitmap through a SafeFile.
//
// Adding a format: its sink class in a file of its own (the four members of
// imaging/band_sink.h, target SafeFile&), its enumerator in ImageFormat, its row in
// kImageFormats (which also puts it in the save dialog's list and gives it the whole-image
// write), and its class in ImageFileSink::Sinks. Nothing else names a format; a test fails for a
// row whose sink writes nothing.
#include <optional>
#include <string>
#include <variant>

#include "imaging/band.h"
#include "imaging/band_sink.h"
#include "output/bmp_band_writer.h"
#include "output/exr_writer.h"
#include "output/png_encoder.h"
#include "output/tiff_writer.h"
#include "platform/bitmap.h"

namespace output {

class SafeFile;

enum class ImageFormat { Bmp, Png, Tiff, Exr };

class ImageFileSink;

// Whether an image says its values are sRGB: as its format does by default (TIFF and OpenEXR
// do, PNG and .bmp do not), or as asked.
enum class ColorTag { FormatDefault, Srgb, None };

// What an image file says besides its pixels, for the formats that can say it.
struct ImageTags {
  int ppi = 0;  // pixels per inch; 0: as each format does without (.bmp: 300 per metre)
  ColorTag color = ColorTag::FormatDefault;
};

struct ImageFormatRow {
  ImageFormat format;
  const char* word;            // for --format, in any case: "bmp"
  const char* extension;       // with its dot, matched in any case: ".bmp"
  const char* alsoExtension;   // a second one, or null
  const char* fileType;        // the save dialog's entry: "Bitmap files (*.bmp)"
  void (*makeSink)(ImageFileSink& sink, const ImageTags& tags);  // puts this format's band sink in place
};

// A sink of any format in the table, chosen by the constructor: begin/take/finish/error are the
// chosen format's own.
class ImageFileSink {
 public:
  using Sinks = std::variant<std::monostate, BmpBandWriter, PngEncoder, TiffWriter, ExrWriter>;

  explicit ImageFileSink(ImageFormat format, const ImageTags& tags = {}) noexcept;
  ImageFileSink(const ImageFileSink&) = delete;
  ImageFileSink& operator=(const ImageFileSink&) = delete;

  bool begin(SafeFile& file, imaging::ImageSize size);
  bool take(const imaging::Band& band);
  bool finish();
  imaging::SinkError error() const noexcept;
  // The chosen format's copy origin (imaging/band_sink.h), or 0 for a format that has none.
  std::size_t copyOrigin() const noexcept;

  Sinks& sinks() noexcept { return sink_; }

 private:
  Sinks sink_;
};

inline constexpr ImageFormatRow kImageFormats[] = {
    {ImageFormat::Bmp, "bmp", ".bmp", nullptr, "Bitmap files (*.bmp)",
     [](ImageFileSink& s, const ImageTags& t) {
       s.sinks().emplace<BmpBandWriter>(t.ppi > 0 ? static_cast<int>(pixelsPerMetre(t.ppi)) : kBmpDefaultPixelsPerMetre);
     }},
    {ImageFormat::Png, "png", ".png", nullptr, "PNG images (*.png)",
     [](ImageFileSink& s, const ImageTags& t) {
       s.sinks().emplace<PngEncoder>().setTags({t.ppi, t.color == ColorTag::Srgb});
     }},
    {ImageFormat::Tiff, "tiff", ".tif", ".tiff", "TIFF images (*.tif *.tiff)",
     [](ImageFileSink& s, const ImageTags& t) {
       TiffSettings settings;
       settings.ppi = t.ppi;
       settings.srgbProfile = t.color != ColorTag::None;
       s.sinks().emplace<TiffWriter>(settings);
     }},
    {ImageFormat::Exr, "exr", ".exr", nullptr, "OpenEXR images (*.exr)",
     [](ImageFileSink& s, const ImageTags& t) {
       ExrSettings settings;
       settings.chromaticities = t.color != ColorTag::None;
       s.sinks().emplace<ExrWriter>(settings);
     }},
};

// The row of `format`.
const ImageFormatRow& formatRow(ImageFormat format) noexcept;

// What a file name says about its format: the extension of its last component.
struct NamedFormat {
  std::string extension;              // with its dot, as written; empty when the name has none
  std::optional<ImageFormat> format;  // for an extension of the table in any case; empty for any other
};
NamedFormat formatOfName(const std::string& path);

// A word of the table ("bmp", "png", "tiff", "exr") in any case; nothing for any other word.
std::optional<ImageFormat> formatFromWord(const std::string& word);

// Writes the whole bitmap into `file` as one band through the sink of `format`'s row (the one way
// a whole image is written: the thumbnail, Save): .bmp and PNG by appending only, so that a pipe
// works too, TIFF and OpenEXR at offsets, into a regular file only. The file is left for the
// caller to commit; on false `error` holds the sink's own code and words.
bool writeImageFile(SafeFile& file, ImageFormat format, const platform::Bitmap& bitmap, imaging::SinkError& error,
                    const ImageTags& tags = {});

}  // namespace output
