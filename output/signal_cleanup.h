// SPDX-License-Identifier: MIT
#pragma once
#include <sys/types.h>

namespace output {

// Names in folders that must not outlive the process when a signal ends it: a named temporary
// file, or a file that a half-finished set of replacements has to put back. The handler
// (installed with the first entry, for every signal whose default action ends the process and
// that is not ignored) runs every armed entry, then lets the signal take its course: the handler
// that was there before is called, or the default action ends the process by the same signal.
// SIGKILL and SIGSTOP cannot be caught: what they leave is the caller's to keep small.

// What an entry does to its name when a signal comes.
struct CleanupEntry {
  int folder = -1;                  // a descriptor that must stay open while the entry is armed
  const char* name = nullptr;       // removed, unless it holds the file to put back
  const char* renameTo = nullptr;   // null: only remove `name`
  // A file (st_dev, st_ino; inode 0: none). Without renameTo, `name` is removed only while it is
  // this file. With renameTo, `name` is renamed over renameTo while it is this file, and any
  // other file under `name` is removed. An entry armed before a rename is then right whether the
  // signal comes before the rename, during it or after it.
  dev_t device = 0;
  ino_t inode = 0;
};

// Arms an entry. Returns the entry to disarm, or -1 when the table is full or a name is too
// long: then the name is simply not cleaned up.
int armSignalCleanup(const CleanupEntry& entry) noexcept;
// An entry that removes `name` in `folder`.
int armSignalCleanup(int folder, const char* name) noexcept;

// Disarms an entry from armSignalCleanup; -1 is ignored. Disarm before the folder is closed.
void disarmSignalCleanup(int entry) noexcept;

// While files are being put in place (SafeFile::commitAll), a signal that asks the process to end
// waits: the handler notes it and returns, so that the files are left all old or all new and
// with no second name, whichever thread the signal lands on. The last thread to end its deferral
// then handles the signal as it would have: every armed entry runs and the signal takes its
// course. Faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS), SIGABRT and SIGPIPE, which
// belong to the thread that caused them, are never held back. Calls nest and may come from
// several threads at once.
void beginSignalDeferral() noexcept;
// True while a held-back signal waits that will end the process (its action was the default): a
// commit that has not yet reached its point of no return puts back what it has put in place. A
// signal that the host's own handler takes (Python's SIGINT, a timer) lets the commit finish, and
// the handler runs when the deferral ends.
bool signalDeferred() noexcept;
void endSignalDeferral() noexcept;

// Makes a write past the file-size limit (ulimit -f) fail with EFBIG, as every other write
// failure does, instead of ending the process by SIGXFSZ. Idempotent.
void ignoreFileSizeSignal() noexcept;

}  // namespace output
