#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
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

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};
}  // namespace

// The blocked signals read as a descriptor, beside a counter that wake() raises: one wait
// covers both.
struct InterruptSignals::Waits {
  Descriptor signals;
  Descriptor woken{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  explicit Waits(const sigset_t& set) : signals(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK)) {}
};

InterruptSignals::InterruptSignals() {
  const sigset_t set = interruptSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  waits_ = std::make_unique<Waits>(set);
}

InterruptSignals::~InterruptSignals() {
  waits_.reset();
  const sigset_t set = interruptSet();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void InterruptSignals::wake() {
  const std::uint64_t one = 1;
  // A counter already raised wakes the wait as well: nothing is lost when this write fails.
  [[maybe_unused]] const ssize_t n = ::write(waits_->woken.get(), &one, sizeof one);
}

Interrupt InterruptSignals::wait(std::chrono::milliseconds timeout) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  ts.tv_nsec = static_cast<long>((timeout.count() % 1000) * 1000000);
  int signal = 0;
  if (waits_->signals.get() < 0) {
    // No descriptor to spare: the signals are still taken, only wake() waits for the time.
    const sigset_t set = interruptSet();
    signal = sigtimedwait(&set, nullptr, &ts);
  } else {
    pollfd fds[2] = {{waits_->signals.get(), POLLIN, 0}, {waits_->woken.get(), POLLIN, 0}};
    if (::ppoll(fds, 2, &ts, nullptr) <= 0) return Interrupt::None;
    if ((fds[1].revents & POLLIN) != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t n = ::read(waits_->woken.get(), &count, sizeof count);
    }
    signalfd_siginfo info{};
    if ((fds[0].revents & POLLIN) == 0 ||
        ::read(waits_->signals.get(), &info, sizeof info) != static_cast<ssize_t>(sizeof info)) {
      return Interrupt::None;
    }
    signal = static_cast<int>(info.ssi_signo);
  }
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
