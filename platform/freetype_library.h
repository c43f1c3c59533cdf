// SPDX-License-Identifier: MIT
#pragma once
// The process's one FreeType library and the faces opened from it, with FreeType's memory routed
// through the counting point (platform/allocation.h) so that a test can fail any of its
// allocations. Internal to the font code.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <mutex>

namespace platform {

// The one place where an FT_Error becomes a result.
[[nodiscard]] constexpr bool ftSucceeded(FT_Error error) noexcept { return error == 0; }

// The process's FreeType library. Every face holds a reference to it, so the library outlives
// the last face whatever the order in which statics and fonts are destroyed.
class FreeTypeLibrary {
 public:
  explicit FreeTypeLibrary(FT_Library library) noexcept : library_(library) {}
  FreeTypeLibrary(FreeTypeLibrary&& other) noexcept;
  FreeTypeLibrary& operator=(FreeTypeLibrary&& other) noexcept;
  ~FreeTypeLibrary();
  FT_Library get() const noexcept { return library_; }

 private:
  FT_Library library_;
};

// The process's library, made at the first call that can have one: a failure is not kept.
std::shared_ptr<const FreeTypeLibrary> processLibrary() noexcept;

// FreeType lets several threads share one library only while faces are made and done one at a
// time; everything else on a face is the business of the one thread that uses it.
std::mutex& faceListMutex() noexcept;

// Every call into FreeType is made inside a FreeTypeCall. FreeType 2.12 does not report every
// allocation failure: it makes the bytecode interpreter's context without checking that it could
// (tt_size_init_bytecode) and then crashes on it, draws a glyph unhinted when hinting runs short,
// and FT_Add_Default_Modules drops a module that it cannot allocate. So within a call an
// allocation that is to fail is given all the same, a real shortage is passed on, and either
// fails the call once it is back, as hadMemory() tells, whatever FreeType made of it. (A real
// shortage of the interpreter's few hundred bytes would still crash FreeType; that cannot be
// prevented from outside it.)
class FreeTypeCall {
 public:
  FreeTypeCall() noexcept;
  ~FreeTypeCall();
  FreeTypeCall(const FreeTypeCall&) = delete;
  FreeTypeCall& operator=(const FreeTypeCall&) = delete;
  // False when memory ran short during the call: its result must not be used.
  bool hadMemory() const noexcept;
};

// A face of the process's library; move-only, done (under faceListMutex) when destroyed.
class FreeTypeFace {
 public:
  FreeTypeFace() noexcept = default;
  FreeTypeFace(std::shared_ptr<const FreeTypeLibrary> library, FT_Face face) noexcept
      : library_(std::move(library)), face_(face) {}
  FreeTypeFace(FreeTypeFace&& other) noexcept;
  FreeTypeFace& operator=(FreeTypeFace&& other) noexcept;
  ~FreeTypeFace();
  FT_Face get() const noexcept { return face_; }

 private:
  std::shared_ptr<const FreeTypeLibrary> library_;
  FT_Face face_ = nullptr;
};

}  // namespace platform
