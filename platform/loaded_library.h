// SPDX-License-Identifier: MIT
#pragma once
// A shared library that the program loads when it first needs it rather than at its start, so
// that a run which never needs it (--version, a file of another format, a pattern without text)
// does not pay for mapping and relocating it and the libraries it needs. Each such library has a
// table of the entry points that the program calls, bound here by name.
#include <cerrno>
#include <cstddef>
#include <mutex>

namespace platform {

// Opens the library of `soname` for the process, with its symbols bound now and kept to itself
// (never closed, as a library linked in would not be). Not tried without `room` bytes to spare in
// the address space (RLIMIT_AS): the loader's words for a failed mapping do not tell a shortage of
// memory from a broken file, and a shortage must read as one. On failure gives null, with `why`
// (`whyBytes` of room) left empty when memory ran short and errno ENOMEM, else holding "the NAME
// library could not be loaded (the loader's words)", `what` naming the library. A failure is not
// kept, so a later call (with more memory to spare, say) may still load it.
void* openLibrary(const char* soname, const char* what, std::size_t room, char* why, std::size_t whyBytes) noexcept;

// The entry point `name` of the library opened as `handle`, into `entry`; false when it has none.
bool bindEntry(void* handle, const char* name, void*& entry) noexcept;

// Writes "the NAME library could not be loaded (SONAME has no ENTRY)" into `why`.
void noteMissingEntry(const char* soname, const char* what, const char* name, char* why, std::size_t whyBytes) noexcept;

template <typename Function>
bool bindEntry(void* handle, const char* name, Function& entry) noexcept {
  void* found = nullptr;
  if (!bindEntry(handle, name, found)) return false;
  entry = reinterpret_cast<Function>(found);
  return true;
}

// A table of entry points, loaded at the first call of get() that can load it and then kept for
// the process. `Load` is `bool(Table&, char* why, std::size_t whyBytes)`, which leaves `why`
// empty when memory ran short. get() gives null when the table could not be loaded, with `why`
// null when memory ran short (errno ENOMEM), else the reason in words. Safe from any thread.
template <typename Table>
class LoadedTable {
 public:
  template <typename Load>
  const Table* get(Load load, const char*& why) noexcept {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!loaded_) {
      why_[0] = '\0';
      loaded_ = load(table_, why_, sizeof why_);
      if (!loaded_ && why_[0] == '\0') errno = ENOMEM;
    }
    why = loaded_ || why_[0] == '\0' ? nullptr : why_;
    return loaded_ ? &table_ : nullptr;
  }

 private:
  std::mutex mutex_;
  bool loaded_ = false;
  Table table_{};
  char why_[400] = {};
};

}  // namespace platform
