// SPDX-License-Identifier: MIT
#pragma once
// The entry points of OpenEXR's core library that the OpenEXR writer calls. The renderer loads
// the library only for an OpenEXR file (platform/loaded_library.h); a build with the libraries
// linked in (the self-contained module) points at them directly.
#include <openexr.h>

namespace output {

#define PARQUETTA_EXR_CALLS(X)                                                                            \
  X(exr_start_write) X(exr_add_part) X(exr_add_channel) X(exr_attr_set_chromaticities) X(exr_set_compression) \
  X(exr_set_data_window) X(exr_set_display_window) X(exr_set_lineorder) X(exr_set_pixel_aspect_ratio)         \
  X(exr_set_screen_window_center) X(exr_set_screen_window_width) X(exr_write_header)                          \
  X(exr_write_scanline_chunk) X(exr_finish)

struct ExrLibrary {
#define PARQUETTA_EXR_ENTRY(name) decltype(&::name) name = nullptr;
  PARQUETTA_EXR_CALLS(PARQUETTA_EXR_ENTRY)
#undef PARQUETTA_EXR_ENTRY
};

// The library, loaded at the first call that can load it and kept for the process; null when it
// cannot be loaded, and then `why` holds the reason in words, or null when memory ran short.
// Safe to call from any thread.
const ExrLibrary* exrLibrary(const char*& why) noexcept;

}  // namespace output
