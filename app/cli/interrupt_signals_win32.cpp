#include <windows.h>

#include "app/cli/interrupt_signals.h"

namespace cli {

namespace {

// The console calls its handler on a thread of its own; the handler only raises this
// event, and the main thread takes it as an input. A console has one set of handlers per
// process, so this one event is the process's.
HANDLE interruptEvent = nullptr;

BOOL WINAPI onConsoleControl(DWORD type) {
  if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT || type == CTRL_CLOSE_EVENT) {
    SetEvent(interruptEvent);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

// Raised by wake(); reset by the wait that it ends.
struct InterruptSignals::Waits {
  HANDLE woken = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ~Waits() { CloseHandle(woken); }
};

InterruptSignals::InterruptSignals() : waits_(std::make_unique<Waits>()) {
  interruptEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

InterruptSignals::~InterruptSignals() {
  SetConsoleCtrlHandler(onConsoleControl, FALSE);
  CloseHandle(interruptEvent);
  interruptEvent = nullptr;
}

void InterruptSignals::wake() {
  SetEvent(waits_->woken);
}

Interrupt InterruptSignals::wait(std::chrono::milliseconds timeout) {
  const HANDLE events[2] = {interruptEvent, waits_->woken};
  if (WaitForMultipleObjects(2, events, FALSE, static_cast<DWORD>(timeout.count())) !=
      WAIT_OBJECT_0) {
    return Interrupt::None;
  }
  ResetEvent(interruptEvent);
  return Interrupt::Stop;
}

}  // namespace cli
