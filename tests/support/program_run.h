// SPDX-License-Identifier: MIT
#pragma once
// Starting a built program as a real process, the one way every test that runs a program does
// it: arguments, a working folder, the streams into files, extra environment variables and
// limits set in the child, and what the run gave back.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "tests/support/files.h"

namespace testsupport {

struct ProgramLaunch {
  std::filesystem::path program;
  std::vector<std::string> args;  // after the program's name
  std::filesystem::path workDir;  // the child's current folder; empty: the test's own
  // Where standard output and standard error go; empty: left as the test's own.
  std::filesystem::path outPath;
  std::filesystem::path errPath;
  bool readOut = true;  // read outPath back (not for a device such as /dev/full)
  std::vector<std::pair<std::string, std::string>> environment;  // set in the child
  // Run in the child just before exec (limits, a user to become); false ends the child with 126.
  std::function<bool()> inChild;
  bool countThreads = false;  // watch /proc/PID/task while the program runs
  // Sent to the program this long after it was started, when not 0 (whether it has ended yet or not).
  int killSignal = 0;
  long killAfterMicroseconds = 0;
};

struct ProgramRun {
  int status = -1;  // exit status, or -1 when the process did not exit normally
  std::string out;  // the files at outPath and errPath, read back
  std::string err;
  long maxResidentKb = 0;
  int mostThreads = 0;  // with countThreads: the most threads the process was seen to have
};

inline ProgramRun runProgram(const ProgramLaunch& launch) {
  std::vector<std::string> storage = {launch.program.string()};
  storage.insert(storage.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);

  ProgramRun result;
  const pid_t pid = fork();
  if (pid == 0) {
    const auto redirect = [](const std::filesystem::path& path, int fd) {
      if (path.empty()) return true;
      const int opened = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      return opened >= 0 && dup2(opened, fd) >= 0;
    };
    if (!redirect(launch.outPath, 1) || !redirect(launch.errPath, 2)) _exit(126);
    if (!launch.workDir.empty() && chdir(launch.workDir.c_str()) != 0) _exit(126);
    for (const auto& [name, value] : launch.environment)
      if (setenv(name.c_str(), value.c_str(), 1) != 0) _exit(126);
    if (launch.inChild && !launch.inChild()) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (pid < 0) return result;
  int status = 0;
  rusage usage{};
  if (launch.killSignal != 0) {
    if (launch.killAfterMicroseconds > 0) usleep(static_cast<useconds_t>(launch.killAfterMicroseconds));
    kill(pid, launch.killSignal);  // the child is not reaped yet, so the pid is still its own
  }
  if (launch.countThreads) {
    const std::filesystem::path tasks = std::filesystem::path("/proc") / std::to_string(pid) / "task";
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
      std::error_code error;
      int count = 0;
      for (std::filesystem::directory_iterator it(tasks, error), end; !error && it != end; it.increment(error)) ++count;
      result.mostThreads = std::max(result.mostThreads, count);
    }
  } else {
    wait4(pid, &status, 0, &usage);
  }
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  result.maxResidentKb = usage.ru_maxrss;
  if (launch.readOut && !launch.outPath.empty()) result.out = readText(launch.outPath);
  if (!launch.errPath.empty()) result.err = readText(launch.errPath);
  return result;
}

}  // namespace testsupport
