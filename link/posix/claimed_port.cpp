#include "link/posix/claimed_port.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace serial {

namespace {

// Opens a terminal device that nobody holds: neither in exclusive use nor locked. The lock is
// taken and stays with the descriptor.
UniqueFd openUnheld(const std::string& devicePath) {
  int raw;
  do raw = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  while (raw < 0 && errno == EINTR);
  UniqueFd fd(raw);
  if (!fd) return {};
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISCHR(info.st_mode) || ::isatty(fd.get()) == 0) return {};
  // Root opens a port in exclusive use without error; the flag still says it is taken.
  int exclusive = 0;
  if (::ioctl(fd.get(), TIOCGEXCL, &exclusive) == 0 && exclusive != 0) return {};
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return {};
  return fd;
}

}  // namespace

std::optional<ClaimedPort> ClaimedPort::claim(const std::string& devicePath) {
  UniqueFd fd = openUnheld(devicePath);
  if (!fd || ::ioctl(fd.get(), TIOCEXCL) != 0) return std::nullopt;
  return ClaimedPort(std::move(fd));
}

ClaimedPort& ClaimedPort::operator=(ClaimedPort&& other) noexcept {
  if (this != &other) {
    if (fd_) ::ioctl(fd_.get(), TIOCNXCL);
    fd_ = std::move(other.fd_);
  }
  return *this;
}

ClaimedPort::~ClaimedPort() {
  if (fd_) ::ioctl(fd_.get(), TIOCNXCL);
}

bool canClaim(const std::string& devicePath) { return openUnheld(devicePath).valid(); }

}  // namespace serial
