// SPDX-License-Identifier: MIT
#include "app/module_directory.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace app {

char g_moduleDirectory[256];

void directoryOfPath(const char* path, char (&out)[256]) {
  std::memset(out, 0, sizeof out);
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return;
  const std::size_t length = static_cast<std::size_t>(slash - path) + 1;
  if (length >= sizeof out) return;
  std::memcpy(out, path, length);
}

void ensureTrailingSlash(char (&directory)[256]) {
  const std::size_t length = std::strlen(directory);
  if (length == 0 || directory[length - 1] == '/') return;
  if (length + 1 >= sizeof directory) {
    std::memset(directory, 0, sizeof directory);
    return;
  }
  directory[length] = '/';
  directory[length + 1] = '\0';
}

void findModuleDirectory() {
  std::memset(g_moduleDirectory, 0, sizeof g_moduleDirectory);
  char path[PATH_MAX + 1] = {};
  const ssize_t count = readlink("/proc/self/exe", path, PATH_MAX);
  if (count > 0) {
    // A path of 256 bytes or more does not fit the field: the directory stays empty.
    if (count < static_cast<ssize_t>(sizeof g_moduleDirectory)) directoryOfPath(path, g_moduleDirectory);
  } else if (getcwd(g_moduleDirectory, sizeof g_moduleDirectory) == nullptr) {
    std::memset(g_moduleDirectory, 0, sizeof g_moduleDirectory);
  }
  ensureTrailingSlash(g_moduleDirectory);
}

void firstSaveDirectory(const char* moduleDirectory, char (&out)[256]) {
  std::memset(out, 0, sizeof out);
  std::strncpy(out, moduleDirectory, sizeof out - 1);
  // Only a folder that is there but closed to this user moves the first save; a folder that is
  // gone (the program deleted while it runs) keeps the rule as it was.
  if (out[0] == '\0' || ::access(out, W_OK | X_OK) == 0 || (errno != EACCES && errno != EROFS && errno != EPERM))
    return;
  char current[256] = {};
  if (::getcwd(current, sizeof current) == nullptr) return;
  ensureTrailingSlash(current);
  if (current[0] != '\0') std::memcpy(out, current, sizeof out);
}

}  // namespace app
