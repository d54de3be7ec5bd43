#include "link/posix/posix_backend.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "link/posix/line_settings.h"
#include "link/posix/low_latency.h"
#include "link/posix/port_status.h"
#include "link/posix/process_abort.h"

namespace serial {

namespace {

// One character of 10 bits at the line rate.
constexpr std::chrono::nanoseconds kCharacterTime{10'000'000'000LL / kLineBitRate};
// A driver queue that has not gone down for this long belongs to a line that stopped taking
// bytes (flow control from the other side, a stalled adapter): waiting longer gains nothing.
constexpr std::chrono::milliseconds kStalledAfter{100};

// A poll time-out in whole milliseconds, rounded up so that a wait never ends early, and
// never negative or past what poll takes.
int pollTimeout(std::chrono::steady_clock::duration left) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::clamp<std::int64_t>(ms, 0, INT_MAX));
}

// DTR and RTS inactive. Pseudo-terminals have no modem lines and refuse the call; that is
// not a failure there.
bool clearModemLines(int fd) {
  const int lines = TIOCM_DTR | TIOCM_RTS;
  if (::ioctl(fd, TIOCMBIC, &lines) == 0) return true;
  return errno == ENOTTY || errno == EINVAL;
}

}  // namespace

PosixBackend::PosixBackend(PortTable table, PostToChainThread post, WriteTimeout writeTimeout)
    : table_(std::move(table)),
      writeTimeout_(writeTimeout),
      handover_(std::move(post)),
      abort_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!abort_) throw std::system_error(errno, std::generic_category(), "eventfd");
}

PosixBackend::~PosixBackend() {
  close();
}

std::vector<std::string> PosixBackend::listFreePorts() {
  // Looking, not opening: an open would raise the modem lines of every device in the table.
  const std::vector<PortTable::Entry> entries = table_.entries();
  std::vector<std::string> paths;
  for (const PortTable::Entry& entry : entries) paths.push_back(entry.devicePath);
  const std::vector<PortStatus> statuses = checkPorts(paths);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (statuses[i].state == PortState::Free) names.push_back(entries[i].name);
  }
  return names;
}

bool PosixBackend::open(const std::string& name, std::function<void()> notification) {
  if (port_) return false;
  lastOpenError_ = {};
  deviceNode_.clear();
  const std::optional<std::string> device = table_.deviceFor(name);
  if (!device) {
    lastOpenError_.cause = PortRefusal::Cause::NotInPortTable;
    return false;
  }
  std::optional<ClaimedPort> claimed = ClaimedPort::claim(*device, &lastOpenError_, &deviceNode_);
  if (!claimed || !setUp(claimed->fd(), deviceNode_)) return false;
  std::uint64_t pending = 0;
  while (::read(abort_.get(), &pending, sizeof pending) > 0) {
  }
  reception_.store(Reception::WholeReply);
  lineGone_.store(false);
  replyCut_.store(false);
  held_.clear();
  handover_.rearm();
  try {
    receiver_ = std::make_unique<ReceiveThread>(claimed->fd(), handover_, std::move(notification),
                                                reception_, lineGone_, held_, replyCut_);
  } catch (const std::exception& e) {
    lastOpenError_ = unexplainedRefusal(deviceNode_);
    lastOpenError_.cause = PortRefusal::Cause::ThreadNotStarted;
    lastOpenError_.systemText = e.what();
    return false;
  }
  port_ = std::move(claimed);
  return true;
}

bool PosixBackend::setUp(int fd, const std::string& devicePath) {
  lastOpenError_ = unexplainedRefusal(devicePath);
  if (!applyLineSettings(fd)) {
    lastOpenError_.cause = PortRefusal::Cause::LineSettingsRefused;
    return false;
  }
  const auto systemRefused = [this](int error) {
    lastOpenError_.cause = PortRefusal::Cause::SystemCall;
    lastOpenError_.code = error;
    lastOpenError_.systemText = std::strerror(error);
    return false;
  };
  if (!clearModemLines(fd)) return systemRefused(errno);
  requestLowLatency(fd);
  // Whatever came in before the settings held is not the device's answer to anything.
  if (::tcflush(fd, TCIOFLUSH) != 0) return systemRefused(errno);
  lastOpenError_ = {};
  return true;
}

void PosixBackend::close() {
  if (!port_) return;
  // Releases a receive thread waiting for its chain (this may be that chain), then stops it.
  handover_.cancel();
  receiver_.reset();
  // The last bytes written may be "PUSK", which the device boots on: they leave first. Only
  // what could not leave is thrown away, so that the close itself cannot hang on the line.
  const bool drained = drainOutput();
  ::tcflush(port_->fd(), drained ? TCIFLUSH : TCIOFLUSH);
  held_.clear();
  port_.reset();
}

