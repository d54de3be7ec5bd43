#include "link/chain_loop.h"

#include <utility>

namespace serial {

ChainLoop::ChainLoop() : queue_(std::make_shared<Queue>()) {}

ChainLoop::~ChainLoop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(queue_->mutex);
    queue_->closed = true;
    dropped.swap(queue_->tasks);
  }
  // Dropped outside the lock: a task's captures may post again as they go.
}

void ChainLoop::post(std::function<void()> task) {
  poster()(std::move(task));
}

PostToChainThread ChainLoop::poster() {
  return [queue = queue_](std::function<void()> task) {
    {
      std::lock_guard lock(queue->mutex);
      if (queue->closed) return;
      queue->tasks.push_back(std::move(task));
    }
    // Woken once the lock is let go: woken under it, the chain thread would only wake to
    // wait for the lock, one more trip through the scheduler for every chunk.
    queue->posted.notify_one();
  };
}

bool ChainLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::function<void()> task;
    {
      std::unique_lock lock(queue_->mutex);
      if (!queue_->posted.wait_until(lock, end, [this] { return !queue_->tasks.empty(); })) {
        return done();
      }
      task = std::move(queue_->tasks.front());
      queue_->tasks.pop_front();
    }
    task();
  }
}

void ChainLoop::runFor(std::chrono::milliseconds duration) {
  runUntil([] { return false; }, duration);
}

}  // namespace serial
