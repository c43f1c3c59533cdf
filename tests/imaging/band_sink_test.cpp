// SPDX-License-Identifier: MIT
// The fan-out hands each band to every sink, stops at the first that refuses and reports that
// sink's own reason; a sink that works beside the others runs their takes meanwhile.
#include "imaging/band_sink.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

namespace {

using imaging::Band;
using imaging::BandFanOut;
using imaging::FunctionRef;
using imaging::ImageSize;
using imaging::SinkError;
using imaging::SinkRef;

// Records what it is given in `log`; refuses band `refuseAt` (top row), or begin when -1.
struct Recorder {
  explicit Recorder(std::string n, int refuse = -2, int c = 0, const char* w = nullptr)
      : name(std::move(n)), refuseAt(refuse), code(c), words(w) {}

  std::string name;
  int refuseAt;
  int code;
  const char* words;
  imaging::FirstError error_;

  bool begin(std::string& log, ImageSize size) {
    log_ = &log;
    *log_ += name + " begin " + std::to_string(size.width) + "x" + std::to_string(size.height) + "; ";
    return refuseAt == -1 ? error_.fail(code, words) : true;
  }
  bool take(const Band& band) {
    *log_ += name + " " + std::to_string(band.top) + "; ";
    return band.top == refuseAt ? error_.fail(code, words) : true;
  }
  bool finish() {
    *log_ += name + " finish; ";
    return true;
  }
  SinkError error() const { return error_.get(); }
  std::string* log_ = nullptr;
};

// The same, with the take that runs the other sinks meanwhile, as a sink on workers does.
struct BesideRecorder : Recorder {
  using Recorder::Recorder;
  using Recorder::take;
  bool take(const Band& band, FunctionRef<void()> meanwhile) {
    *log_ += name + " starts " + std::to_string(band.top) + "; ";
    meanwhile();
    return take(band);
  }
};

Band bandAt(int top) {
  Band band;
  band.width = 4;
  band.imageHeight = 6;
  band.top = top;
  band.rows = 2;
  band.stride = 12;
  return band;
}

// Begin, three bands of two rows, finish: true when the fan-out took it all.
bool feed(BandFanOut& fanOut) {
  bool ok = fanOut.begin({4, 6});
  for (int top = 0; ok && top < 6; top += 2) ok = fanOut.take(bandAt(top));
  return ok && fanOut.finish();
}

TEST(BandFanOut, EverySinkTakesEveryBandInOrder) {
  std::string log;
  Recorder a("a"), b("b");
  const SinkRef sinks[] = {{a, log}, {b, log}};
  BandFanOut fanOut(sinks, 2);
  EXPECT_TRUE(feed(fanOut));
  EXPECT_TRUE(fanOut.result().ok());
  EXPECT_EQ(log, "a begin 4x6; b begin 4x6; a 0; b 0; a 2; b 2; a 4; b 4; a finish; b finish; ");
}

TEST(BandFanOut, StopsAtTheFirstRefusalAndKeepsItsReason) {
  struct Case {
    const char* why;
    int refuseA, refuseB;
    int sink;
    int code;
    const char* log;
  };
  const Case cases[] = {
      {"b refuses its begin", -2, -1, 1, ENOSPC, "a begin 4x6; b begin 4x6; "},
      {"a refuses its begin: b is never begun", -1, -2, 0, ENOMEM, "a begin 4x6; "},
      {"b refuses band 2: no band follows", -2, 2, 1, ENOSPC, "a begin 4x6; b begin 4x6; a 0; b 0; a 2; b 2; "},
      {"a refuses band 2: b never sees it", 2, -2, 0, ENOMEM, "a begin 4x6; b begin 4x6; a 0; b 0; a 2; "},
  };
  for (const Case& c : cases) {
    std::string log;
    Recorder a("a", c.refuseA, ENOMEM, "out of memory");
    Recorder b("b", c.refuseB, ENOSPC);
    const SinkRef sinks[] = {{a, log}, {b, log}};
    BandFanOut fanOut(sinks, 2);
    EXPECT_FALSE(feed(fanOut)) << c.why;
    EXPECT_EQ(log, c.log) << c.why;
    EXPECT_EQ(fanOut.result().sink, c.sink) << c.why;
    EXPECT_EQ(fanOut.result().error.code, c.code) << c.why;
    EXPECT_FALSE(fanOut.take(bandAt(4))) << c.why << ": a stopped fan-out takes nothing more";
    EXPECT_EQ(fanOut.result().sink, c.sink) << c.why << ": the first failure stays";
  }
}

TEST(BandFanOut, ASinkOnWorkersRunsTheOthersMeanwhileAndTheFirstGivenIsReported) {
  std::string log;
  Recorder image("image", 2, EIO);
  BesideRecorder thumbnail("thumbnail", 2, ENOMEM);
  const SinkRef sinks[] = {{image, log}, {thumbnail, log}};
  BandFanOut fanOut(sinks, 2);
  EXPECT_FALSE(feed(fanOut));
  EXPECT_EQ(log,
            "image begin 4x6; thumbnail begin 4x6; thumbnail starts 0; image 0; thumbnail 0; "
            "thumbnail starts 2; image 2; thumbnail 2; ");
  EXPECT_EQ(fanOut.result().sink, 0) << "both refused band 2: the image, given first, is reported";
  EXPECT_EQ(fanOut.result().error.code, EIO);
}

}  // namespace
