// SPDX-License-Identifier: MIT
#pragma once
// The program's one kind of worker pool, and its one rule for how many threads: a few helper
// threads that run the parts of one job together with the calling thread, and return only when
// every part is done; work is split so that the result is the same whoever runs a part. The
// band renderer, the area reducer and the PNG encoder each keep a team (they work at the same
// time, one stage handing the next its bands), each sized by threadCount().
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>

#include "imaging/function_ref.h"

namespace imaging {

// What a stage's threads would do, for the thread rule: threads pay only where the work of
// one of them is more than the writing thread spends on a band anyway.
enum class Work {
  Any,       // the processor count, at most 8
  Copying,   // rows composed from cells drawn once, for a thread that writes them out: 1, that
             // thread itself, since more threads add only switches to a copy as fast as the write
  Reducing,  // the thumbnail's reduction beside that thread: 2, one helper beside it
  Drawing,   // every cell drawn afresh (coordinate labels): 4, as many as keep pace with the
             // writing thread
};

// The number of threads to use for `requested`: requested itself when at least 1; otherwise the
// program's count when one is set, read once on first use from the environment variable
// PARQUETTA_THREADS when it holds a whole number from 1 to 256 (or set by setThreadCount), the
// same for every kind of work; otherwise the count for `work`, at most the processor count.
// Always at least 1.
int threadCount(int requested = 0, Work work = Work::Any);
// Sets the program's count from now on (for a test or a benchmark that compares counts);
// 0 returns to the rule above.
void setThreadCount(int count) noexcept;

// PARQUETTA_THREADS as it was given when it is set, not empty and not a whole number from 1 to
// 256, so that a program can say that it was ignored; null otherwise.
const char* ignoredThreadSetting();

class ThreadTeam {
 public:
  ThreadTeam() = default;
  ~ThreadTeam();  // joins every helper
  ThreadTeam(const ThreadTeam&) = delete;
  ThreadTeam& operator=(const ThreadTeam&) = delete;

  // Starts up to `helpers` threads beside the caller's; fewer when the system gives fewer (the
  // work then still gets done, by fewer hands). Returns the number of threads the team now has,
  // the caller's included.
  int start(int helpers) noexcept;
  int size() const noexcept { return static_cast<int>(count_) + 1; }

  // Runs job(i) for every i in [0, parts), spread over the team and the calling thread; returns
  // when all are done. Not reentrant: one job at a time, from one thread.
  void run(int parts, FunctionRef<void(int)> job) noexcept;
  // The same, the calling thread first running `meanwhile` (work of its own, such as writing
  // what the parts only read) while the helpers start on the parts, even on a single one, so
  // that `meanwhile` may wait for what a part makes when the team has a helper; without one,
  // the parts run after it.
  void run(int parts, FunctionRef<void(int)> job, FunctionRef<void()> meanwhile) noexcept;
  // The same split in two, for a caller that goes on with work of its own between the calls:
  // launch() hands the parts to the helpers and returns at once; join() runs on the calling
  // thread the parts no helper has taken and returns when all are done. The callable behind
  // `job` must outlive join(). Without helpers launch() runs every part itself. No run() or
  // launch() before the join(); the destructor joins.
  void launch(int parts, FunctionRef<void(int)> job) noexcept;
  void join() noexcept;

 private:
  void helperLoop() noexcept;
  void workOn(unsigned long generation) noexcept;

  std::thread* threads_ = nullptr;  // count_ of them
  std::size_t count_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  unsigned long generation_ = 0;
  bool stopping_ = false;
  FunctionRef<void(int)>* job_ = nullptr;
  std::optional<FunctionRef<void(int)>> launched_;  // the job of launch(), until join()
  unsigned long launchedGeneration_ = 0;
  int parts_ = 0;
  int next_ = 0;
  int finished_ = 0;
};

}  // namespace imaging
