#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>

#include "app/win32/mm_tick_source.h"
#include "app/win32/task_queue.h"

namespace windows_tests {

// A message-only window that runs a test's chains the way the updater's window runs the
// program's: the tasks of a WindowTaskQueue and the ticks of an MmTickSource arrive as its
// messages, on the test's own thread, while the test pumps.
class ChainWindow {
 public:
  ChainWindow();
  ~ChainWindow();
  ChainWindow(const ChainWindow&) = delete;
  ChainWindow& operator=(const ChainWindow&) = delete;

  HWND handle() const { return window_; }
  app::win32::WindowTaskQueue& tasks() { return *tasks_; }
  app::win32::MmTickSource& ticks() { return *ticks_; }
  // What each tick runs.
  void onTick(std::function<void()> tick) { tick_ = std::move(tick); }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND window_ = nullptr;
  std::unique_ptr<app::win32::WindowTaskQueue> tasks_;
  std::unique_ptr<app::win32::MmTickSource> ticks_;
  std::function<void()> tick_;
};

// Dispatches this thread's messages until `done` holds or the deadline has passed; returns
// what `done` said last. The deadline only guards against a hang.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline);
// Dispatches this thread's messages for this long.
void pumpFor(std::chrono::milliseconds duration);
// Whether a message loop of this thread would have ended (WM_QUIT) since last asked.
bool takeQuit();

}  // namespace windows_tests
