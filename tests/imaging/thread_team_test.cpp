// SPDX-License-Identifier: MIT
#include "imaging/thread_team.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace imaging;

// The band renderer's hand-out runs as `meanwhile` and waits for what its composers make: with
// a single part (the system gave one helper), the part must still run beside it.
TEST(ThreadTeam, ASinglePartRunsBesideTheCallersOwnWork) {
  for (const int helpers : {1, 3}) {
    ThreadTeam team;
    if (team.start(helpers) < 2) GTEST_SKIP() << "no thread could be started";
    std::atomic<bool> made{false};
    bool seen = false;
    auto part = [&](int) { made = true; };
    auto handOut = [&] {
      // Bounded, so that a part left until after this fails the test instead of hanging it.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!made && std::chrono::steady_clock::now() < until) std::this_thread::yield();
      seen = made;
    };
    team.run(1, part, handOut);
    EXPECT_TRUE(seen) << helpers << " helpers";
  }
}

// Without a helper every part runs on the caller, after its own work.
TEST(ThreadTeam, WithoutHelpersThePartsRunAfterTheCallersWork) {
  ThreadTeam team;
  int order = 0, meanwhileAt = -1, partsAt[3] = {-1, -1, -1};
  auto part = [&](int i) { partsAt[i] = ++order; };
  auto meanwhile = [&] { meanwhileAt = ++order; };
  team.run(3, part, meanwhile);
  EXPECT_EQ(meanwhileAt, 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(partsAt[i], i + 2);
}

// The PNG encoder launches its helpers and goes on gathering segments: launch() must return while
// the parts still wait for the caller, and join() must see every part run exactly once, the
// team then serving the next job; without helpers launch() runs the parts itself.
TEST(ThreadTeam, ALaunchedJobRunsWhileTheCallerGoesOnAndJoinWaitsForEveryPart) {
  for (const int helpers : {0, 1, 3}) {
    ThreadTeam team;
    if (helpers > 0 && team.start(helpers) < 2) GTEST_SKIP() << "no thread could be started";
    for (int job = 0; job < 2; ++job) {
      std::atomic<bool> callerWentOn{false};
      std::atomic<int> runs[5] = {0, 0, 0, 0, 0};
      std::atomic<int> sawCallerFirst{0};
      auto part = [&](int i) {
        // Bounded, so that a launch() that waited for its parts fails the test instead of hanging.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (helpers > 0 && !callerWentOn && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        if (callerWentOn) ++sawCallerFirst;
        ++runs[i];
      };
      team.launch(5, part);
      callerWentOn = true;
      team.join();
      for (int i = 0; i < 5; ++i) EXPECT_EQ(runs[i], 1) << helpers << " helpers, job " << job << ", part " << i;
      // With helpers, every part ran after the caller went on; without, before.
      EXPECT_EQ(sawCallerFirst, helpers > 0 ? 5 : 0) << helpers << " helpers, job " << job;
    }
  }
}
