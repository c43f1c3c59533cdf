// SPDX-License-Identifier: MIT
#pragma once
// Where a path leads, for the safe file writer: the links on the way followed by hand and held
// to the kernel's rule for shared folders, the folder and the name split apart, and the hidden
// temporary name beside a destination. Internal to safe_file.cpp.
#include <sys/stat.h>

#include <string>

namespace output::paths {

// Where a path leads once its links are followed.
struct Destination {
  int error = 0;         // why it cannot be told, 0 otherwise
  std::string path;      // the last name reached: a file, a name still free, or a kernel link
  bool exists = false;   // `path` names something (lstat succeeded)
  struct stat info {};   // lstat of `path` when it exists
  bool kernelLink = false;  // `path` is one of the kernel's links to an open file, under /proc
  int descriptor = -1;   // for a link to one of this process's descriptors: its number
  std::string refusedLink;  // with EACCES: the link that the rule for shared folders refused
};

void splitPath(const std::string& path, std::string& folder, std::string& name);
// The number N when `folder` (resolved) is this process's descriptor folder and `name` is N.
int ownDescriptor(const char* folder, const std::string& name);
// Whether a link in `folder` may be followed under the rule for shared folders.
bool mayFollow(const std::string& folder, const struct stat& link);
// `path` joined with `name`.
std::string joined(const std::string& path, const std::string& name);
// The links on the way to `folder`, held to that rule: 0, or the errno that ends the walk (EACCES
// with `refused` naming the link, or ELOOP).
int checkLinksOnTheWay(const std::string& folder, std::string& refused);
// Where `path` leads once its links are followed.
Destination followLinks(const std::string& path);
// A hidden name beside the destination, random enough that other writers do not meet it.
std::string temporaryName();
bool isFolderName(const std::string& name);

}  // namespace output::paths
