#include <filesystem>

#include "app/cli/port_presence.h"
#include "link/posix/port_status.h"
#include "link/posix/port_table.h"

namespace cli {

PortPresence lookAtPort(const std::string& name, std::string* reason) {
  const auto path = serial::PortTable::fromEnvironment().deviceFor(name);
  if (!path) return PortPresence::Absent;
  // The classifier that the claim uses, so that a port called free here is one the claim takes.
  const serial::PortStatus status = serial::checkPort(*path);
  switch (status.state) {
    case serial::PortState::NotPresent:
      return PortPresence::Absent;
    case serial::PortState::Free:
      return PortPresence::Free;
    default:
      if (reason) *reason = serial::describeStatus(status);
      return PortPresence::Held;
  }
}

std::vector<std::string> presentPortNames() {
  std::vector<std::string> names;
  for (const auto& entry : serial::PortTable::fromEnvironment().entries()) {
    // Only whether the node is there: the holders' look waits until the port is watched.
    std::error_code ec;
    if (std::filesystem::exists(entry.devicePath, ec)) names.push_back(entry.name);
  }
  return names;
}

}  // namespace cli
