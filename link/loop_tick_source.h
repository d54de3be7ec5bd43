#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "link/chain_handover.h"
#include "writer/tick_source.h"

namespace serial {

// The writer's clock for programs whose chains run on a ChainLoop (or anything else that
// takes posted tasks): a thread of its own waits for absolute deadlines, start + k periods,
// so ticks never drift, and posts each tick to the thread that runs every chain. A tick that
// is still waiting there when the next falls due is not doubled, and no tick runs after
// stop(). The product period is 1000 ms; only tests of the clock itself use another.
class LoopTickSource : public writer::TickSource {
 public:
  LoopTickSource(PostToChainThread post, std::function<void()> tick,
                 std::chrono::milliseconds period = std::chrono::milliseconds(1000));
  ~LoopTickSource() override;
  LoopTickSource(const LoopTickSource&) = delete;
  LoopTickSource& operator=(const LoopTickSource&) = delete;

  // First tick one period later; while running, nothing changes.
  void start() override;
  void stop() override;

 private:
  using Clock = std::chrono::steady_clock;
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool running = false;
    bool quitting = false;
    bool tickWaiting = false;  // posted and not yet run
    unsigned long generation = 0;
    Clock::time_point origin;
  };
  void run();

  PostToChainThread post_;
  std::function<void()> tick_;
  const Clock::duration period_;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace serial
