#pragma once
// Writes a 24-bit bitmap as an uncompressed .bmp file: file header, info header, then the
// bitmap's own bottom-up pixel memory as it lies, in three writes.
#include "output/safe_file.h"
#include "platform/bitmap.h"

// Appends the whole .bmp (54 header bytes, then the pixel array) to `file`, which the caller
// commits. False when a write failed (file.error() says why) or the bitmap has no pixel memory.
bool writeBmp(SafeFile& file, const platform::Bitmap& bitmap);

// 1 when the whole file was written and put in place; 0 for a null or empty path, a null
// bitmap, or a file that could not be written (see SafeFile for what may be replaced). Nothing
// is opened before the arguments are checked, and a failed write leaves an existing file whole
// and nothing beside it.
int writeBmpFile(const char* path, const platform::Bitmap* bitmap);
