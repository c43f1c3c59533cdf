// SPDX-License-Identifier: MIT
#include "output/signal_cleanup.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace output {

namespace {

enum State : int { kFree, kFilling, kArmed, kRunning };

// Fixed storage that a signal handler may read: no allocation, no locks, only atomics.
struct Entry {
  std::atomic<int> state{kFree};
  int folder = -1;
  char name[NAME_MAX + 1] = {};
  char renameTo[NAME_MAX + 1] = {};  // empty: remove the name
  dev_t device = 0;
  ino_t inode = 0;
};

constexpr int kEntries = 64;
Entry g_entries[kEntries];

// Every signal whose default action ends the process, but SIGKILL and SIGSTOP, which cannot be
// caught. SIGXFSZ is ignored while files are written (ignoreFileSizeSignal). The real-time
// signals follow from SIGRTMIN, which is known only at run time.
constexpr int kFixedSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP,   SIGABRT, SIGBUS,
                                 SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2,   SIGPIPE,   SIGALRM, SIGTERM,
                                 SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,  SIGSYS};
constexpr int kMaxSignal = 65;
struct sigaction g_previous[kMaxSignal];
std::once_flag g_install;

// Held-back signals (beginSignalDeferral): how many deferrals are open, and the first signal that
// came meanwhile (0: none) with its details.
std::atomic<int> g_deferrals{0};
std::atomic<int> g_deferred{0};
siginfo_t g_deferredInfo;

// The signals that a thread causes itself, which must be handled where and when they happen.
bool belongsToThread(int signal) {
  return signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL || signal == SIGTRAP ||
         signal == SIGSYS || signal == SIGABRT || signal == SIGPIPE;
}

bool isOurs(const struct stat& info, const Entry& e) { return info.st_dev == e.device && info.st_ino == e.inode; }

void runEntry(const Entry& e) {
  if (e.inode != 0) {
    struct stat info {};
    const bool ours = fstatat(e.folder, e.name, &info, AT_SYMLINK_NOFOLLOW) == 0 && isOurs(info, e);
    if (e.renameTo[0] != '\0') {
      if (ours) renameat(e.folder, e.name, e.folder, e.renameTo);
      else unlinkat(e.folder, e.name, 0);
    } else if (ours) {
      unlinkat(e.folder, e.name, 0);
    }
    return;
  }
  unlinkat(e.folder, e.name, 0);
}

void handle(int signal, siginfo_t* info, void* context);

void onSignal(int signal, siginfo_t* info, void* context) {
  if (g_deferrals.load() > 0 && !belongsToThread(signal)) {
    int none = 0;
    if (g_deferred.load() == 0) {
      if (info != nullptr) g_deferredInfo = *info;
      g_deferred.compare_exchange_strong(none, signal);
    }
    return;
  }
  handle(signal, info, context);
}

void handle(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  for (Entry& e : g_entries) {
    int armed = kArmed;
    // Claimed first, so that a second signal or thread does not run the entry again.
    if (!e.state.compare_exchange_strong(armed, kRunning)) continue;
    runEntry(e);
  }
  if (signal > 0 && signal < kMaxSignal) {
    const struct sigaction& previous = g_previous[signal];
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
      previous.sa_sigaction(signal, info, context);
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
      previous.sa_handler(signal);
    } else {
      // The signal is blocked while this handler runs, so the raised one arrives on return, with
      // the default action: the process ends by this signal, as it would have without us. A
      // fault (SIGSEGV) raised by an instruction recurs on return and ends it the same way.
      struct sigaction fallback {};
      fallback.sa_handler = SIG_DFL;
      sigemptyset(&fallback.sa_mask);
      sigaction(signal, &fallback, nullptr);
      raise(signal);
    }
  }
  errno = savedErrno;
}

void installOne(int signal, const sigset_t& mask) {
  if (signal <= 0 || signal >= kMaxSignal) return;
  struct sigaction current {};
  if (sigaction(signal, nullptr, &current) != 0) return;
  // An ignored signal (nohup, a parent's choice) stays ignored: it ends nothing.
  if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) return;
  g_previous[signal] = current;
  struct sigaction ours {};
  ours.sa_sigaction = onSignal;
  ours.sa_flags = SA_SIGINFO | SA_RESTART;
  ours.sa_mask = mask;
  sigaction(signal, &ours, nullptr);
}

void install() {
  // While one handler runs, the other catchable signals wait: entries run once, in one place.
  sigset_t mask;
  sigemptyset(&mask);
  for (const int signal : kFixedSignals) sigaddset(&mask, signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&mask, signal);
  for (const int signal : kFixedSignals) installOne(signal, mask);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) installOne(signal, mask);
}

bool copyName(char (&field)[NAME_MAX + 1], const char* text) {
  const std::size_t length = std::strlen(text);
  if (length > NAME_MAX) return false;
  std::memcpy(field, text, length + 1);
  return true;
}

}  // namespace

int armSignalCleanup(const CleanupEntry& entry) noexcept {
  std::call_once(g_install, install);
  for (int i = 0; i < kEntries; ++i) {
    Entry& e = g_entries[i];
    int free = kFree;
    if (!e.state.compare_exchange_strong(free, kFilling)) continue;
    e.folder = entry.folder;
    e.device = entry.device;
    e.inode = entry.inode;
    if (!copyName(e.name, entry.name) ||
        !copyName(e.renameTo, entry.renameTo != nullptr ? entry.renameTo : "")) {
      e.state = kFree;
      return -1;
    }
    e.state = kArmed;
    return i;
  }
  return -1;
}

int armSignalCleanup(int folder, const char* name) noexcept {
  CleanupEntry entry;
  entry.folder = folder;
  entry.name = name;
  return armSignalCleanup(entry);
}

void disarmSignalCleanup(int entry) noexcept {
  if (entry < 0 || entry >= kEntries) return;
  g_entries[entry].state = kFree;
}

void beginSignalDeferral() noexcept {
  std::call_once(g_install, install);
  g_deferrals.fetch_add(1);
}

// A signal that a handler of the host's own takes (Python's SIGINT, a fuzzer's timer) may not end
// the process, so it does not undo a commit: the handler runs once the files are in place.
bool endsTheProcess(int signal) {
  if (signal <= 0 || signal >= kMaxSignal) return true;
  const struct sigaction& previous = g_previous[signal];
  return (previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_DFL;
}

bool signalDeferred() noexcept {
  const int signal = g_deferred.load();
  return signal != 0 && endsTheProcess(signal);
}

void endSignalDeferral() noexcept {
  if (g_deferrals.fetch_sub(1) != 1) return;
  const int signal = g_deferred.exchange(0);
  if (signal == 0) return;
  // As if it had just come: handled with the same catchable signals held back as in a handler.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  siginfo_t info = g_deferredInfo;
  handle(signal, &info, nullptr);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void ignoreFileSizeSignal() noexcept {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace output
