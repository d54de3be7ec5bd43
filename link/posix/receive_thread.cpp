#include "link/posix/receive_thread.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

namespace serial {

namespace {

// Bytes waiting in the input queue, or -1 when the port cannot say (it has gone).
long bytesQueued(int fd) {
  int count = 0;
  return ::ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
}

UniqueFd makeStopSignal() {
  UniqueFd fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!fd) throw std::system_error(errno, std::generic_category(), "eventfd");
  return fd;
}

// The port is watched edge-triggered: a wake-up means that bytes came (or the line hung up)
// since the last look, not that bytes still wait. So the thread can wait for the line while
// the chain it handed the last bytes to is still reading them.
UniqueFd makeLineWatch(int stopFd, int portFd) {
  UniqueFd fd(::epoll_create1(EPOLL_CLOEXEC));
  if (!fd) throw std::system_error(errno, std::generic_category(), "epoll_create1");
  epoll_event stop{};
  stop.events = EPOLLIN;
  stop.data.fd = stopFd;
  epoll_event port{};
  port.events = EPOLLIN | EPOLLET;
  port.data.fd = portFd;
  if (::epoll_ctl(fd.get(), EPOLL_CTL_ADD, stopFd, &stop) != 0 ||
      ::epoll_ctl(fd.get(), EPOLL_CTL_ADD, portFd, &port) != 0) {
    throw std::system_error(errno, std::generic_category(), "epoll_ctl");
  }
  return fd;
}

}  // namespace

ReceiveThread::ReceiveThread(int portFd, ChainHandover& handover,
                             std::function<void()> notification,
                             const std::atomic<Reception>& reception, std::atomic<bool>& lineGone,
                             HeldInput& held, std::atomic<bool>& replyCut)
    : portFd_(portFd),
      handover_(handover),
      reception_(reception),
      lineGone_(lineGone),
      held_(held),
      replyCut_(replyCut),
      notification_(std::move(notification)),
      stop_(makeStopSignal()),
      lineWatch_(makeLineWatch(stop_.get(), portFd)),
      thread_([this] { run(); }) {}

ReceiveThread::~ReceiveThread() {
  const std::uint64_t one = 1;
  while (::write(stop_.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
  thread_.join();
}

void ReceiveThread::run() {
  // A reply's notification should follow its bytes within microseconds; the default timer
  // slack would add up to 50 us to every wait with a time-out.
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  try {
    for (;;) {
      Wake wake = waitForLine();
      if (wake == Wake::Stop) return;
      // Nothing more is taken from the port, and nothing more is handed over, until the
      // chain that took the last bytes has returned: chunks stay as the line delivered them.
      // During a transfer that chain has long returned by the time the device answers the
      // block it wrote, so this costs no wake-up.
      if (!handover_.settle()) return;  // closing
      if (wake == Wake::Bytes) {
        const long queued = bytesQueued(portFd_);
        if (queued < 0) {
          wake = Wake::LineGone;
        } else if (queued == 0 && held_.size() == 0) {
          continue;  // that chain read these bytes already
        }
      }
      replyCut_.store(false);
      if (wake == Wake::Bytes && reception_.load() == Reception::WholeReply) wake = waitForQuiet();
      if (wake == Wake::Stop) return;
      if (wake == Wake::LineGone) {
        // Unplugged or the other side closed: nothing more will come, and polling a hung-up
        // port would spin. One last notification tells the chain why the line went quiet.
        lineGone_.store(true);
        if (handover_.run(notification_)) stopSignalled(std::chrono::nanoseconds::max());
        return;
      }
      if (!handover_.hand(notification_)) return;  // closing
    }
  } catch (...) {
    // A failed hand-over ends reception; the silence rule reports it.
  }
}

ReceiveThread::Wake ReceiveThread::waitForLine() {
  for (;;) {
    epoll_event events[2]{};
    const int n = ::epoll_wait(lineWatch_.get(), events, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Wake::LineGone;
    }
    Wake wake = Wake::Bytes;
    bool port = false;
    for (int i = 0; i < n; ++i) {
      if (events[i].data.fd == stop_.get()) return Wake::Stop;
      port = true;
      if ((events[i].events & (EPOLLHUP | EPOLLERR)) != 0) wake = Wake::LineGone;
    }
    if (port) return wake;
  }
}

ReceiveThread::Wake ReceiveThread::waitForQuiet() {
  using Clock = QuietGap::Clock;
  long queued = bytesQueued(portFd_);
  if (queued < 0) return Wake::LineGone;
  QuietGap gap;
  gap.begin(static_cast<long>(held_.size()) + queued, Clock::now());
  for (;;) {
    holdWaiting(queued);
    queued = bytesQueued(portFd_);
    if (queued < 0) return Wake::LineGone;
    const Clock::duration wait = gap.look(static_cast<long>(held_.size()) + queued, Clock::now());
    if (wait == Clock::duration::zero()) {
      replyCut_.store(gap.cut());
      return Wake::Bytes;
    }
    if (stopSignalled(wait)) return Wake::Stop;
  }
}

void ReceiveThread::holdWaiting(long queued) {
  const std::size_t held = held_.size();
  if (queued <= 0 || held >= kReplyLimitBytes) return;
  const std::size_t room = kReplyLimitBytes - held;
  std::string bytes(std::min(static_cast<std::size_t>(queued), room), '\0');
  ssize_t n = 0;
  do n = ::read(portFd_, bytes.data(), bytes.size());
  while (n < 0 && errno == EINTR);
  // A failed read leaves the bytes where they are; the next look counts them again.
  if (n > 0) held_.append(bytes.data(), static_cast<std::size_t>(n));
}

bool ReceiveThread::stopSignalled(std::chrono::nanoseconds timeout) {
  for (;;) {
    pollfd fd{stop_.get(), POLLIN, 0};
    timespec ts{};
    timespec* wait = nullptr;
    if (timeout != std::chrono::nanoseconds::max()) {
      const auto ns = std::max<std::chrono::nanoseconds::rep>(timeout.count(), 0);  // never < 0
      ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
      ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
      wait = &ts;
    }
    const int rc = ::ppoll(&fd, 1, wait, nullptr);
    if (rc < 0 && errno == EINTR) continue;
    return rc != 0;
  }
}

}  // namespace serial
