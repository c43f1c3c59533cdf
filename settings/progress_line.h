// SPDX-License-Identifier: MIT
#pragma once
// The renderer's progress line on stderr: the percent of the image's rows done, the time elapsed
// and the time left, rewritten in place on a terminal and cleared at the end, so that a long
// run says how far it is and a short one says nothing.
#include <chrono>
#include <cstdio>

namespace settings {

class ProgressLine {
 public:
  enum class Show {
    Never,   // -q, or no terminal and no --progress
    Long,    // a terminal: once the run looks like taking over about a second
    Always,  // --progress: from the first band, on a terminal or not
  };
  // `terminal`: whether `err` is one; the line is rewritten in place there, and elsewhere each
  // update is a line of its own, at most one a second.
  ProgressLine(std::FILE* err, Show show, bool terminal);
  ~ProgressLine() { clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // The rows done so far, as a fraction of the image's (0 to 1), between bands.
  void update(double fraction);
  // Takes the line off a terminal, before a message or at the end of the run.
  void clear();

  // "42% of rows, 0:03 elapsed, 0:04 left": the line's words for a fraction done after `elapsed`
  // seconds.
  static std::string text(double fraction, double elapsed);

 private:
  using Clock = std::chrono::steady_clock;
  std::FILE* err_;
  Show show_;
  bool terminal_;
  Clock::time_point start_ = Clock::now();
  Clock::time_point lastShown_{};
  bool shown_ = false;     // the line is on the terminal now
  bool everShown_ = false;
};

}  // namespace settings
