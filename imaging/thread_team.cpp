// SPDX-License-Identifier: MIT
#include "imaging/thread_team.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

namespace imaging {

namespace {

// The count PARQUETTA_THREADS gives, or 0 when it gives none.
int threadSetting(const char* text) noexcept {
  if (text == nullptr) return 0;
  int value = 0;
  const char* end = text + std::strlen(text);
  const auto [ptr, ec] = std::from_chars(text, end, value);
  // The number must fill the whole text: "8" gives 8, while "8x", "+8", "0" and "257" give 0.
  return ec == std::errc() && ptr == end && value >= 1 && value <= 256 ? value : 0;
}

int processorCount() noexcept {
  // The library returns 0 when it cannot tell the number.
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(std::min(cores, 256u));
}

std::atomic<int> g_threadCountSet{0};

// Coordinate cells, drawn at the cost of their ink, keep pace with the writing thread on four
// threads; more only wait on each other and on the writing (measured at 8192 and 16384 pixels).
constexpr int kDrawingThreads = 4;

}  // namespace

const char* ignoredThreadSetting() {
  const char* text = std::getenv("PARQUETTA_THREADS");
  return text != nullptr && *text != '\0' && threadSetting(text) == 0 ? text : nullptr;
}

int threadCount(int requested, Work work) {
  if (requested >= 1) return requested;
  const int set = g_threadCountSet.load(std::memory_order_relaxed);
  if (set >= 1) return set;
  // Read once, so later changes to the environment have no effect, whereas setThreadCount acts on
  // the next call.
  static const int given = threadSetting(std::getenv("PARQUETTA_THREADS"));
  if (given >= 1) return given;
  static const int processors = processorCount();
  switch (work) {
    case Work::Copying:
      return 1;
    case Work::Reducing:
      return std::min(2, processors);
    case Work::Drawing:
      return std::min(kDrawingThreads, processors);
    case Work::Any:
      break;
  }
  return std::min(8, processors);
}

void setThreadCount(int count) noexcept { g_threadCountSet.store(count >= 1 ? count : 0, std::memory_order_relaxed); }

ThreadTeam::~ThreadTeam() {
  // A launched job is completed first, because a helper that sees stopping_ leaves without looking
  // for parts.
  join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::size_t i = 0; i < count_; ++i) threads_[i].join();
  // The threads were built in raw memory, so they are destroyed by hand, and only after joining:
  // destroying a joinable thread ends the program.
  for (std::size_t i = count_; i > 0; --i) threads_[i - 1].~thread();
  ::operator delete(threads_, std::nothrow);
}

int ThreadTeam::start(int helpers) noexcept {
  if (threads_ != nullptr || helpers < 1) return size();
  threads_ = static_cast<std::thread*>(
      ::operator new(sizeof(std::thread) * static_cast<std::size_t>(helpers), std::nothrow));
  if (threads_ == nullptr) return size();
  // Helpers take no signal that asks the process to end: the kernel gives it to a thread that
  // does take it, the caller's, where the program's handlers (such as the files' clean-up) run
  // beside the work they guard rather than on a thread that knows nothing of it. A helper is
  // made with the mask it inherits, so that no signal reaches it before it could block one.
  // The signals that a thread causes itself stay its own.
  sigset_t asked, previous;
  sigfillset(&asked);
  for (const int own : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT, SIGPIPE, SIGXFSZ})
    sigdelset(&asked, own);
  const bool masked = pthread_sigmask(SIG_BLOCK, &asked, &previous) == 0;
  for (int i = 0; i < helpers; ++i) {
    try {
      new (threads_ + count_) std::thread([this] { helperLoop(); });
    } catch (const std::system_error&) {
      break;  // fewer helpers: the parts are shared among those there are
    }
    ++count_;
  }
  if (masked) pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return size();
}

void ThreadTeam::workOn(unsigned long generation) noexcept {
  std::unique_lock<std::mutex> lock(mutex_);
  // A helper may arrive after its job has ended. It then finds no parts left or a newer
  // generation, and returns without reading job_.
  while (generation_ == generation && next_ < parts_) {
    const int part = next_++;
    FunctionRef<void(int)>& job = *job_;
    // Parts run unlocked so that they can overlap. The job stays valid meanwhile, since its owner
    // waits until this part is counted in finished_.
    lock.unlock();
    job(part);
    lock.lock();
    if (++finished_ == parts_) done_.notify_all();
  }
}

void ThreadTeam::helperLoop() noexcept {
  unsigned long seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Comparing generations means a wake-up that came early is not lost. A helper that slept
      // through generation 4 goes straight from 3 to 5.
      wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
    }
    workOn(seen);
  }
}

void ThreadTeam::run(int parts, FunctionRef<void(int)> job) noexcept {
  if (count_ == 0 || parts <= 1) {
    for (int i = 0; i < parts; ++i) job(i);
    return;
  }
  // Named because FunctionRef binds only to an lvalue.
  auto nothing = [] {};
  run(parts, job, nothing);
}

void ThreadTeam::run(int parts, FunctionRef<void(int)> job, FunctionRef<void()> meanwhile) noexcept {
  // A single part still goes to a helper while the caller runs `meanwhile`, which may wait for
  // what the part makes (the band renderer's hand-out waits for its composers).
  if (count_ == 0 || parts < 1) {
    meanwhile();
    for (int i = 0; i < parts; ++i) job(i);
    return;
  }
  unsigned long generation = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = &job;
    parts_ = parts;
    next_ = 0;
    finished_ = 0;
    generation = ++generation_;
  }
  wake_.notify_all();
  meanwhile();
  workOn(generation);
  std::unique_lock<std::mutex> lock(mutex_);
  // No part is left to take, but helpers may still be running theirs: with 4 parts, finished_ may
  // be 3 here.
  done_.wait(lock, [&] { return finished_ == parts_; });
  job_ = nullptr;
}

void ThreadTeam::launch(int parts, FunctionRef<void(int)> job) noexcept {
  if (count_ == 0 || parts < 1) {
    for (int i = 0; i < parts; ++i) job(i);
    return;
  }
  // The parameter ends when this call returns, so the reference is kept in the member that job_
  // points to.
  launched_.emplace(job);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = &*launched_;
    parts_ = parts;
    next_ = 0;
    finished_ = 0;
    launchedGeneration_ = ++generation_;
  }
  wake_.notify_all();
}

void ThreadTeam::join() noexcept {
  // Also the way out after a launch without helpers, which has already run every part.
  if (!launched_) return;
  workOn(launchedGeneration_);
  {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return finished_ == parts_; });
    job_ = nullptr;
  }
  launched_.reset();
}

}  // namespace imaging
