// SPDX-License-Identifier: MIT
#pragma once

namespace app {

// The folder of the running executable, where the first save opens.

// The executable's folder with a trailing '/', zero-terminated; empty when it does not fit.
extern char g_moduleDirectory[256];

// Fills g_moduleDirectory from /proc/self/exe, or from the current directory when the
// executable's path cannot be read. A path that does not fit the 256 bytes leaves it empty.
void findModuleDirectory();

// The folder part of `path` up to and including its last '/', into `out` (256 bytes); empty when
// the path has no '/'. Split out so the rule can be tested with any path.
void directoryOfPath(const char* path, char (&out)[256]);

// Appends '/' to a non-empty `directory` that does not end in one; empties it when there is no
// room for the '/'.
void ensureTrailingSlash(char (&directory)[256]);

// The folder where the first save of a run opens: `moduleDirectory`, unless it is there but this
// user may not write in it, as in an installed copy's folder (such as /usr/bin); then the working
// directory, with a trailing '/'. `moduleDirectory` as it is when the working directory cannot be
// had in 256 bytes.
void firstSaveDirectory(const char* moduleDirectory, char (&out)[256]);

}  // namespace app
