/*
 * Checks the queue that carries work from other threads to the thread of a ChainWindow. Each test
 * takes a poster from the window, posts lambdas through it and then pumps messages on its own
 * thread until their effects show. The poster is a value of its own and can outlive the window,
 * which the last test relies on.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "chain_window.h"

namespace {

using namespace std::chrono_literals;
using windows_tests::ChainWindow;
using windows_tests::pumpUntil;

TEST(WindowTaskQueue, RunsEveryPostOnTheWindowThreadOnceInTheOrderOfEachPoster) {
  ChainWindow window;
  const auto post = window.tasks().poster();
  const DWORD windowThread = GetCurrentThreadId();
  constexpr int kPosters = 3;
  constexpr int kEach = 200;
  // Neither this nor offThread has a lock: that holds only while every task runs on this thread,
  // the very thing offThread counts.
  std::vector<std::vector<int>> seen(kPosters);
  int offThread = 0;

  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i) {
        post([&, p, i] {
          if (GetCurrentThreadId() != windowThread) ++offThread;
          seen[p].push_back(i);
        });
      }
    });
  }
  for (auto& t : posters) t.join();
  // The joins pump nothing, so all 3 * 200 = 600 tasks are posted before the first one runs here.
  ASSERT_TRUE(pumpUntil(
      [&] {
        std::size_t total = 0;
        for (const auto& s : seen) total += s.size();
        return total == kPosters * kEach;
      },
      10s));
  EXPECT_EQ(offThread, 0);
  for (const auto& s : seen) {
    ASSERT_EQ(s.size(), static_cast<std::size_t>(kEach));
    for (int i = 0; i < kEach; ++i) EXPECT_EQ(s[i], i);
  }
}

TEST(WindowTaskQueue, PostingNeverRunsTheTaskInline) {
  ChainWindow window;
  bool ran = false;
  window.tasks().poster()([&] { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_TRUE(pumpUntil([&] { return ran; }, 10s));
}

// What the window's going leaves queued is freed without running; later posts are dropped.
TEST(WindowTaskQueue, TasksQueuedWhenTheWindowGoesAreFreedNotRun) {
  auto token = std::make_shared<int>(0);
  bool ran = false;
  serial::PostToChainThread post;
  {
    ChainWindow window;
    post = window.tasks().poster();
    post([token, &ran] { ran = true; });
    // One reference is the local token, the other the copy captured by the queued task.
    EXPECT_EQ(token.use_count(), 2);
  }
  EXPECT_EQ(token.use_count(), 1) << "the queued task was freed";
  post([token, &ran] { ran = true; });
  EXPECT_EQ(token.use_count(), 1) << "a post after the window went is dropped at once";
  windows_tests::pumpFor(200ms);
  EXPECT_FALSE(ran);
}

}  // namespace
