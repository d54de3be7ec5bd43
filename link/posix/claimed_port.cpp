#include "link/posix/claimed_port.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace serial {

namespace {

UniqueFd failed(std::string* why, const std::string& what, const std::string& devicePath) {
  if (why) *why = what + ": " + devicePath;
  return {};
}

// Opens a terminal device that nobody holds: neither in exclusive use nor locked. The lock is
// taken and stays with the descriptor.
UniqueFd openUnheld(const std::string& devicePath, std::string* why) {
  int raw;
  do raw = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  while (raw < 0 && errno == EINTR);
  UniqueFd fd(raw);
  if (!fd) return failed(why, std::strerror(errno), devicePath);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISCHR(info.st_mode) || ::isatty(fd.get()) == 0) {
    return failed(why, "not a terminal", devicePath);
  }
  // Root opens a port in exclusive use without error; the flag still says it is taken.
  int exclusive = 0;
  if (::ioctl(fd.get(), TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
    return failed(why, "in exclusive use by another program", devicePath);
  }
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    return failed(why, "locked by another program", devicePath);
  }
  return fd;
}

}  // namespace

std::optional<ClaimedPort> ClaimedPort::claim(const std::string& devicePath, std::string* why) {
  UniqueFd fd = openUnheld(devicePath, why);
  if (!fd) return std::nullopt;
  if (::ioctl(fd.get(), TIOCEXCL) != 0) {
    failed(why, std::strerror(errno), devicePath);
    return std::nullopt;
  }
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

bool canClaim(const std::string& devicePath) {
  return openUnheld(devicePath, nullptr).valid();
}

}  // namespace serial
