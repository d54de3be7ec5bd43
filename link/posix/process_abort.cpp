#include "link/posix/process_abort.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

namespace serial {
namespace {
// Lives until the process ends: a handler may fire at any moment, also during exit.
std::atomic<int> abortFd{-1};
std::once_flag made;
}  // namespace

void prepareProcessAbort() {
  std::call_once(made, [] { abortFd.store(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)); });
}

void abortAllTransfersFromSignal() noexcept {
  const int fd = abortFd.load();
  if (fd < 0) return;
  const int savedErrno = errno;
  const std::uint64_t one = 1;
  while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
  errno = savedErrno;
}

void clearProcessAbort() {
  const int fd = abortFd.load();
  std::uint64_t count = 0;
  if (fd >= 0) {
    while (::read(fd, &count, sizeof count) > 0) {
    }
  }
}

int processAbortFd() {
  return abortFd.load();
}

}  // namespace serial