bool PosixBackend::drain() {
  return port_ && drainOutput();
}

void PosixBackend::discardInput() {
  if (!port_) return;
  held_.clear();
  ::tcflush(port_->fd(), TCIFLUSH);
}

void PosixBackend::abortTransfers() {
  const std::uint64_t one = 1;
  while (::write(abort_.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

bool PosixBackend::aborted() const {
  pollfd fds[2] = {{abort_.get(), POLLIN, 0}, {processAbortFd(), POLLIN, 0}};
  return ::poll(fds, 2, 0) > 0;  // poll skips a negative descriptor
}

std::optional<std::size_t> PosixBackend::write(std::string_view bytes) {
  if (!port_) return std::nullopt;
  using Clock = std::chrono::steady_clock;
  // One time-out for the whole call, however many pieces the driver takes it in.
  // Signed throughout: an unsigned count would make the time left wrap past the deadline
  // instead of going negative.
  const Clock::time_point deadline =
      Clock::now() + writeTimeout_.perByte * static_cast<std::int64_t>(bytes.size()) +
      writeTimeout_.extra;
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(port_->fd(), bytes.data() + written, bytes.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) break;
    // The driver's buffer is full: wait until it takes more, the time-out runs out, or the
    // program is told to stop.
    const Clock::duration left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) break;
    pollfd fds[3] = {
        {port_->fd(), POLLOUT, 0}, {abort_.get(), POLLIN, 0}, {processAbortFd(), POLLIN, 0}};
    const int rc = ::poll(fds, 3, pollTimeout(left));
    if (rc < 0 && errno != EINTR) break;
    if (rc > 0 && (fds[1].revents != 0 || fds[2].revents != 0)) break;
    if (rc > 0 && (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) break;
  }
  return written;
}

bool PosixBackend::drainOutput() {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + kDrainLimit;
  int lastQueued = -1;
  auto lastProgress = Clock::now();
  // cdc_acm counts a whole transfer buffer as queued while a transfer is out, and calls the
  // port writable the moment the device has taken it. That moment may be the last one: a
  // native USB board resets on "PUSK" and leaves the bus, and once its port has hung up the
  // queue cannot be read any more. So the wait ends when the port turns writable, until a
  // port shows that it is writable with bytes still queued (a UART's driver or an FTDI
  // adapter's, with room to spare): then the clock alone paces the looks.
  bool writableEndsWait = true;
  for (;;) {
    // A pseudo-terminal reports 0 here at once: its bytes already wait on the other side,
    // which is why closing must not flush them.
    int queued = 0;
    if (::ioctl(port_->fd(), TIOCOUTQ, &queued) != 0) return false;
    if (queued <= 0) return true;
    const auto now = Clock::now();
    if (queued != lastQueued) {
      lastQueued = queued;
      lastProgress = now;
    }
    if (aborted() || now >= deadline || now - lastProgress >= kStalledAfter) return false;
    // The kernel has no drain with a time limit: wait about as long as the queued bytes take
    // on the line, then look again.
    const auto onTheLine =
        std::max<std::chrono::nanoseconds>(queued * kCharacterTime, std::chrono::milliseconds(1));
    const auto wait = std::min<std::chrono::nanoseconds>(
        {onTheLine, std::chrono::nanoseconds(deadline - now), std::chrono::milliseconds(10)});
    const timespec ts{static_cast<time_t>(wait.count() / 1'000'000'000),
                      static_cast<long>(wait.count() % 1'000'000'000)};
    pollfd port{port_->fd(), POLLOUT, 0};
    // Writable (or hung up, which the next look finds) before the time is up: ask again at
    // once, and from then on by the clock.
    if (::ppoll(writableEndsWait ? &port : nullptr, writableEndsWait ? 1 : 0, &ts, nullptr) > 0) {
      writableEndsWait = false;
    }
  }
}

std::size_t PosixBackend::bytesWaiting() {
  if (!port_) return 0;
  int count = 0;
  if (::ioctl(port_->fd(), FIONREAD, &count) != 0 || count < 0) count = 0;
  return held_.size() + static_cast<std::size_t>(count);
}

std::optional<std::string> PosixBackend::read(std::size_t count) {
  if (!port_) return std::nullopt;
  std::string out = held_.take(count);
  const std::size_t held = out.size();
  std::size_t got = held;
  out.resize(count);
  while (got < count) {
    const ssize_t n = ::read(port_->fd(), out.data() + got, count - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno == EAGAIN) break;
    // A failed read delivers nothing of its own; what was held came before it.
    out.resize(held);
    return out;
  }
  out.resize(got);
  return out;
}

}  // namespace serial
