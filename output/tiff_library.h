// SPDX-License-Identifier: MIT
#pragma once
// The entry points of libtiff that the TIFF writer calls. The renderer loads libtiff only for a
// TIFF file, so that a run writing any other format, or none, does not pay for mapping and
// relocating it and the libraries it needs; a build with the libraries linked in (the
// self-contained module) points at them directly.
#include <tiffio.h>

namespace output {

struct TiffLibrary {
  decltype(&TIFFOpenOptionsAlloc) openOptionsAlloc = nullptr;
  decltype(&TIFFOpenOptionsFree) openOptionsFree = nullptr;
  decltype(&TIFFOpenOptionsSetErrorHandlerExtR) setErrorHandler = nullptr;
  decltype(&TIFFOpenOptionsSetWarningHandlerExtR) setWarningHandler = nullptr;
  decltype(&TIFFClientOpenExt) clientOpen = nullptr;
  decltype(&TIFFSetField) setField = nullptr;
  decltype(&TIFFWriteRawStrip) writeRawStrip = nullptr;
  decltype(&TIFFWriteDirectory) writeDirectory = nullptr;
  decltype(&TIFFCleanup) cleanup = nullptr;
};

// libtiff, loaded at the first call and kept for the process; null when it cannot be loaded or
// lacks an entry point, and then `why` holds the loader's words. Safe to call from any thread.
const TiffLibrary* tiffLibrary(const char*& why) noexcept;

}  // namespace output
