#include "link/win32/receive_thread.h"

#include <mmsystem.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "link/win32/comm_settings.h"

namespace serial::win32 {
namespace {

// A driver that refuses or fails the wait (a device that went away) is asked again this
// much later, so that a dead port does not spin the thread.
constexpr DWORD kRetryAfterRefusalMs = 100;

// Waits of a millisecond last a whole scheduler tick (about 15.6 ms by default) unless the
// process asks for a finer timer. The gap would still hold, only longer; but the window's
// tick timer is not running while the device is being identified, so the quiet wait asks
// for the finer timer itself, and only for as long as it waits.
class FineTimer {
 public:
  FineTimer() : granted_(timeBeginPeriod(1) == TIMERR_NOERROR) {}
  ~FineTimer() {
    if (granted_) timeEndPeriod(1);
  }
  FineTimer(const FineTimer&) = delete;
  FineTimer& operator=(const FineTimer&) = delete;

 private:
  bool granted_;
};

// A wait in whole milliseconds, rounded up so that a look never comes early; never negative
// and never near INFINITE.
DWORD waitMilliseconds(QuietGap::Clock::duration wait) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
  return static_cast<DWORD>(std::clamp<long long>(ms, 0, 1000));
}

}  // namespace

ReceiveThread::ReceiveThread(HANDLE port, ChainHandover& handover,
                             std::function<void()> notification,
                             const std::atomic<Reception>& reception, std::atomic<bool>& replyCut)
    : port_(port),
      handover_(handover),
      reception_(reception),
      replyCut_(replyCut),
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

long ReceiveThread::bytesQueued() const {
  DWORD errors = 0;
  COMSTAT status{};
  if (!ClearCommError(port_, &errors, &status)) return 0;
  return static_cast<long>(status.cbInQue);
}

void ReceiveThread::run() {
  while (waitForCharacter()) {
    replyCut_.store(false);
    if (reception_.load() == Reception::WholeReply) {
      const Quiet quiet = waitForQuiet();
      if (quiet == Quiet::Stop) return;
      if (quiet == Quiet::Nothing) continue;
    }
    if (!handover_.run(notification_)) return;
  }
}

ReceiveThread::Quiet ReceiveThread::waitForQuiet() {
  using Clock = QuietGap::Clock;
  const FineTimer fine;
  QuietGap gap(kReplyQuietGap, static_cast<long>(kQueueSize));
  long queued = bytesQueued();
  gap.begin(queued, Clock::now());
  for (;;) {
    queued = bytesQueued();
    const Clock::duration wait = gap.look(queued, Clock::now());
    if (wait == Clock::duration::zero()) {
      replyCut_.store(gap.cut());
      break;
    }
    if (WaitForSingleObject(stop_.get(), waitMilliseconds(wait)) == WAIT_OBJECT_0) {
      return Quiet::Stop;
    }
  }
  return queued > 0 ? Quiet::Notify : Quiet::Nothing;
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
