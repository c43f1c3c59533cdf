#pragma once
// Writes a 24-bit bitmap as an uncompressed .bmp file: file header, info header, then the
// bitmap's own bottom-up pixel memory as it lies, in three writes.
#include "platform/bitmap.h"

// 1 when the whole file was written and closed; 0 for a null or empty path, a null bitmap, a
// file that cannot be opened, a short write or a failed close. Nothing is opened before the
// arguments are checked; a file that failed part-way is left as it is.
int writeBmpFile(const char* path, const platform::Bitmap* bitmap);
