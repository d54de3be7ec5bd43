#include <signal.h>

#include <cerrno>
#include <ctime>

#include "app/cli/interrupt_signals.h"

namespace cli {

namespace {
sigset_t interruptSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}
}  // namespace

InterruptSignals::InterruptSignals() {
  const sigset_t set = interruptSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

InterruptSignals::~InterruptSignals() {
  const sigset_t set = interruptSet();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

Interrupt InterruptSignals::wait(std::chrono::milliseconds timeout) {
  const sigset_t set = interruptSet();
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  ts.tv_nsec = static_cast<long>((timeout.count() % 1000) * 1000000);
  const int signal = sigtimedwait(&set, nullptr, &ts);
  switch (signal) {
    case SIGINT:
      return Interrupt::Stop;
    case SIGTERM:
      return Interrupt::Terminate;
    case SIGHUP:
      return Interrupt::HangUp;
    default:
      return Interrupt::None;
  }
}

}  // namespace cli
