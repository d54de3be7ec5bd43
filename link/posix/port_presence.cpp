#include <filesystem>

#include "link/port_presence.h"
#include "link/posix/port_status.h"
#include "link/posix/port_table.h"

namespace serial {

PortPresence lookAtPort(const std::string& name, PortRefusal* reason) {
  const auto path = PortTable::fromEnvironment().deviceFor(name);
  if (!path) return PortPresence::Absent;
  // The classifier that the claim uses, so that a port called free here is one the claim takes.
  const PortStatus status = checkPort(*path);
  switch (status.state) {
    case PortState::NotPresent:
      return PortPresence::Absent;
    case PortState::Free:
      return PortPresence::Free;
    default:
      if (reason) *reason = status.refusal;
      return PortPresence::Held;
  }
}

std::vector<std::string> presentPortNames() {
  std::vector<std::string> names;
  for (const auto& entry : PortTable::fromEnvironment().entries()) {
    // Only whether the node is there: the holders' look waits until the port is watched.
    std::error_code ec;
    if (std::filesystem::exists(entry.devicePath, ec)) names.push_back(entry.name);
  }
  return names;
}

}  // namespace serial
