// SPDX-License-Identifier: MIT
#include "platform/loaded_library.h"

#include <dlfcn.h>
#include <sys/mman.h>

#include <cerrno>

#include <cstdio>

namespace platform {

void* openLibrary(const char* soname, const char* what, std::size_t room, char* why, std::size_t whyBytes) noexcept {
  if (whyBytes > 0) why[0] = '\0';
  // Only tests that `room` bytes of address space can be had: PROT_NONE and MAP_NORESERVE commit
  // no memory, and the range is given back before dlopen needs it.
  void* block = ::mmap(nullptr, room, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (block == MAP_FAILED) {
    // `why` stays empty here, which LoadedTable::get() takes as a shortage of memory, provided the
    // loading function passes it on untouched.
    errno = ENOMEM;
    return nullptr;
  }
  ::munmap(block, room);
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror's words are copied out at once: a later loader call may overwrite them.
    const char* words = dlerror();
    // snprintf cuts the message to `whyBytes`; `soname` stands in when the loader gives no words.
    std::snprintf(why, whyBytes, "the %s library could not be loaded (%s)", what, words != nullptr ? words : soname);
  }
  return handle;
}

bool bindEntry(void* handle, const char* name, void*& entry) noexcept {
  entry = dlsym(handle, name);
  return entry != nullptr;
}

void noteMissingEntry(const char* soname, const char* what, const char* name, char* why, std::size_t whyBytes) noexcept {
  std::snprintf(why, whyBytes, "the %s library could not be loaded (%s has no %s)", what, soname, name);
}

}  // namespace platform
