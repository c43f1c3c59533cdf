// SPDX-License-Identifier: MIT
#pragma once
// A command line as tests write it, and the way a failure message shows one.
#include <string>
#include <vector>

namespace testsupport {

using Args = std::vector<std::string>;

// The arguments each in brackets, so that an empty one or one with spaces shows: "[-o] [a b]".
inline std::string joined(const Args& args) {
  std::string out;
  for (const std::string& a : args) {
    if (!out.empty()) out += ' ';
    out.append("[").append(a).append("]");
  }
  return out;
}

}  // namespace testsupport
