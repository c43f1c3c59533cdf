// SPDX-License-Identifier: MIT
#include "output/exr_library.h"

#include "platform/loaded_library.h"

namespace output {

// Hands out one process-wide table of OpenEXR entry points, in one of two ways chosen at build
// time. With a library name defined, the table is filled at run time by opening the library and
// binding each listed entry; otherwise it is a constant holding the linked functions' addresses.
// Both ways expand the same list that declares the table's fields.
const ExrLibrary* exrLibrary(const char*& why) noexcept {
#ifdef PARQUETTA_OPENEXR_SONAME
  // Room for the library (about a MiB mapped) and what its first calls take.
  constexpr std::size_t kLoadRoom = std::size_t{8} << 20;
  static platform::LoadedTable<ExrLibrary> table;
  return table.get(
      [](ExrLibrary& l, char* words, std::size_t wordBytes) noexcept {
        void* handle = platform::openLibrary(PARQUETTA_OPENEXR_SONAME, "OpenEXR", kLoadRoom, words, wordBytes);
        if (handle == nullptr) return false;
// Expanded once for each listed entry: #name is the symbol to look up, l.name the field it fills.
// The first one missing ends the binding with false, so a partly filled table is not reported as
// loaded.
#define PARQUETTA_EXR_BIND(name)                                                         \
  if (!platform::bindEntry(handle, #name, l.name)) {                                     \
    platform::noteMissingEntry(PARQUETTA_OPENEXR_SONAME, "OpenEXR", #name, words, wordBytes); \
    return false;                                                                        \
  }
        PARQUETTA_EXR_CALLS(PARQUETTA_EXR_BIND)
#undef PARQUETTA_EXR_BIND
        return true;
      },
      why);
#else
// The trailing comma makes the expansion an initialiser list, whose order matches the fields
// because both come from the same list.
#define PARQUETTA_EXR_LINKED(name) &::name,
  static constexpr ExrLibrary linked{PARQUETTA_EXR_CALLS(PARQUETTA_EXR_LINKED)};
#undef PARQUETTA_EXR_LINKED
  // Nothing can fail here, so any earlier reason is cleared.
  why = nullptr;
  return &linked;
#endif
}

}  // namespace output
