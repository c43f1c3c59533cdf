// SPDX-License-Identifier: GPL-3.0-or-later
// Debian's static archives are built as position-independent executables' code, which reads the C
// library's stdin, stdout and stderr directly, as only an executable can. In this module those
// three names are its own, hidden, and hold the C library's streams, copied when it is loaded.
// Nothing here includes <cstdio>, whose declarations of them would clash.
#include <dlfcn.h>

extern "C" {
__attribute__((visibility("hidden"))) void* stdin = nullptr;
__attribute__((visibility("hidden"))) void* stdout = nullptr;
__attribute__((visibility("hidden"))) void* stderr = nullptr;
}

namespace {

void* libraryStream(const char* name) noexcept {
  void* const* stream = static_cast<void* const*>(dlsym(RTLD_DEFAULT, name));
  return stream != nullptr ? *stream : nullptr;
}

__attribute__((constructor)) void bindStandardStreams() noexcept {
  stdin = libraryStream("stdin");
  stdout = libraryStream("stdout");
  stderr = libraryStream("stderr");
}

}  // namespace
