#pragma once

#include <optional>
#include <string>

#include "link/posix/unique_fd.h"

namespace serial {

// A terminal device held by this program alone: opened non-blocking, with exclusive use set
// (TIOCEXCL) and an advisory lock (flock), since root ignores exclusive use. A device that
// another program holds either way cannot be claimed.
class ClaimedPort {
 public:
  // nullopt when the device cannot be claimed; then `why` says why, in the system's words
  // and with the path ("Permission denied: /dev/ttyUSB0").
  static std::optional<ClaimedPort> claim(const std::string& devicePath,
                                          std::string* why = nullptr);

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

// Whether the device could be claimed at this moment. Looks without setting anything, so
// listing leaves no mark on a port.
bool canClaim(const std::string& devicePath);

}  // namespace serial
