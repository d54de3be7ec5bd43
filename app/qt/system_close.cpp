#include "app/qt/system_close.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <cstdio>

#include "link/posix/process_abort.h"

namespace app::qt {

namespace {

std::atomic<int> signalPipe{-1};

extern "C" void onCloseSignal(int) {
  // The window's thread may be blocked in a write to a line that stopped taking bytes; it
  // can only read the pipe once that write gives up.
  serial::abortAllTransfersFromSignal();
  const int savedErrno = errno;
  const int fd = signalPipe.load();
  const char byte = 1;
  // A full pipe already holds a request; nothing is lost when this byte is.
  if (fd >= 0 && ::write(fd, &byte, 1) < 0) errno = savedErrno;
  errno = savedErrno;
}

}  // namespace

SystemCloseSignals::SystemCloseSignals(std::function<void()> onRequest)
    : onRequest_(std::move(onRequest)) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("updater: no pipe for close signals");
    return;
  }
  readFd_ = fds[0];
  writeFd_ = fds[1];
  serial::prepareProcessAbort();
  signalPipe.store(writeFd_);
  notifier_ = std::make_unique<QSocketNotifier>(readFd_, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &SystemCloseSignals::drain);

  struct sigaction action = {};
  action.sa_handler = onCloseSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    ::sigaction(kSignals[i], &action, &previous_[i]);
  }
}

SystemCloseSignals::~SystemCloseSignals() {
  if (readFd_ < 0) return;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    ::sigaction(kSignals[i], &previous_[i], nullptr);
  }
  signalPipe.store(-1);
  serial::clearProcessAbort();
  notifier_.reset();
  ::close(readFd_);
  ::close(writeFd_);
}

void SystemCloseSignals::drain() {
  char bytes[16];
  bool requested = false;
  while (::read(readFd_, bytes, sizeof bytes) > 0) requested = true;
  if (requested && onRequest_) onRequest_();
}

}  // namespace app::qt
