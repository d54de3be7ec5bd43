#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>

#include "writer/tick_source.h"

namespace app::win32 {

// The writer's clock: the multimedia timer, 1000 ms, 1 ms resolution, periodic. Its callback
// runs on the timer's own thread and only posts kTickMessage to the window, whose thread runs
// the tick, like every other chain. A tick still waiting there when the next one falls due is
// not doubled, and a tick of a timer already stopped is ignored.
class MmTickSource : public writer::TickSource {
 public:
  static constexpr UINT kTickMessage = WM_APP + 2;
  static constexpr UINT kPeriodMs = 1000;
  static constexpr UINT kResolutionMs = 1;

  MmTickSource(HWND window, std::function<void()> tick);
  ~MmTickSource() override;
  MmTickSource(const MmTickSource&) = delete;
  MmTickSource& operator=(const MmTickSource&) = delete;

  // First tick one period later; while running, nothing changes.
  void start() override;
  void stop() override;
  bool running() const { return timer_ != 0; }

  // Window thread, on kTickMessage with its wParam.
  void deliver(WPARAM timer);

 private:
  // What the timer's thread reads; it stays put until the timer is killed.
  struct Target {
    HWND window;
    std::atomic<bool> tickWaiting{false};
  };
  static void CALLBACK onTimer(UINT timer, UINT, DWORD_PTR target, DWORD_PTR, DWORD_PTR);

  std::unique_ptr<Target> target_;
  std::function<void()> tick_;
  UINT timer_ = 0;
};

}  // namespace app::win32
