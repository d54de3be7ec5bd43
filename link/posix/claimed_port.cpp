#include "link/posix/claimed_port.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "link/posix/port_status.h"

namespace serial {

namespace {

using Cause = PortRefusal::Cause;

std::nullopt_t refuse(PortRefusal* why, PortRefusal refusal) {
  if (why) *why = std::move(refusal);
  return std::nullopt;
}

PortRefusal refusal(Cause cause, const std::string& node, int error = 0) {
  PortRefusal r;
  r.cause = cause;
  r.node = node;
  if (error != 0) {
    r.code = error;
    r.systemText = std::strerror(error);
  }
  return r;
}

// The classifier saw no holder, yet the device is marked for exclusive use: by a program the
// system hid from us, or by none still running.
PortRefusal inExclusiveUse(const PortStatus& status) {
  // Every process was seen and none holds it: the mark outlived a program that was killed
  // before it could give the port back. It goes when the device's last user closes it.
  const bool hidden = status.processesHidden || status.unseenProcesses > 0;
  PortRefusal r = refusal(hidden ? Cause::InExclusiveUse : Cause::StaleExclusiveMark, status.node);
  r.unseenProcesses = status.unseenProcesses;
  r.processesHidden = status.processesHidden;
  return r;
}

// The errors a tty gives when the driver has the node but no chip or adapter answers behind it:
// an empty slot opens with I/O errors set, an adapter unplugged a moment ago has no device.
bool noHardware(int error) {
  return error == EIO || error == ENXIO || error == ENODEV;
}

}  // namespace

std::optional<ClaimedPort> ClaimedPort::claim(const std::string& path, PortRefusal* why,
                                              std::string* node) {
  const PortStatus status = checkPort(path);
  if (node) *node = status.node;
  if (status.state != PortState::Free) return refuse(why, status.refusal);

  // The node itself, not the table's link: a link changed from now on cannot redirect us.
  int raw;
  do raw = ::open(status.node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  while (raw < 0 && errno == EINTR);
  if (raw < 0) {
    if (errno == EBUSY) return refuse(why, inExclusiveUse(status));
    if (noHardware(errno)) return refuse(why, refusal(Cause::NoHardware, status.node, errno));
    return refuse(why, refusal(Cause::SystemCall, status.node, errno));
  }
  UniqueFd fd(raw);
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0 || !S_ISCHR(opened.st_mode) ||
      opened.st_rdev != status.info.st_rdev || opened.st_ino != status.info.st_ino) {
    return refuse(why, refusal(Cause::ChangedWhileOpening, status.node));
  }
  // The same node, yet its terminal settings cannot be read: a serial driver that found no
  // hardware lets the open succeed and fails everything after it.
  if (::isatty(fd.get()) == 0) {
    if (noHardware(errno)) return refuse(why, refusal(Cause::NoHardware, status.node, errno));
    return refuse(why, refusal(Cause::ChangedWhileOpening, status.node));
  }
  // Root opens a port in exclusive use without error; the flag still says it is taken.
  int exclusive = 0;
  if (::ioctl(fd.get(), TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
    return refuse(why, inExclusiveUse(status));
  }
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    return refuse(why, refusal(Cause::LockedJustNow, status.node));
  }
  if (::ioctl(fd.get(), TIOCEXCL) != 0) {
    return refuse(why, refusal(Cause::SystemCall, status.node, errno));
  }
  ClaimedPort claimed(std::move(fd));
  // A program that opened the device between the look and the exclusive flag would share the
  // line with us; from here on nobody but root can open it, so one more look settles it.
  const HoldersFound late =
      findHolders({{status.node, status.info}}, HolderSources::DescriptorsOnly);
  if (!late.perTarget.front().empty()) {
    PortRefusal r = refusal(Cause::HeldBy, status.node);
    r.holders = late.perTarget.front();
    return refuse(why, std::move(r));
  }
  return claimed;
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

}  // namespace serial
