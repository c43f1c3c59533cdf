// SPDX-License-Identifier: MIT
#pragma once
// The TIFF writer's strips of very long rows, deflated in segments side by side. A strip's bytes
// are cut into segments of a fixed size as they come; each segment is compressed on its own from
// a fresh start (raw deflate ending on a sync flush, so that it ends on a byte and refers to
// nothing before it), and the strip is one zlib stream: the header, its segments in order, an
// empty last block and the Adler-32 of the whole strip, combined from the segments' own. A
// segment equal to the one before it is not compressed again, nor handed to another thread:
// equal bytes from a fresh start compress to equal bytes, so the last compressed segment's
// stand for it. Memory stays a few
// segments a thread however long the rows, and a row of hundreds of megabytes is compressed by
// every thread at once instead of one.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/band.h"
#include "imaging/band_sink.h"
#include "imaging/function_ref.h"
#include "imaging/ordered_hand_off.h"
#include "imaging/thread_team.h"
#include "platform/allocation.h"

namespace output {

// `bytes` of blue-green-red as the file's red-green-blue: bytes, or at 16 bits native samples
// as little-endian ones.
void toFileRgb(imaging::SampleDepth depth, const std::uint8_t* bgr, std::uint8_t* rgb, std::size_t bytes) noexcept;
// The same in place, and back again.
void toFileRgbInPlace(imaging::SampleDepth depth, std::uint8_t* pixels, std::size_t bytes) noexcept;
void toBandOrderInPlace(imaging::SampleDepth depth, std::uint8_t* pixels, std::size_t bytes) noexcept;

class SegmentedStrips {
 public:
  // Where the strips' bytes go, in order: appended to strip `strip`, the first bytes of a strip
  // starting it. False when they could not be written.
  using Out = imaging::FunctionRef<bool(std::uint32_t strip, const std::uint8_t* bytes, std::size_t n)>;

  SegmentedStrips() = default;
  SegmentedStrips(const SegmentedStrips&) = delete;
  SegmentedStrips& operator=(const SegmentedStrips&) = delete;
  ~SegmentedStrips();  // stops the helpers

  // `threads` compressing, the calling thread among them; zlib `level`; segments of
  // `segmentBytes`, a multiple of the depth's pixel. False when memory is short.
  bool prepare(int threads, int level, imaging::SampleDepth depth, std::size_t segmentBytes) noexcept;

  // The next bytes of the current strip, blue-green-red as the bands hold them: whole pixels.
  bool feed(const std::uint8_t* bgr, std::size_t n, Out out) noexcept;
  // The current strip's bytes are all in (at least one); the next ones begin the next strip.
  bool endStrip(Out out) noexcept;
  // After the last strip: writes out every segment still in flight and stops the helpers.
  bool finish(Out out) noexcept;

  imaging::SinkError error() const noexcept { return error_.get(); }
  // Segments written from the bytes of the one before them, for tests.
  std::uint64_t reusedSegments() const noexcept { return reused_; }
  // The most bytes a strip of n bytes can take in segments of `segmentBytes`.
  static std::uint64_t stripBound(std::uint64_t n, std::size_t segmentBytes) noexcept;

 private:
  // A segment handed to the threads to compress.
  struct Segment {
    platform::Block<std::uint8_t> pixels;  // as the bands hold them
    std::size_t bytes = 0;
    platform::Block<std::uint8_t> deflated;  // its own compressed bytes, room for the most
    std::size_t deflatedBytes = 0;
    std::uint32_t adler = 1;  // of its bytes as the file holds them
    int error = 0;
  };
  // Each segment of the strips in order, to be written out: a segment handed over, or one equal
  // to the segment before it.
  struct Record {
    long long segment = -1;  // the one handed over; -1 when equal to the one before
    std::size_t bytes = 0;
    std::uint32_t strip = 0;
    bool firstOfStrip = false;
    bool lastOfStrip = false;
  };
  // One thread's compressor and the segment's bytes as the file holds them.
  struct Coder {
    z_stream z{};
    bool ready = false;
    platform::Block<std::uint8_t> rgb;
    Coder() = default;
    Coder(const Coder&) = delete;
    Coder& operator=(const Coder&) = delete;
    ~Coder() {
      if (ready) deflateEnd(&z);
    }
  };
  // The team's one job: part t compresses with coder t + 1 until the hand-off stops.
  struct Helper {
    SegmentedStrips* strips;
    void operator()(int part) const noexcept;
  };

  Segment& slot(long long segment) noexcept { return segments_[static_cast<std::size_t>(segment % window_)]; }
  Record& record(long long n) noexcept { return records_[static_cast<std::size_t>(n % kRecords)]; }
  bool writable(const Record& r) noexcept { return r.segment < 0 || handOff_.finished(r.segment); }
  void compress(long long segment, Coder& coder) noexcept;
  bool submit(bool lastOfStrip, Out out) noexcept;
  bool writeNext(Out out) noexcept;
  bool fail(int code, const char* words) noexcept;

  // Records not yet written out, at most: equal segments waiting behind one being compressed.
  static constexpr int kRecords = 4096;

  std::unique_ptr<Segment[]> segments_;
  int window_ = 0;
  std::unique_ptr<Record[]> records_;
  long long recorded_ = 0;        // records made
  long long recordsWritten_ = 0;  // and written out
  std::unique_ptr<Coder[]> coders_;  // the calling thread's first, then one a helper
  std::size_t segmentBytes_ = 0;
  std::size_t deflatedRoom_ = 0;
  imaging::SampleDepth depth_ = imaging::SampleDepth::Eight;
  int level_ = 6;
  // Segments numbered 0, 1, 2, ... in the order of the strips' bytes, from the thread that fills
  // them to the threads that compress them and back, in order, to the one that writes them.
  imaging::OrderedHandOff handOff_;
  imaging::ThreadTeam team_;
  Helper helper_{this};
  long long filled_ = 0;   // segments handed over; the next one is being filled in the next slot
  long long written_ = 0;  // segments handed over and written out
  std::uint32_t strip_ = 0;     // the strip being filled
  bool stripBegun_ = false;     // a segment of it has been handed over
  platform::Block<std::uint8_t> last_;  // the bytes of the last segment compressed
  std::size_t lastBytes_ = 0;
  std::uint32_t lastAdler_ = 1;
  std::uint32_t stripAdler_ = 1;  // of the strip being written out so far
  std::uint64_t reused_ = 0;
  imaging::FirstError error_;
};

}  // namespace output
