// SPDX-License-Identifier: MIT
#include "output/tiff_library.h"

#ifdef PARQUETTA_TIFF_SONAME
#include <dlfcn.h>

#include <cstdio>
#endif

namespace output {

namespace {

#ifdef PARQUETTA_TIFF_SONAME
// Gives callers one table of libtiff's functions, filled by name from a library opened at run time
// or, without PARQUETTA_TIFF_SONAME, fixed when the program is linked. In the first case
// tiffLibrary calls load once, and load fills the table through bind.
template <typename Function>
bool bind(void* library, const char* name, Function& entry) noexcept {
  entry = reinterpret_cast<Function>(dlsym(library, name));
  return entry != nullptr;
}

struct Loaded {
  TiffLibrary library;
  const char* why = nullptr;
  bool ok = false;
};

Loaded load() noexcept {
  Loaded loaded;
  // Never closed: the process keeps it, as it would a library it was linked with.
  void* handle = dlopen(PARQUETTA_TIFF_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    loaded.why = dlerror();
    return loaded;
  }
  TiffLibrary& l = loaded.library;
  // The chain stops at the first name not found, so no later dlsym replaces the error that dlerror
  // reports below.
  loaded.ok = bind(handle, "TIFFOpenOptionsAlloc", l.openOptionsAlloc) && bind(handle, "TIFFOpenOptionsFree", l.openOptionsFree) &&
              bind(handle, "TIFFOpenOptionsSetErrorHandlerExtR", l.setErrorHandler) &&
              bind(handle, "TIFFOpenOptionsSetWarningHandlerExtR", l.setWarningHandler) &&
              bind(handle, "TIFFClientOpenExt", l.clientOpen) && bind(handle, "TIFFSetField", l.setField) &&
              bind(handle, "TIFFWriteRawStrip", l.writeRawStrip) && bind(handle, "TIFFWriteDirectory", l.writeDirectory) &&
              bind(handle, "TIFFCleanup", l.cleanup);
  if (!loaded.ok) loaded.why = dlerror();
  return loaded;
}
#endif

}  // namespace

// A failed load is kept too: later calls return null with the same words and do not try again.
const TiffLibrary* tiffLibrary(const char*& why) noexcept {
#ifdef PARQUETTA_TIFF_SONAME
  // dlerror's words are copied out at once: a later loader call may overwrite them.
  static const Loaded loaded = [] {
    Loaded l = load();
    // Static because `why` points into it after the lambda returns; a longer message is cut to 319
    // characters.
    static char words[320];
    if (!l.ok) {
      std::snprintf(words, sizeof words, "the TIFF library could not be loaded (%s)",
                    l.why != nullptr ? l.why : PARQUETTA_TIFF_SONAME);
      l.why = words;
    }
    return l;
  }();
  why = loaded.why;
  // A partly filled table is never handed out.
  return loaded.ok ? &loaded.library : nullptr;
#else
  // Filled by position, so the order must match TiffLibrary's fields; the two handler setters
  // share a type and would compile swapped.
  static constexpr TiffLibrary linked{TIFFOpenOptionsAlloc, TIFFOpenOptionsFree, TIFFOpenOptionsSetErrorHandlerExtR,
                                      TIFFOpenOptionsSetWarningHandlerExtR, TIFFClientOpenExt, TIFFSetField,
                                      TIFFWriteRawStrip, TIFFWriteDirectory, TIFFCleanup};
  why = nullptr;
  return &linked;
#endif
}

}  // namespace output
