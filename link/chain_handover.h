#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace serial {

// Queues a task on the thread that runs every chain (the window's event loop, or the
// command line's loop). Must not block and must not run the task inline.
using PostToChainThread = std::function<void(std::function<void()>)>;

// Hands a receive notification from a port's receive thread to the thread that runs every
// chain, and lets the receive thread wait until that chain has returned, so that chunks
// stay as the line delivered them. Closing the port cancels the hand-over: the waiting
// receive thread is released at once and a task still queued never runs, so closing can
// never deadlock against a chunk in flight.
class ChainHandover {
 public:
  explicit ChainHandover(PostToChainThread post);
  ~ChainHandover();
  ChainHandover(const ChainHandover&) = delete;
  ChainHandover& operator=(const ChainHandover&) = delete;

  // Receive thread: runs `task` on the chain thread and waits. True once it has run,
  // false when the hand-over was cancelled first.
  bool run(std::function<void()> task);

  // Receive thread, in two steps: hand() queues `task` on the chain thread and returns at
  // once; settle() waits until the task handed over last has returned. A receive thread
  // that settles before it looks at the port and hands over again keeps the rule of run(),
  // yet can wait for the line while the chain runs instead of being woken once more when
  // the chain returns. Both are false once the hand-over was cancelled.
  bool hand(std::function<void()> task);
  bool settle();

  // Any thread: cancels the current and every later hand-over until rearm().
  void cancel();
  // Chain thread, before a receive thread is started for a newly opened port.
  void rearm();

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool cancelled = false;
    unsigned long generation = 0;  // bumped by rearm, so stale queued tasks stay dead
    // Whether the task handed over last has returned; none handed over yet counts as
    // returned. Only one receive thread hands over at a time, and rearm starts afresh.
    std::shared_ptr<bool> lastDone;
  };
  PostToChainThread post_;
  std::shared_ptr<State> state_;
};

}  // namespace serial
