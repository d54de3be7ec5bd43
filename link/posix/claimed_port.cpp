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

std::nullopt_t refuse(std::string* why, const std::string& text) {
  if (why) *why = text;
  return std::nullopt;
}

// The classifier saw no holder, yet the device is marked for exclusive use.
std::string inExclusiveUse(const PortStatus& status) {
  const std::string note = visibilityNote(status.unseenProcesses, status.processesHidden);
  if (!note.empty()) {
    return "busy: " + status.node + " is in exclusive use by another program (" + note + ")";
  }
  // Every process was seen and none holds it: the mark outlived a program that was killed
  // before it could give the port back. It goes when the device's last user closes it.
  return "busy: " + status.node +
         " is marked for exclusive use, but no running program holds it (one that was killed "
         "left the mark); it goes when the device is plugged in again or the program at the "
         "other end of the line closes it";
}

// The errors a tty gives when the driver has the node but no chip or adapter answers behind it:
// an empty slot opens with I/O errors set, an adapter unplugged a moment ago has no device.
bool noHardware(int error) {
  return error == EIO || error == ENXIO || error == ENODEV;
}

std::string noHardwareAnswers(const std::string& node, int error) {
  return "not-present: no hardware answers at " + node +
         " (the port's slot is empty or its adapter was just unplugged; " + std::strerror(error) +
         ")";
}

}  // namespace

std::optional<ClaimedPort> ClaimedPort::claim(const std::string& path, std::string* why,
                                              std::string* node) {
  const PortStatus status = checkPort(path);
  if (node) *node = status.node;
  if (status.state != PortState::Free) return refuse(why, describeStatus(status));

  // The node itself, not the table's link: a link changed from now on cannot redirect us.
  int raw;
  do raw = ::open(status.node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  while (raw < 0 && errno == EINTR);
  if (raw < 0) {
    if (errno == EBUSY) return refuse(why, inExclusiveUse(status));
    if (noHardware(errno)) return refuse(why, noHardwareAnswers(status.node, errno));
    return refuse(why, std::string(std::strerror(errno)) + ": " + status.node);
  }
  UniqueFd fd(raw);
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0 || !S_ISCHR(opened.st_mode) ||
      opened.st_rdev != status.info.st_rdev || opened.st_ino != status.info.st_ino) {
    return refuse(why, "not-a-port: " + status.node + " changed while it was being opened");
  }
  // The same node, yet its terminal settings cannot be read: a serial driver that found no
  // hardware lets the open succeed and fails everything after it.
  if (::isatty(fd.get()) == 0) {
    if (noHardware(errno)) return refuse(why, noHardwareAnswers(status.node, errno));
    return refuse(why, "not-a-port: " + status.node + " changed while it was being opened");
  }
  // Root opens a port in exclusive use without error; the flag still says it is taken.
  int exclusive = 0;
  if (::ioctl(fd.get(), TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
    return refuse(why, inExclusiveUse(status));
  }
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    return refuse(why, "busy: " + status.node + " was locked by another program just now");
  }
  if (::ioctl(fd.get(), TIOCEXCL) != 0) {
    return refuse(why, std::string(std::strerror(errno)) + ": " + status.node);
  }
  ClaimedPort claimed(std::move(fd));
  // A program that opened the device between the look and the exclusive flag would share the
  // line with us; from here on nobody but root can open it, so one more look settles it.
  const HoldersFound late =
      findHolders({{status.node, status.info}}, HolderSources::DescriptorsOnly);
  if (!late.perTarget.front().empty()) {
    return refuse(why, "busy: held by " + describeHolders(late.perTarget.front()));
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
