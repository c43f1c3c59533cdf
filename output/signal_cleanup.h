#pragma once
// Names in folders that must not outlive the process when SIGINT, SIGTERM or SIGHUP ends it: a
// named temporary file, or a file that a half-finished set of replacements has to put back. The
// handler (installed with the first entry, for each of the three signals that is not ignored)
// runs every armed entry, then lets the signal take its course: the handler that was there
// before is called, or the default action ends the process by the same signal.

// Arms an entry that removes `name` in `folder` (a descriptor that must stay open while the
// entry is armed) or, when `renameTo` is given, renames `name` over `renameTo` there. Returns the
// entry to disarm, or -1 when the table is full or a name is too long: then the name is simply
// not cleaned up.
int armSignalCleanup(int folder, const char* name, const char* renameTo = nullptr) noexcept;

// Disarms an entry from armSignalCleanup; -1 is ignored. Disarm before the folder is closed.
void disarmSignalCleanup(int entry) noexcept;
