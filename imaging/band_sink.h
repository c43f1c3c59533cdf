// SPDX-License-Identifier: MIT
#pragma once
// The one shape of every consumer of bands (a file format, the thumbnail, the document's bitmap)
// and the one fan-out that hands a producer's bands to several of them.
//
// A sink is a plain class with these members and nothing else in common (no base class):
//
//   bool begin(Target& target, imaging::ImageSize size);
//       Gets ready for a size.width x size.height picture that goes to `target` (a SafeFile for a
//       file format, a bitmap for the document, a handle that receives the thumbnail). The
//       target must outlive finish().
//   bool take(const imaging::Band& band);
//       The next band, or the next piece of a row (Band::isPiece). Bands come top to bottom;
//       a sink that needs whole rows refuses pieces.
//   bool finish();
//       After the last band: completes the target (a file is left for the caller to commit).
//   imaging::SinkError error() const;
//       The first failure and its reason; it stays failed, later calls change nothing.
//
// Each verb returns false on failure, keeping the reason; after a failure every verb fails.
// A sink whose take spreads the band over the worker pool may also have
//   bool take(const imaging::Band& band, imaging::FunctionRef<void()> meanwhile);
// which runs `meanwhile` exactly once on the calling thread while the workers work; the fan-out
// then runs the other sinks' takes there.
//
// A sink that copies each band's bytes whole to a bottom-up destination may also have
//   std::size_t copyOrigin() const;
// after begin: where that destination starts (see kCopyAlignment); the fan-out gives the
// producer the first sink's that has one, so that it can place band memory for that copy.
//
// Adding a format: one sink class in its own file with these four members, and one row in the
// format table (kImageFormats in output/image_file.h), which gives the
// command line and the desktop program its name, extension and sink.
#include <cerrno>
#include <cstddef>

#include "imaging/band.h"
#include "imaging/function_ref.h"

namespace imaging {

// A picture's size and the depth of the bands that will come; a sink that cannot hold the
// depth refuses it at begin.
struct ImageSize {
  int width = 0;
  int height = 0;
  SampleDepth depth = SampleDepth::Eight;
};

// Why a sink failed. `code` is an errno value (EINVAL for misuse such as a band out of order,
// ENOMEM, or the file's own error); `words` says it for a person (static text, never freed),
// e.g. "out of memory" or "the thumbnail would have a side of 0 pixels"; null means the code's
// strerror text says it all.
struct SinkError {
  int code = 0;                 // 0 while there has been no failure
  const char* words = nullptr;

  bool failed() const noexcept { return code != 0; }
};

// A sink's first failure: remembers the first and ignores the rest. fail() returns false, so
// that a verb can end with `return error_.fail(ENOMEM, "out of memory");`.
class FirstError {
 public:
  bool fail(int code, const char* words = nullptr) noexcept {
    if (error_.code == 0) error_ = SinkError{code != 0 ? code : EIO, words};
    return false;
  }
  bool failed() const noexcept { return error_.code != 0; }
  SinkError get() const noexcept { return error_; }
  void clear() noexcept { error_ = SinkError{}; }

 private:
  SinkError error_;
};

// A non-owning reference to one sink and its target, for the fan-out: built from any class with
// the members above. Both must outlive the reference.
class SinkRef {
 public:
  template <typename Sink, typename Target>
  SinkRef(Sink& sink, Target& target) noexcept
      : sink_(&sink),
        target_(const_cast<void*>(static_cast<const void*>(&target))),
        begin_([](void* s, void* t, ImageSize size) {
          return static_cast<Sink*>(s)->begin(*static_cast<Target*>(t), size);
        }),
        take_([](void* s, const Band& band) { return static_cast<Sink*>(s)->take(band); }),
        finish_([](void* s) { return static_cast<Sink*>(s)->finish(); }),
        error_([](const void* s) { return static_cast<const Sink*>(s)->error(); }) {
    if constexpr (requires(const Sink& s) { s.copyOrigin(); })
      copyOrigin_ = [](const void* s) -> std::size_t { return static_cast<const Sink*>(s)->copyOrigin(); };
    if constexpr (requires(Sink& s, const Band& b, FunctionRef<void()> m) { s.take(b, m); })
      takeBeside_ = [](void* s, const Band& band, FunctionRef<void()> meanwhile) {
        return static_cast<Sink*>(s)->take(band, meanwhile);
      };
  }

  bool begin(ImageSize size) const { return begin_(sink_, target_, size); }
  bool take(const Band& band) const { return take_(sink_, band); }
  // Takes the band while `meanwhile` runs on this thread (after it, for a sink without workers).
  bool take(const Band& band, FunctionRef<void()> meanwhile) const {
    if (takeBeside_ != nullptr) return takeBeside_(sink_, band, meanwhile);
    meanwhile();
    return take_(sink_, band);
  }
  bool spreadsOverWorkers() const noexcept { return takeBeside_ != nullptr; }
  bool hasCopyOrigin() const noexcept { return copyOrigin_ != nullptr; }
  std::size_t copyOrigin() const { return copyOrigin_ != nullptr ? copyOrigin_(sink_) : 0; }
  bool finish() const { return finish_(sink_); }
  SinkError error() const { return error_(sink_); }

 private:
  void* sink_;
  void* target_;
  bool (*begin_)(void*, void*, ImageSize);
  bool (*take_)(void*, const Band&);
  bool (*takeBeside_)(void*, const Band&, FunctionRef<void()>) = nullptr;
  std::size_t (*copyOrigin_)(const void*) = nullptr;
  bool (*finish_)(void*);
  SinkError (*error_)(const void*);
};

// Where a fan-out stopped: the index of the sink that failed (in the order given) and its
// error; sink -1 when every sink did its part.
struct FanOutResult {
  int sink = -1;
  SinkError error;

  bool ok() const noexcept { return sink < 0; }
};

// Hands every band to each of `sinks` in turn: begin all, take each band, finish all, stopping
// at the first sink that fails (no sink sees a band after a refusal). A sink that spreads its
// take over the workers runs the others' takes meanwhile; when several refuse the same band the
// one given first is reported. Up to kMaxSinks sinks.
class BandFanOut {
 public:
  static constexpr int kMaxSinks = 8;

  // `sinks` must outlive the fan-out; count at most kMaxSinks.
  BandFanOut(const SinkRef* sinks, int count) noexcept;

  // begin() of every sink, in order; false at the first that fails.
  bool begin(ImageSize size);
  // The band to every sink; false when one refuses it.
  bool take(const Band& band);
  // finish() of every sink, in order; false at the first that fails.
  bool finish();
  // After begin: the copy origin of the first sink that has one, else 0.
  std::size_t copyOrigin() const;
  // The first failure seen; ok() while there has been none.
  FanOutResult result() const noexcept { return result_; }

 private:
  bool stop(int sink) noexcept;
  bool takeFrom(int position, const Band& band, bool* refused);

  const SinkRef* sinks_;
  int count_;
  int order_[kMaxSinks];  // sinks that spread over the workers first, so they overlap the rest
  FanOutResult result_;
};

}  // namespace imaging
