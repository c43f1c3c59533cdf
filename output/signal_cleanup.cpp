#include "output/signal_cleanup.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

enum State : int { kFree, kFilling, kArmed, kRunning };

// Fixed storage that a signal handler may read: no allocation, no locks, only atomics.
struct Entry {
  std::atomic<int> state{kFree};
  int folder = -1;
  char name[NAME_MAX + 1] = {};
  char renameTo[NAME_MAX + 1] = {};  // empty: remove the name
};

constexpr int kEntries = 64;
Entry g_entries[kEntries];

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[3];
std::once_flag g_install;

int signalIndex(int signal) {
  for (int i = 0; i < 3; ++i)
    if (kSignals[i] == signal) return i;
  return -1;
}

void onSignal(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  for (Entry& e : g_entries) {
    int armed = kArmed;
    // Claimed first, so that a second signal or thread does not run the entry again.
    if (!e.state.compare_exchange_strong(armed, kRunning)) continue;
    if (e.renameTo[0] != '\0') renameat(e.folder, e.name, e.folder, e.renameTo);
    else unlinkat(e.folder, e.name, 0);
  }
  const int index = signalIndex(signal);
  if (index >= 0) {
    const struct sigaction& previous = g_previous[index];
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
      previous.sa_sigaction(signal, info, context);
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
      previous.sa_handler(signal);
    } else {
      // The signal is blocked while this handler runs, so the raised one arrives on return, with
      // the default action: the process ends by this signal, as it would have without us.
      struct sigaction fallback {};
      fallback.sa_handler = SIG_DFL;
      sigemptyset(&fallback.sa_mask);
      sigaction(signal, &fallback, nullptr);
      raise(signal);
    }
  }
  errno = savedErrno;
}

void install() {
  for (int i = 0; i < 3; ++i) {
    struct sigaction current {};
    if (sigaction(kSignals[i], nullptr, &current) != 0) continue;
    // An ignored signal (nohup, a parent's choice) stays ignored: it ends nothing.
    if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) continue;
    g_previous[i] = current;
    struct sigaction ours {};
    ours.sa_sigaction = onSignal;
    ours.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&ours.sa_mask);
    for (const int other : kSignals) sigaddset(&ours.sa_mask, other);
    sigaction(kSignals[i], &ours, nullptr);
  }
}

bool copyName(char (&field)[NAME_MAX + 1], const char* text) {
  const std::size_t length = std::strlen(text);
  if (length > NAME_MAX) return false;
  std::memcpy(field, text, length + 1);
  return true;
}

}  // namespace

int armSignalCleanup(int folder, const char* name, const char* renameTo) noexcept {
  std::call_once(g_install, install);
  for (int i = 0; i < kEntries; ++i) {
    Entry& e = g_entries[i];
    int free = kFree;
    if (!e.state.compare_exchange_strong(free, kFilling)) continue;
    e.folder = folder;
    if (!copyName(e.name, name) || !copyName(e.renameTo, renameTo != nullptr ? renameTo : "")) {
      e.state = kFree;
      return -1;
    }
    e.state = kArmed;
    return i;
  }
  return -1;
}

void disarmSignalCleanup(int entry) noexcept {
  if (entry < 0 || entry >= kEntries) return;
  g_entries[entry].state = kFree;
}
