// SPDX-License-Identifier: MIT
#include "settings/progress_line.h"

#include <cmath>
#include <string>

namespace settings {

namespace {

// A run that looks like taking longer than this shows the line on a terminal; the first guess
// waits this long, so that it is made on more than a band or two.
constexpr double kLongRunSeconds = 1.0;
constexpr double kFirstGuessSeconds = 0.25;
// How often the line is rewritten on a terminal, and written elsewhere.
constexpr double kTerminalEvery = 0.1;
constexpr double kLogEvery = 1.0;

// 0:07, 12:34, 1:02:03.
std::string clockTime(double seconds) {
  const long long whole = seconds < 0 ? 0 : static_cast<long long>(std::llround(seconds));
  const long long hours = whole / 3600;
  const long long minutes = whole / 60 % 60;
  const long long rest = whole % 60;
  char text[48];
  if (hours > 0) std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", hours, minutes, rest);
  else std::snprintf(text, sizeof text, "%lld:%02lld", minutes, rest);
  return text;
}

}  // namespace

ProgressLine::ProgressLine(std::FILE* err, Show show, bool terminal) : err_(err), show_(show), terminal_(terminal) {}

std::string ProgressLine::text(double fraction, double elapsed) {
  const int percent = static_cast<int>(std::floor(fraction * 100));
  std::string line = std::to_string(percent) + "% of rows, " + clockTime(elapsed) + " elapsed";
  if (fraction > 0 && fraction < 1) line += ", " + clockTime(elapsed * (1 - fraction) / fraction) + " left";
  return line;
}

void ProgressLine::update(double fraction) {
  if (show_ == Show::Never || fraction <= 0) return;
  const Clock::time_point now = Clock::now();
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  if (show_ == Show::Long && !everShown_ && (elapsed < kFirstGuessSeconds || elapsed / fraction < kLongRunSeconds))
    return;
  const double since = std::chrono::duration<double>(now - lastShown_).count();
  if (everShown_ && since < (terminal_ ? kTerminalEvery : kLogEvery) && fraction < 1) return;
  const std::string line = "parquetta-render: " + text(fraction, elapsed);
  if (terminal_) std::fprintf(err_, "\r%s\033[K", line.c_str());
  else std::fprintf(err_, "%s\n", line.c_str());
  std::fflush(err_);
  lastShown_ = now;
  shown_ = terminal_;
  everShown_ = true;
}

void ProgressLine::clear() {
  if (!shown_) return;
  std::fputs("\r\033[K", err_);
  std::fflush(err_);
  shown_ = false;
}

}  // namespace settings
