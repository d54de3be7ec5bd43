/*
 * Hands tasks from any thread to the window's thread through a locked queue and one posted message
 * per task. The posters and the queue share one State, so a poster called after close(), or after
 * the queue is destroyed, finds closed set and drops its task.
 */
#include "app/win32/task_queue.h"

#include <utility>

namespace app::win32 {

WindowTaskQueue::WindowTaskQueue(HWND window) : state_(std::make_shared<State>()) {
  state_->window = window;
}

WindowTaskQueue::~WindowTaskQueue() {
  close();
}

serial::PostToChainThread WindowTaskQueue::poster() const {
  return [state = state_](std::function<void()> task) {
    {
      std::lock_guard lock(state->mutex);
      if (state->closed) return;
      state->tasks.push_back(std::move(task));
    }
    PostMessageW(state->window, kRunMessage, 0, 0);
  };
}

void WindowTaskQueue::runNext() {
  std::function<void()> task;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->closed || state_->tasks.empty()) return;
    task = std::move(state_->tasks.front());
    state_->tasks.pop_front();
  }
  // Run outside the lock, so that the task may itself post another without a deadlock.
  task();
}

void WindowTaskQueue::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    dropped.swap(state_->tasks);
  }
  // Freed here, outside the lock, without running.
}

}  // namespace app::win32
