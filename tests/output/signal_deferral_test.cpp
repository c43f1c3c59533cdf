// SPDX-License-Identifier: MIT
// A signal that comes while files are put in place: one that ends the process undoes the commit
// first; one that the host's own handler takes (Python's SIGINT, a fuzzer's timer) lets it
// finish and reaches the handler afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "output/safe_file.h"
#include "output/signal_cleanup.h"
#include "tests/support/files.h"

namespace {

volatile std::sig_atomic_t g_handled = 0;
void countSignal(int) { g_handled = g_handled + 1; }

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeOld(const std::filesystem::path& path) { std::ofstream(path, std::ios::binary) << "old"; }

// The file that a case's process replaces: the death test runs the case again in a new process
// with a folder of its own, so the parent's folder reaches it through the environment.
constexpr const char* kPathVariable = "PARQUETTA_TEST_DEFERRAL_FILE";

// Replaces the file with "new" while SIGUSR1 waits to be handled; true when the commit succeeded.
bool replaceWithASignalWaiting() {
  output::SafeFile file(std::getenv(kPathVariable));
  if (!file.append("new", 3)) return false;
  output::beginSignalDeferral();
  raise(SIGUSR1);
  const bool committed = file.commit();
  output::endSignalDeferral();
  return committed;
}

class SignalDeferralTest : public testsupport::TempFolderTest {
 protected:
  // Each case runs in a fresh process: the clean-up handlers are installed once per process,
  // over whatever handler the host had set by then.
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempFolderTest::SetUp();
    // In a case's own process the parent's file is already named; only the parent makes it.
    if (std::getenv(kPathVariable) != nullptr) return;
    path_ = dir_ / "x.bmp";
    writeOld(path_);
    setenv(kPathVariable, path_.c_str(), 0);
  }
  void TearDown() override {
    unsetenv(kPathVariable);
    TempFolderTest::TearDown();
  }
  std::filesystem::path path_;
};

TEST_F(SignalDeferralTest, AHostsHandlerLetsTheCommitFinishAndRunsAfterIt) {
  EXPECT_EXIT(
      {
        struct sigaction host {};
        host.sa_handler = countSignal;
        sigemptyset(&host.sa_mask);
        sigaction(SIGUSR1, &host, nullptr);
        const bool committed = replaceWithASignalWaiting();
        std::exit(committed && g_handled == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(contents(path_), "new");
}

TEST_F(SignalDeferralTest, ASignalThatEndsTheProcessPutsTheOldFileBackFirst) {
  EXPECT_EXIT(
      {
        replaceWithASignalWaiting();
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGUSR1), "");
  EXPECT_EQ(contents(path_), "old");
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename(), "x.bmp") << "left behind: " << entry.path();
}

}  // namespace
