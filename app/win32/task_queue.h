#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "link/chain_handover.h"

namespace app::win32 {

// Runs tasks posted from any thread on the window's thread, one at a time, in the order
// posted: each post queues the task and wakes the window with kRunMessage, whose handling
// runs the oldest one. Tasks still queued when the window goes are freed, never run, and
// later posts are dropped; the posters may outlive the queue.
class WindowTaskQueue {
 public:
  static constexpr UINT kRunMessage = WM_APP + 1;

  explicit WindowTaskQueue(HWND window);
  ~WindowTaskQueue();
  WindowTaskQueue(const WindowTaskQueue&) = delete;
  WindowTaskQueue& operator=(const WindowTaskQueue&) = delete;

  serial::PostToChainThread poster() const;

  // Window thread, on kRunMessage.
  void runNext();
  // Window thread, when the window is destroyed.
  void close();

 private:
  struct State {
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    HWND window;
    bool closed = false;
  };
  std::shared_ptr<State> state_;
};

}  // namespace app::win32
