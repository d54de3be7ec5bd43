// The chain loop and its clock: tasks from any thread run on the loop's thread one at a time
// in arrival order; ticks arrive there too, are never doubled up, and stop with stop().
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "link/chain_loop.h"
#include "link/loop_tick_source.h"

namespace {

using namespace std::chrono_literals;
using serial::ChainLoop;
using serial::LoopTickSource;

// Four threads post 500 numbered tasks each. Order is checked per thread only, since the
// interleaving between threads is open. The vectors need no lock because only tasks write to them,
// and those must all run on this thread.
TEST(ChainLoop, RunsTasksFromEveryThreadOnItsOwnThreadInArrivalOrder) {
  ChainLoop loop;
  constexpr int kThreads = 4;
  constexpr int kTasks = 500;
  std::vector<std::vector<int>> seen(kThreads);
  std::vector<std::thread::id> ranOn;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread gets its own copy of the poster, made here before the thread starts, and its own
    // t, since the loop variable goes on changing.
    posters.emplace_back([&, t, post = loop.poster()] {
      for (int i = 0; i < kTasks; ++i) {
        post([&, t, i] {
          seen[t].push_back(i);
          ranOn.push_back(std::this_thread::get_id());
        });
      }
    });
  }
  const bool all = loop.runUntil([&] { return ranOn.size() == kThreads * kTasks; }, 30s);
  // Joined before the assertion, which may return early: destroying a std::thread that is still
  // joinable ends the process.
  for (auto& p : posters) p.join();
  ASSERT_TRUE(all) << "only " << ranOn.size() << " tasks ran";
  for (const auto& id : ranOn) EXPECT_EQ(id, std::this_thread::get_id());
  for (const auto& one : seen) {
    ASSERT_EQ(one.size(), static_cast<std::size_t>(kTasks));
    for (int i = 0; i < kTasks; ++i) EXPECT_EQ(one[i], i);
  }
}

// Both outer tasks are queued before the loop runs, so "second" is already waiting when the first
// task posts its own.
TEST(ChainLoop, ATaskPostedByATaskRunsAfterThoseAlreadyWaiting) {
  ChainLoop loop;
  std::vector<std::string> order;
  loop.post([&] {
    order.push_back("first");
    loop.post([&] { order.push_back("posted by first"); });
  });
  loop.post([&] { order.push_back("second"); });
  ASSERT_TRUE(loop.runUntil([&] { return order.size() == 3; }, 10s));
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "posted by first"}));
}

TEST(ChainLoop, PostingNeverRunsATaskInline) {
  ChainLoop loop;
  bool ran = false;
  loop.post([&] { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_TRUE(loop.runUntil([&] { return ran; }, 10s));
}

TEST(ChainLoop, RunUntilGivesUpAtTheDeadline) {
  ChainLoop loop;
  EXPECT_FALSE(loop.runUntil([] { return false; }, 20ms));
  // Even with no time to wait, a condition that already holds counts as success.
  EXPECT_TRUE(loop.runUntil([] { return true; }, 0ms));
}

// The poster is copied out of the loop's scope, so it has to notice by itself that the loop is
// gone.
TEST(ChainLoop, APosterThatOutlivesTheLoopPostsIntoNothing) {
  serial::PostToChainThread post;
  {
    ChainLoop loop;
    post = loop.poster();
  }
  bool ran = false;
  post([&] { ran = true; });
  EXPECT_FALSE(ran);
}

// The clock comes last because it uses the loop's poster and its callback writes to ticks and
// tickedOn; it is therefore destroyed first.
struct TickedLoop : ::testing::Test {
  ChainLoop loop;
  int ticks = 0;
  std::vector<std::thread::id> tickedOn;
  LoopTickSource clock{loop.poster(),
                       [this] {
                         ++ticks;
                         tickedOn.push_back(std::this_thread::get_id());
                       },
                       10ms};
};

TEST_F(TickedLoop, TicksRunOnTheLoopsThreadWhileStarted) {
  loop.runFor(30ms);
  EXPECT_EQ(ticks, 0) << "no tick before start";
  clock.start();
  ASSERT_TRUE(loop.runUntil([&] { return ticks >= 3; }, 10s));
  for (const auto& id : tickedOn) EXPECT_EQ(id, std::this_thread::get_id());
  clock.stop();
  const int atStop = ticks;
  // Five periods long, enough for a tick that was still queued at the stop to show itself.
  loop.runFor(50ms);
  EXPECT_EQ(ticks, atStop) << "a tick after stop";
  clock.start();
  EXPECT_TRUE(loop.runUntil([&] { return ticks > atStop; }, 10s)) << "no tick after a restart";
}

TEST_F(TickedLoop, ATickWaitingForABusyChainIsNotDoubledUp) {
  clock.start();
  ASSERT_TRUE(loop.runUntil([&] { return ticks >= 1; }, 10s));
  int ticksBeforeMark = -1;
  bool marked = false;
  loop.post([&] {
    // The chain thread is busy for many periods; then a mark goes behind whatever came.
    std::this_thread::sleep_for(100ms);
    // Ticks run on this same thread, so the count cannot move during the sleep. Whatever is added
    // before the mark runs was waiting behind this task.
    const int before = ticks;
    loop.post([&, before] {
      ticksBeforeMark = ticks - before;
      marked = true;
    });
  });
  ASSERT_TRUE(loop.runUntil([&] { return marked; }, 10s));
  // Ten periods pass in the 100 ms, yet one waiting tick at most is allowed. None is accepted too,
  // as thread timing is not guaranteed.
  EXPECT_LE(ticksBeforeMark, 1);
}

TEST_F(TickedLoop, ATickWaitingWhenTheClockStopsNeverRuns) {
  clock.start();
  ASSERT_TRUE(loop.runUntil([&] { return ticks >= 1; }, 10s));
  int atStop = -1;
  loop.post([&] {
    std::this_thread::sleep_for(50ms);  // a tick falls due and waits behind this task
    clock.stop();
    // Read in the same task as the stop, so no tick can slip in between the two.
    atStop = ticks;
  });
  loop.runUntil([&] { return atStop >= 0; }, 10s);
  loop.runFor(30ms);
  EXPECT_EQ(ticks, atStop);
}

TEST(LoopTickSource, ATickNeverTakenIsNotPostedAgainAndTheClockStillEnds) {
  std::atomic<int> posted{0};
  {
    // This post function counts the tick and drops it, so the tick stays untaken for good.
    LoopTickSource clock([&](std::function<void()>) { ++posted; }, [] {}, 1ms);
    clock.start();
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (posted == 0 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    // Twenty periods, in which a clock that ignored the outstanding tick would post again. Leaving
    // the scope then shows that the destructor does not wait for that tick.
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(posted.load(), 1);
}

}  // namespace
