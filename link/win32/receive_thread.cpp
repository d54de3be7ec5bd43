#include "link/win32/receive_thread.h"

#include <utility>

namespace serial::win32 {
namespace {

// A driver that refuses or fails the wait (a device that went away) is asked again this
// much later, so that a dead port does not spin the thread.
constexpr DWORD kRetryAfterRefusalMs = 100;

}  // namespace

ReceiveThread::ReceiveThread(HANDLE port, ChainHandover& handover,
                             std::function<void()> notification)
    : port_(port),
      handover_(handover),
      notification_(std::move(notification)),
      stop_(makeManualResetEvent()),
      lineEvent_(makeManualResetEvent()) {
  if (!stop_.valid() || !lineEvent_.valid()) return;
  thread_.reset(CreateThread(nullptr, 0, &ReceiveThread::entry, this, CREATE_SUSPENDED, nullptr));
  if (!thread_.valid()) return;
  SetThreadPriority(thread_.get(), THREAD_PRIORITY_HIGHEST);
  ResumeThread(thread_.get());
}

ReceiveThread::~ReceiveThread() {
  if (!thread_.valid()) return;
  {
    const std::lock_guard gate(waitStart_);
    SetEvent(stop_.get());
    // A mask of 0 ends a pending WaitCommEvent at once.
    SetCommMask(port_, 0);
  }
  WaitForSingleObject(thread_.get(), INFINITE);
}

DWORD WINAPI ReceiveThread::entry(LPVOID self) {
  static_cast<ReceiveThread*>(self)->run();
  return 0;
}

bool ReceiveThread::stopping() const {
  return WaitForSingleObject(stop_.get(), 0) == WAIT_OBJECT_0;
}

void ReceiveThread::run() {
  while (waitForCharacter()) {
    if (!handover_.run(notification_)) return;
  }
}

bool ReceiveThread::waitForCharacter() {
  for (;;) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = lineEvent_.get();
    ResetEvent(lineEvent_.get());
    DWORD events = 0;
    BOOL done = FALSE;
    DWORD error = ERROR_SUCCESS;
    {
      const std::lock_guard gate(waitStart_);
      if (stopping()) return false;
      done = WaitCommEvent(port_, &events, &overlapped);
      if (!done) error = GetLastError();
    }
    if (!done) {
      if (error != ERROR_IO_PENDING) {
        if (WaitForSingleObject(stop_.get(), kRetryAfterRefusalMs) == WAIT_OBJECT_0) return false;
        continue;
      }
      const HANDLE wakers[] = {lineEvent_.get(), stop_.get()};
      if (WaitForMultipleObjects(2, wakers, FALSE, INFINITE) != WAIT_OBJECT_0) {
        // The wait still refers to `overlapped`: it must be over before the frame goes.
        CancelIo(port_);
        DWORD ignored = 0;
        GetOverlappedResult(port_, &overlapped, &ignored, TRUE);
        return false;
      }
      DWORD ignored = 0;
      if (!GetOverlappedResult(port_, &overlapped, &ignored, FALSE)) {
        if (WaitForSingleObject(stop_.get(), kRetryAfterRefusalMs) == WAIT_OBJECT_0) return false;
        continue;
      }
    }
    if (stopping()) return false;
    if ((events & EV_RXCHAR) != 0) return true;
  }
}

}  // namespace serial::win32
