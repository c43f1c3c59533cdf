// SPDX-License-Identifier: MIT
#include "platform/freetype_library.h"

#include FT_MODULE_H

#include <cstdlib>
#include <utility>

#include "platform/allocation.h"
#include "platform/font_libraries.h"

namespace platform {
namespace {

// In the static TLS block, which a thread gets whole when it starts (or fails to start): a
// module's dynamic TLS is allocated on a thread's first touch instead, and glibc aborts the
// process when that allocation fails, as it can under an address-space limit in the Python
// module, loaded with dlopen.
[[gnu::tls_model("initial-exec")]] thread_local int t_calls = 0;          // FreeTypeCalls open on this thread
[[gnu::tls_model("initial-exec")]] thread_local bool t_shortage = false;  // an allocation since the outermost one opened was short

void* giveFreeType(void* block, bool permitted) noexcept {
  if (!permitted || block == nullptr) t_shortage = true;
  return block;
}
void* freeTypeAllocate(FT_Memory, long size) {
  const auto bytes = static_cast<std::size_t>(size);
  if (t_calls == 0) return allocateBlock(bytes);
  const bool permitted = allocationPermitted();
  return giveFreeType(std::malloc(bytes), permitted);
}
void freeTypeFree(FT_Memory, void* block) { std::free(block); }
void* freeTypeReallocate(FT_Memory, long, long newSize, void* block) {
  const auto bytes = static_cast<std::size_t>(newSize);
  if (t_calls == 0) return reallocateBlock(block, bytes);
  const bool permitted = allocationPermitted();
  return giveFreeType(std::realloc(block, bytes), permitted);
}

FT_MemoryRec_ g_freeTypeMemory{nullptr, freeTypeAllocate, freeTypeFree, freeTypeReallocate};

// The modules that the scalable faces fontconfig may hand over need: their drivers, the
// drivers' helpers, the automatic hinter and the antialiasing rasteriser. Without one of them a
// face would fail to open (and another be drawn instead) or be drawn differently.
constexpr const char* kNeededModules[] = {"truetype", "cff", "type1", "t1cid", "pfr", "sfnt",
                                          "psaux", "psnames", "pshinter", "autofitter", "smooth"};

std::shared_ptr<const FreeTypeLibrary> makeLibrary() noexcept {
  const char* unloaded = nullptr;
  if (loadFontLibraries(unloaded) == nullptr) return nullptr;
  const FreeTypeCall call;
  FT_Library raw = nullptr;
  if (!ftSucceeded(fontCalls().FT_New_Library(&g_freeTypeMemory, &raw))) return nullptr;
  FreeTypeLibrary owned(raw);
  fontCalls().FT_Add_Default_Modules(raw);
  for (const char* name : kNeededModules)
    if (fontCalls().FT_Get_Module(raw, name) == nullptr) return nullptr;
  fontCalls().FT_Set_Default_Properties(raw);
  if (!call.hadMemory() || !allocationPermitted()) return nullptr;
  try {
    return std::make_shared<const FreeTypeLibrary>(std::move(owned));
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

FreeTypeLibrary::FreeTypeLibrary(FreeTypeLibrary&& other) noexcept
    : library_(std::exchange(other.library_, nullptr)) {}
FreeTypeLibrary& FreeTypeLibrary::operator=(FreeTypeLibrary&& other) noexcept {
  std::swap(library_, other.library_);
  return *this;
}
FreeTypeLibrary::~FreeTypeLibrary() {
  if (library_ != nullptr) fontCalls().FT_Done_Library(library_);
}

std::shared_ptr<const FreeTypeLibrary> processLibrary() noexcept {
  static std::mutex mutex;
  static std::shared_ptr<const FreeTypeLibrary> library;
  const std::lock_guard<std::mutex> lock(mutex);
  if (!library) library = makeLibrary();
  return library;
}

std::mutex& faceListMutex() noexcept {
  static std::mutex mutex;
  return mutex;
}

FreeTypeCall::FreeTypeCall() noexcept {
  if (t_calls++ == 0) t_shortage = false;
}
FreeTypeCall::~FreeTypeCall() { --t_calls; }
bool FreeTypeCall::hadMemory() const noexcept { return !t_shortage; }

FreeTypeFace::FreeTypeFace(FreeTypeFace&& other) noexcept
    : library_(std::move(other.library_)), face_(std::exchange(other.face_, nullptr)) {}
FreeTypeFace& FreeTypeFace::operator=(FreeTypeFace&& other) noexcept {
  std::swap(library_, other.library_);
  std::swap(face_, other.face_);
  return *this;
}
FreeTypeFace::~FreeTypeFace() {
  if (face_ != nullptr) {
    const std::lock_guard<std::mutex> lock(faceListMutex());
    fontCalls().FT_Done_Face(face_);
  }
}

}  // namespace platform
