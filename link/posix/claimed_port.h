#pragma once

#include <optional>
#include <string>

#include "link/port_refusal.h"
#include "link/posix/unique_fd.h"

namespace serial {

// A serial device held by this program alone: opened non-blocking, with exclusive use set
// (TIOCEXCL) and an advisory lock (flock), since root ignores exclusive use. The port
// classifier (port_status.h) decides first, without opening anything, so that a device that
// is not a serial port, that this program may not use, or that another process holds open
// (with or without a lock) is never opened at all.
class ClaimedPort {
 public:
  // `path` is the port table's path (a link in a port folder, or /dev/ttyUSB0). nullopt when
  // the device cannot be claimed; then `why` says why: the classifier's refusal, or what the
  // open found (held by picocom, pid 4121; a FIFO; no hardware answering). `node` receives
  // the device node the path leads to, claimed or not.
  static std::optional<ClaimedPort> claim(const std::string& path, PortRefusal* why = nullptr,
                                          std::string* node = nullptr);

  ClaimedPort(ClaimedPort&&) = default;
  ClaimedPort& operator=(ClaimedPort&& other) noexcept;
  // Gives exclusive use back: on a pseudo-terminal whose other side stays open the flag
  // would otherwise outlive this program.
  ~ClaimedPort();

  int fd() const { return fd_.get(); }

 private:
  explicit ClaimedPort(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace serial
