// SPDX-License-Identifier: MIT
#include "output/image_file.h"

#include <cassert>
#include <cerrno>
#include <type_traits>
#include <cstdint>

#include "output/safe_file.h"

namespace output {

namespace {

// Finds a format's row in kImageFormats by extension, word or enumerator, and forwards bands to
// the one sink that row puts into a variant. The constructor fills the variant through makeSink;
// begin, take, finish and error then visit whatever it holds, and an empty variant answers false
// and EINVAL. writeImageFile runs that sequence over a whole bitmap as a single band.
std::string lowered(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

NamedFormat formatOfName(const std::string& path) {
  NamedFormat named;
  const std::size_t slash = path.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  // Measured against start, a dot in a folder's name does not count: in "a.b/c" the dot is at 1
  // and start is 4, so there is no extension.
  const std::size_t dot = path.rfind('.');
  // A leading dot names a hidden file, not an extension.
  if (dot == std::string::npos || dot <= start) return named;
  // Kept as written even when no row matches, so "x.JPG" gives ".JPG" with an empty format.
  named.extension = path.substr(dot);
  const std::string lower = lowered(named.extension);
  for (const ImageFormatRow& row : kImageFormats)
    if (lower == row.extension || (row.alsoExtension != nullptr && lower == row.alsoExtension)) named.format = row.format;
  return named;
}

std::optional<ImageFormat> formatFromWord(const std::string& word) {
  const std::string lower = lowered(word);
  for (const ImageFormatRow& row : kImageFormats)
    if (lower == row.word) return row.format;
  return std::nullopt;
}

const ImageFormatRow& formatRow(ImageFormat format) noexcept {
  for (const ImageFormatRow& row : kImageFormats)
    if (row.format == format) return row;
  // With NDEBUG this vanishes, and a value without a row gets the first one, .bmp.
  assert(false && "every format has its row");
  return kImageFormats[0];
}

ImageFileSink::ImageFileSink(ImageFormat format, const ImageTags& tags) noexcept { formatRow(format).makeSink(*this, tags); }

bool ImageFileSink::begin(SafeFile& file, imaging::ImageSize size) {
  return std::visit(
      [&](auto& sink) {
        // Decided at compile time for each alternative, because std::monostate has no begin to
        // call.
        if constexpr (std::is_same_v<std::decay_t<decltype(sink)>, std::monostate>) return false;
        else return sink.begin(file, size);
      },
      sink_);
}

bool ImageFileSink::take(const imaging::Band& band) {
  return std::visit(
      [&](auto& sink) {
        if constexpr (std::is_same_v<std::decay_t<decltype(sink)>, std::monostate>) return false;
        else return sink.take(band);
      },
      sink_);
}

bool ImageFileSink::finish() {
  return std::visit(
      [&](auto& sink) {
        if constexpr (std::is_same_v<std::decay_t<decltype(sink)>, std::monostate>) return false;
        else return sink.finish();
      },
      sink_);
}

imaging::SinkError ImageFileSink::error() const noexcept {
  return std::visit(
      [&](const auto& sink) {
        if constexpr (std::is_same_v<std::decay_t<decltype(sink)>, std::monostate>)
          return imaging::SinkError{EINVAL, "no such format"};
        else return sink.error();
      },
      sink_);
}

std::size_t ImageFileSink::copyOrigin() const noexcept {
  return std::visit(
      [&](const auto& sink) -> std::size_t {
        // The lambda's stated return type makes the literal 0 agree with the other branch, as
        // std::visit needs one type for all alternatives.
        if constexpr (requires { sink.copyOrigin(); }) return sink.copyOrigin();
        else return 0;
      },
      sink_);
}

bool writeImageFile(SafeFile& file, ImageFormat format, const platform::Bitmap& bitmap, imaging::SinkError& error,
                    const ImageTags& tags) {
  error = imaging::SinkError{};
  if (bitmap.bits() == nullptr) {
    error = imaging::SinkError{EINVAL, nullptr};
    return false;
  }
  ImageFileSink sink(format, tags);
  // The chain stops at the first step that fails, so sink.error() below speaks of that step.
  if (sink.begin(file, {bitmap.width(), bitmap.height()}) && sink.take(imaging::bandOf(bitmap)) && sink.finish())
    return true;
  error = sink.error();
  // A false return thus carries a nonzero code even if the sink recorded none.
  if (error.code == 0) error = imaging::SinkError{EIO, nullptr};
  return false;
}

}  // namespace output
