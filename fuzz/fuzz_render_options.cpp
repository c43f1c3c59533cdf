// SPDX-License-Identifier: MIT
// parseRenderOptions on arbitrary argument vectors (the input split at NUL bytes). Whatever it
// accepts must lie in the ranges that the renderer relies on; whatever it refuses must say why.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "settings/render_options.h"
#include "platform/codepage.h"

namespace {

// Turns the fuzzer's bytes into an argument vector, parses it once and tests the resulting options
// one rule at a time. The first broken rule prints the arguments in brackets, so that empty ones
// and spaces show, and aborts, which the fuzzer records as a crash.
[[noreturn]] void fail(const char* what, const std::vector<std::string>& arguments) {
  std::fprintf(stderr, "%s; arguments:", what);
  for (const std::string& a : arguments) std::fprintf(stderr, " [%s]", a.c_str());
  std::fputc('\n', stderr);
  std::abort();
}

bool isWindows1252RoundTrip(const std::string& bytes) {
  // A conversion back that yields nothing counts as a failed round trip.
  const auto back = platform::utf8ToWindows1252(platform::windows1252ToUtf8(bytes));
  return back && *back == bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Starts with one empty argument, so n NUL bytes make n + 1 arguments: a, NUL, NUL, b gives "a",
  // "" and "b".
  std::vector<std::string> arguments(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0)
      arguments.emplace_back();
    else
      arguments.back() += static_cast<char>(data[i]);
  }
  // Lets the parser also meet a vector with no arguments at all.
  if (size == 0) arguments.clear();

  const settings::ParsedOptions parsed = settings::parseRenderOptions(arguments);
  const settings::RenderOptions& o = parsed.options;
  // The options of a refused vector are not checked.
  if (!parsed.error.empty()) return 0;

  if (o.width < 1 || o.height < 1) fail("accepted a side below 1", arguments);
  if (o.repeat < 1) fail("accepted a repeat below 1", arguments);
  if (o.shift < 0) fail("accepted a negative shift", arguments);
  if (o.dpi < 1 || o.dpi > 2400) fail("accepted a resolution outside 1 to 2400", arguments);
  if (o.text.size() > 255) fail("accepted a text of more than 255 bytes", arguments);
  if (o.fontFace.empty() || o.fontFace.size() > 31) fail("accepted a face name outside 1 to 31 bytes", arguments);
  if (!isWindows1252RoundTrip(o.text) || !isWindows1252RoundTrip(o.fontFace))
    fail("kept text that is not Windows-1252", arguments);
  // Help and version requests may leave the output empty.
  if (!o.help && !o.version && o.output.empty()) fail("accepted a render without -o", arguments);
  return 0;
}
