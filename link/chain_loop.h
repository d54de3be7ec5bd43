#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "link/chain_handover.h"

namespace serial {

// The thread that runs every chain, for programs without a window: tasks posted from any
// thread run on the thread that calls runUntil or runFor, one at a time, in arrival order.
// Posting never blocks and never runs a task inline. Posters may outlive the loop; what they
// post then is dropped.
class ChainLoop {
 public:
  ChainLoop();
  ~ChainLoop();
  ChainLoop(const ChainLoop&) = delete;
  ChainLoop& operator=(const ChainLoop&) = delete;

  void post(std::function<void()> task);
  PostToChainThread poster();

  // Runs tasks until `done` holds (it is asked before the first task and after each one) or
  // the deadline has passed. Returns what `done` said last.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline);
  // Runs tasks for this long.
  void runFor(std::chrono::milliseconds duration);

 private:
  struct Queue {
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<std::function<void()>> tasks;
    bool closed = false;
  };
  std::shared_ptr<Queue> queue_;
};

}  // namespace serial
