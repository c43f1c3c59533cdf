// SPDX-License-Identifier: MIT
#pragma once
// Finding the programs of the build that tests start as real processes.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace testsupport {

// The program `name` in the build folder that ctest names in PARQUETTA_BUILD_DIR, or an empty
// path when the variable is unset or the file is no executable; `why` then says which.
inline std::filesystem::path builtProgram(const char* name, std::string& why) {
  const char* build = std::getenv("PARQUETTA_BUILD_DIR");
  if (build == nullptr) {
    why = "PARQUETTA_BUILD_DIR is not set (ctest sets it to the build folder)";
    return {};
  }
  const std::filesystem::path program = std::filesystem::path(build) / name;
  if (access(program.c_str(), X_OK) != 0) {
    why = program.string() + " is not an executable";
    return {};
  }
  return program;
}

}  // namespace testsupport
