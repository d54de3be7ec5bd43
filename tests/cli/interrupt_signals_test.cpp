// The main thread's wait for Ctrl+C, a kill or a hang-up, which another thread may also end
// when it has something to show: a wake is never lost, and never hides a signal that came
// with it. The waits are an hour long, so a wake that went missing shows as a hung test.
#include "app/cli/interrupt_signals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <ostream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using cli::Interrupt;
using cli::InterruptSignals;

struct BeforeTheWait {
  const char* name;
  bool woken;
  int signal;  // raised at this thread, where the waits take it; 0: none
  Interrupt expected;
};

void PrintTo(const BeforeTheWait& c, std::ostream* os) {
  *os << c.name;
}

class InterruptSignalsBeforeTheWait : public testing::TestWithParam<BeforeTheWait> {};

TEST_P(InterruptSignalsBeforeTheWait, EndsTheNextWaitWithWhatCame) {
  const BeforeTheWait& c = GetParam();
  InterruptSignals signals;
  if (c.woken) signals.wake();
  if (c.signal != 0) ::raise(c.signal);
  EXPECT_EQ(signals.wait(1h), c.expected);
  // Taken once: the next wait ends only at its time.
  EXPECT_EQ(signals.wait(0ms), Interrupt::None);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InterruptSignalsBeforeTheWait,
    testing::Values(BeforeTheWait{"woken", true, 0, Interrupt::None},
                    BeforeTheWait{"ctrl_c", false, SIGINT, Interrupt::Stop},
                    BeforeTheWait{"kill", false, SIGTERM, Interrupt::Terminate},
                    BeforeTheWait{"hang_up", false, SIGHUP, Interrupt::HangUp},
                    BeforeTheWait{"woken_and_ctrl_c", true, SIGINT, Interrupt::Stop},
                    BeforeTheWait{"woken_and_kill", true, SIGTERM, Interrupt::Terminate}),
    [](const testing::TestParamInfo<BeforeTheWait>& c) { return c.param.name; });

TEST(InterruptSignals, AWakeFromAnotherThreadEndsTheWaitUnderWay) {
  InterruptSignals signals;
  std::thread other([&signals] {
    // Whether the wait has begun or not, it ends: a wake before it is kept for it.
    std::this_thread::sleep_for(20ms);
    signals.wake();
  });
  EXPECT_EQ(signals.wait(1h), Interrupt::None);
  other.join();
}

}  // namespace
