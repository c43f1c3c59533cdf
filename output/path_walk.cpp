// SPDX-License-Identifier: MIT
#include "output/path_walk.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdint>
#include <string>
#include <vector>

namespace output::paths {

// As many links as the kernel follows in one path before it gives up with ELOOP.
constexpr int kMaxLinks = 40;



void splitPath(const std::string& path, std::string& folder, std::string& name) {
  const std::size_t slash = path.rfind('/');
  // assign(count, char) rather than a literal: GCC 12 at -O3 warns falsely (-Wrestrict) on the
  // literal's inlined copy.
  if (slash == std::string::npos) {
    folder.assign(1, '.');
    name = path;
    return;
  }
  if (slash == 0) folder.assign(1, '/');
  else folder = path.substr(0, slash);
  name = path.substr(slash + 1);
}

// The number N when `folder` (resolved) is this process's descriptor folder and `name` is N.
int ownDescriptor(const char* folder, const std::string& name) {
  const std::string pid = std::to_string(getpid());
  const std::string own = "/proc/" + pid + "/fd";
  const std::string tasks = "/proc/" + pid + "/task/";
  const std::string f = folder;
  const bool ours = f == own || (f.rfind(tasks, 0) == 0 && f.size() > 3 && f.compare(f.size() - 3, 3, "/fd") == 0);
  if (!ours || name.empty() || name.size() > 9) return -1;
  int number = 0;
  for (const char c : name) {
    if (c < '0' || c > '9') return -1;
    number = number * 10 + (c - '0');
  }
  return number;
}

// The kernel's rule for links in shared folders (fs.protected_symlinks), kept here too because a
// link to a name still free is followed by hand and the rule may be switched off: in a sticky
// folder that everyone may write, a link is followed only when it belongs to the user or to the
// folder's owner. Otherwise anyone could point a name that another user writes at that user's
// files.
bool mayFollow(const std::string& folder, const struct stat& link) {
  const uid_t user = geteuid();
  if (link.st_uid == user) return true;
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) return false;
  if ((info.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
  return info.st_uid == link.st_uid;
}

// `path` joined with `name`.
std::string joined(const std::string& path, const std::string& name) {
  return path.empty() || path.back() == '/' ? path + name : path + "/" + name;
}

// The links on the way to `folder` (itself included), held to the rule above as the kernel holds
// every link it follows on a path, not only the last: 0, or the errno that ends the walk (EACCES
// with `refused` naming the link, as far as the user wrote it, or ELOOP). A name that is missing
// ends the walk with 0: opening it fails with its own error. Where the way enters /proc, the
// kernel's own links take over, which are no paths.
int checkLinksOnTheWay(const std::string& folder, std::string& refused) {
  std::string at;  // where the walk is, every link on it resolved
  if (folder[0] == '/') {
    at.assign(1, '/');
  } else {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return errno;
    at = cwd;
  }
  std::string shown;  // the path as the user wrote it, until a link is followed
  bool followed = false;
  std::vector<std::string> rest;  // the names still to walk, the next one last
  const auto push = [&rest](const std::string& text) {
    std::vector<std::string> names;
    for (std::size_t start = 0; start <= text.size();) {
      const std::size_t slash = std::min(text.find('/', start), text.size());
      if (slash > start) names.push_back(text.substr(start, slash - start));
      start = slash + 1;
    }
    rest.insert(rest.end(), names.rbegin(), names.rend());
  };
  push(folder);
  for (int links = 0; !rest.empty();) {
    const std::string name = rest.back();
    rest.pop_back();
    if (!followed) shown = shown.empty() ? (folder[0] == '/' ? "/" + name : name) : joined(shown, name);
    if (name == ".") continue;
    if (name == "..") {
      // `at` holds no link, so its parent is the parent on the disk.
      const std::size_t slash = at.rfind('/');
      if (slash == 0 || slash == std::string::npos) at.assign(1, '/');
      else at.resize(slash);
      continue;
    }
    const std::string next = joined(at, name);
    struct stat info {};
    if (lstat(next.c_str(), &info) != 0) return errno == ENOENT || errno == ENOTDIR ? 0 : errno;
    if (!S_ISLNK(info.st_mode)) {
      at = next;
      continue;
    }
    if (++links > kMaxLinks) return ELOOP;
    if (!mayFollow(at, info)) {
      refused = followed ? next : shown;
      return EACCES;
    }
    if (at == "/proc" || at.rfind("/proc/", 0) == 0) return 0;
    char target[PATH_MAX];
    const ssize_t length = readlink(next.c_str(), target, sizeof target);
    if (length < 0) return errno;
    if (static_cast<std::size_t>(length) >= sizeof target) return ENAMETOOLONG;
    const std::string text(target, static_cast<std::size_t>(length));
    if (text[0] == '/') at.assign(1, '/');
    push(text);
    followed = true;
  }
  return 0;
}

Destination followLinks(const std::string& path) {
  Destination d;
  std::string at = path;
  for (int hop = 0;; ++hop) {
    std::string folder, name;
    splitPath(at, folder, name);
    const int onTheWay = checkLinksOnTheWay(folder, d.refusedLink);
    if (onTheWay != 0) {
      d.error = onTheWay;
      d.path = at;
      return d;
    }
    struct stat info {};
    if (lstat(at.c_str(), &info) != 0) {
      if (errno != ENOENT) d.error = errno;
      d.path = at;
      return d;
    }
    d.path = at;
    d.exists = true;
    d.info = info;
    if (!S_ISLNK(info.st_mode)) return d;
    if (hop == kMaxLinks) {
      d.error = ELOOP;
      return d;
    }
    if (!mayFollow(folder, info)) {
      d.error = EACCES;
      d.refusedLink = at;
      return d;
    }
    // The kernel's links to open files are not paths (a pipe's reads "pipe:[123]", a removed
    // file's ends in " (deleted)"): they are opened, never followed by hand.
    char real[PATH_MAX];
    if (realpath(folder.c_str(), real) != nullptr && std::string(real).rfind("/proc/", 0) == 0) {
      d.kernelLink = true;
      d.descriptor = ownDescriptor(real, name);
      return d;
    }
    char target[PATH_MAX];
    const ssize_t length = readlink(at.c_str(), target, sizeof target);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof target) {
      d.error = length < 0 ? errno : ENAMETOOLONG;
      return d;
    }
    const std::string text(target, static_cast<std::size_t>(length));
    at = text[0] == '/' ? text : folder + "/" + text;
    d.exists = false;
  }
}

// A hidden name beside the destination, random enough that other writers do not meet it.
std::string temporaryName() {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[8] = {};
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long long mix = static_cast<unsigned long long>(now.tv_nsec) ^
                             (static_cast<unsigned long long>(getpid()) << 32) ^
                             static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&now));
    for (unsigned char& b : bytes) {
      mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
      b = static_cast<unsigned char>(mix >> 56);
    }
  }
  std::string name = ".parquetta-";
  for (const unsigned char b : bytes) name += kLetters[b % (sizeof kLetters - 1)];
  return name;
}

bool isFolderName(const std::string& name) { return name.empty() || name == "." || name == ".."; }

}  // namespace output::paths
