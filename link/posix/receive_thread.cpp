#include "link/posix/receive_thread.h"

#include <poll.h>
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

constexpr short kLineGoneEvents = POLLHUP | POLLERR | POLLNVAL;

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
      Wake wake = waitForBytes();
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
      if (!handover_.run(notification_)) return;  // closing
    }
  } catch (...) {
    // A failed hand-over ends reception; the silence rule reports it.
  }
}

ReceiveThread::Wake ReceiveThread::waitForBytes() {
  for (;;) {
    pollfd fds[2] = {{stop_.get(), POLLIN, 0}, {portFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return Wake::LineGone;
    }
    if (fds[0].revents != 0) return Wake::Stop;
    if ((fds[1].revents & kLineGoneEvents) != 0) return Wake::LineGone;
    if ((fds[1].revents & POLLIN) != 0) return Wake::Bytes;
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
