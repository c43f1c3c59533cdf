// SPDX-License-Identifier: MIT
#pragma once
// An independent reader of 16-bit PNG and TIFF files: vips (Debian's libvips-tools), in a separate
// process, gives the samples as they are, where Pillow reads such files as their high bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace testsupport {

// vips's raw samples (native order, red-green-blue, top row first) and its word for the format.
// `raw` is a scratch file for vips's output. `format` gets vips's word for the sample format.
inline std::vector<std::uint16_t> readWithVips(const std::filesystem::path& path, const std::filesystem::path& raw,
                                               std::string& format) {
  const std::string header = "vipsheader -f format '" + path.string() + "' 2>&1";
  FILE* pipe = ::popen(header.c_str(), "r");
  char word[64] = {};
  if (pipe != nullptr) {
    if (std::fgets(word, sizeof word, pipe) == nullptr) word[0] = '\0';
    ::pclose(pipe);
  }
  format = std::string(word).substr(0, std::string(word).find('\n'));
  if (std::system(("vips rawsave '" + path.string() + "' '" + raw.string() + "' 2>/dev/null").c_str()) != 0) return {};
  const std::vector<std::uint8_t> bytes = readBytes(raw);
  std::vector<std::uint16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

}  // namespace testsupport
