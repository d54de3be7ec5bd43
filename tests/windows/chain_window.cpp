/*
 * Runs queued tasks and timer ticks through a hidden message-only window. The constructor creates
 * the window and stores the object's pointer in it, then builds the queue and tick source on its
 * handle. Their messages reach the window procedure when pumpUntil or pumpFor dispatches on the
 * thread that created the window, and the procedure passes them back to the owning object. WM_QUIT
 * does not stop the pumping; it is noted in a per-thread flag that takeQuit reads and clears.
 */
#include "chain_window.h"

#include <utility>

namespace windows_tests {
namespace {

constexpr const wchar_t* kClassName = L"UpdaterTestChainWindow";

void registerClass(WNDPROC procedure) {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = procedure;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.lpszClassName = kClassName;
  RegisterClassExW(&cls);  // already there for the second window of a run
}

// Whether this thread's pumping has met the end of a message loop since last asked.
thread_local bool quitMet = false;

// One round of dispatching, waiting at most `wait` for something to arrive.
void dispatch(DWORD wait) {
  // With no handles to wait for, this wakes on a message or on timeout, so a condition that
  // changes without a message is still looked at again.
  MsgWaitForMultipleObjects(0, nullptr, FALSE, wait, QS_ALLINPUT);
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      quitMet = true;
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace

ChainWindow::ChainWindow() {
  registerClass(&ChainWindow::procedure);
  window_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
  // Messages sent during CreateWindowExW come before this pointer is set; the procedure then sees
  // null and leaves them to DefWindowProcW.
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  tasks_ = std::make_unique<app::win32::WindowTaskQueue>(window_);
  // tick_ is looked up at each tick, so onTick may set or replace it later, and a tick with no
  // callback does nothing.
  ticks_ = std::make_unique<app::win32::MmTickSource>(window_, [this] {
    if (tick_) tick_();
  });
}

ChainWindow::~ChainWindow() {
  // The order matters: the window outlives both users of its handle, and a tick message arriving
  // after this reset finds ticks_ null and is not delivered.
  ticks_.reset();
  tasks_->close();
  DestroyWindow(window_);
}

LRESULT CALLBACK ChainWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<ChainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self != nullptr && message == app::win32::WindowTaskQueue::kRunMessage) {
    self->tasks_->runNext();
    return 0;
  }
  if (self != nullptr && message == app::win32::MmTickSource::kTickMessage && self->ticks_) {
    self->ticks_->deliver(wParam);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return done();
    dispatch(20);
  }
  return true;
}

bool takeQuit() {
  MSG message{};
  // Catches a quit still waiting in the queue as well as one that dispatch already removed.
  if (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) quitMet = true;
  return std::exchange(quitMet, false);
}

void pumpFor(std::chrono::milliseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < end) dispatch(20);
}

}  // namespace windows_tests
