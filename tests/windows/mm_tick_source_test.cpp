#include <gtest/gtest.h>

#include <chrono>

#include "chain_window.h"

namespace {

using namespace std::chrono_literals;
using windows_tests::ChainWindow;
using windows_tests::pumpFor;
using windows_tests::pumpUntil;

TEST(MmTickSource, TicksOnTheWindowThreadUntilStopped) {
  ChainWindow window;
  const DWORD windowThread = GetCurrentThreadId();
  int ticks = 0;
  int offThread = 0;
  window.onTick([&] {
    ++ticks;
    if (GetCurrentThreadId() != windowThread) ++offThread;
  });

  window.ticks().start();
  window.ticks().start();  // already running: nothing changes
  EXPECT_TRUE(window.ticks().running());
  ASSERT_TRUE(pumpUntil([&] { return ticks >= 2; }, 10s));
  EXPECT_EQ(offThread, 0);

  window.ticks().stop();
  EXPECT_FALSE(window.ticks().running());
  const int atStop = ticks;
  pumpFor(2500ms);
  EXPECT_EQ(ticks, atStop) << "no tick after stop";
}

TEST(MmTickSource, ATickOfAStoppedTimerIsIgnored) {
  ChainWindow window;
  int ticks = 0;
  window.onTick([&] { ++ticks; });
  window.ticks().start();
  window.ticks().stop();
  // A tick message that was already on its way when the timer stopped.
  window.ticks().deliver(1);
  window.ticks().deliver(0);
  EXPECT_EQ(ticks, 0);
}

// The window thread busy for longer than a period does not find a pile of ticks after.
TEST(MmTickSource, ATickWaitingForTheWindowIsNotDoubled) {
  ChainWindow window;
  int ticks = 0;
  window.onTick([&] { ++ticks; });
  window.ticks().start();
  Sleep(2300);  // the window thread does not pump: two periods fall due meanwhile
  // A mark behind whatever the timer posted meanwhile: when it runs, every tick that was
  // waiting has run before it.
  int ticksAtMark = -1;
  window.tasks().poster()([&] { ticksAtMark = ticks; });
  ASSERT_TRUE(pumpUntil([&] { return ticksAtMark >= 0; }, 10s));
  EXPECT_LE(ticksAtMark, 1) << "the periods that fell due while the window was busy piled up";
  window.ticks().stop();
}

}  // namespace
