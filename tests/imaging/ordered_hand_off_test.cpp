// SPDX-License-Identifier: MIT
#include "imaging/ordered_hand_off.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "imaging/thread_team.h"

using namespace imaging;

namespace {

constexpr int kItems = 200;
constexpr int kWindow = 5;

// Producers that finish out of order: every third item takes longer than those after it, and
// the item that fails longer still, so that items after it are finished before it.
void make(long long item, long long failAt = -1) {
  if (item == failAt) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (item % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

struct HandOffRun {
  std::vector<long long> taken;  // the items as the consumer took them
  bool slotOverwritten = false;  // a producer wrote into a slot the consumer had not released
  bool sawFailure = false;
  bool noThreads = false;  // the system gave no thread to produce beside the consumer
};

// `producers` threads make kItems items into a ring of kWindow slots; the consumer takes them
// in order, stopping the hand-off at `stopAt` (or never), while the item `failAt` fails (or none).
HandOffRun runHandOff(int producers, long long failAt = -1, long long stopAt = -1) {
  OrderedHandOff handOff;
  EXPECT_TRUE(handOff.prepare(kWindow, OrderedHandOff::Release::byConsumer));
  handOff.offer(kItems);
  long long slots[kWindow];
  std::fill_n(slots, kWindow, -1LL);
  HandOffRun run;
  auto producer = [&](int) {
    for (long long item; (item = handOff.claim(kItems)) >= 0;) {
      make(item, failAt);
      slots[item % kWindow] = item;
      handOff.finish(item, item != failAt);
    }
  };
  auto consumer = [&] {
    for (long long item = 0; item < kItems; ++item) {
      if (!handOff.await(item)) break;
      if (slots[item % kWindow] != item) run.slotOverwritten = true;
      run.taken.push_back(item);
      if (item == failAt) run.sawFailure = handOff.failed();
      if (item == stopAt) {
        handOff.stop();
        break;
      }
      handOff.release(item);
    }
  };
  ThreadTeam team;
  const int helpers = team.start(producers) - 1;
  if (helpers < 1) {
    run.noThreads = true;
    return run;
  }
  team.run(helpers, producer, consumer);
  return run;
}

std::vector<long long> itemsBelow(long long n) {
  std::vector<long long> items;
  for (long long i = 0; i < n; ++i) items.push_back(i);
  return items;
}

}  // namespace

// Whatever the number of producers, the consumer takes every item once, in order, and no
// producer runs so far ahead that it writes into a slot still being read.
TEST(OrderedHandOff, TheConsumerTakesEveryItemInOrderWithOneTwoOrManyProducers) {
  for (const int producers : {1, 2, 8}) {
    const HandOffRun run = runHandOff(producers);
    if (run.noThreads) GTEST_SKIP() << "no thread could be started";
    EXPECT_EQ(run.taken, itemsBelow(kItems)) << producers << " producers";
    EXPECT_FALSE(run.slotOverwritten) << producers << " producers";
  }
}

// A failure in the middle stops everyone: the consumer still reaches the failed item (to read
// its reason) and every one before it, then no more; the producers return, so the run ends.
TEST(OrderedHandOff, AFailureInTheMiddleStopsEveryone) {
  for (const int producers : {1, 2, 8}) {
    const HandOffRun run = runHandOff(producers, /*failAt=*/97);
    if (run.noThreads) GTEST_SKIP() << "no thread could be started";
    EXPECT_EQ(run.taken, itemsBelow(98)) << producers << " producers";
    EXPECT_TRUE(run.sawFailure) << producers << " producers";
    EXPECT_FALSE(run.slotOverwritten) << producers << " producers";
  }
}

// The consumer refusing an item stops the producers too.
TEST(OrderedHandOff, TheConsumerStoppingEndsTheProducers) {
  for (const int producers : {2, 8}) {
    const HandOffRun run = runHandOff(producers, /*failAt=*/-1, /*stopAt=*/40);
    if (run.noThreads) GTEST_SKIP() << "no thread could be started";
    EXPECT_EQ(run.taken, itemsBelow(41)) << producers << " producers";
  }
}

// Items released as they are finished (Release::onFinish), offered one by one by a consumer that
// also makes what no producer has claimed while it waits, as the PNG encoder does.
TEST(OrderedHandOff, OfferedItemsAreMadeByWhicheverThreadIsFree) {
  for (const int producers : {1, 3}) {
    OrderedHandOff handOff;
    ASSERT_TRUE(handOff.prepare(kWindow, OrderedHandOff::Release::onFinish));
    std::atomic<int> made[kItems] = {};
    auto produce = [&](long long item) {
      make(item);
      ++made[item];
      handOff.finish(item, true);
    };
    ThreadTeam team;
    team.start(producers);
    auto producer = [&](int) {
      for (long long item; (item = handOff.claim()) >= 0;) produce(item);
    };
    team.launch(team.size() - 1, producer);
    bool inOrder = true;
    for (long long item = 0; item < kItems; ++item) {
      handOff.offer(item + 1);
      if (item % kWindow != kWindow - 1 && item + 1 < kItems) continue;
      // Every offered item is done before more are offered: at most a window ahead.
      for (long long mine; (mine = handOff.tryClaim()) >= 0;) produce(mine);
      inOrder = handOff.await(item) && inOrder;
    }
    handOff.stop();
    team.join();
    EXPECT_TRUE(inOrder) << producers << " producers";
    for (int i = 0; i < kItems; ++i) EXPECT_EQ(made[i], 1) << "item " << i << ", " << producers << " producers";
  }
}
