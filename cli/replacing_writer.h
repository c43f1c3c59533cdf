#pragma once
// How the command-line renderer puts a .bmp file in place.
#include <string>

#include "output/image_file.h"
#include "platform/bitmap.h"

// Writes through a temporary file beside the target and renames it into place, so that a failed
// write leaves an existing file as it was and no partial file behind. An existing file that the
// user may not write is refused, as a direct write would be; targets that are not regular files
// (a device, a pipe) are written directly. On failure `error` holds the errno value to report.
bool writeBmpFileReplacing(const std::string& path, const platform::Bitmap& bitmap, int& error);

// Writes `bitmap` in `format` the same way; the path "-" is standard output, written as it goes.
bool writeImageReplacing(const std::string& path, ImageFormat format, const platform::Bitmap& bitmap, int& error);
