#include "app/cli/port_inventory.h"
#include "link/posix/port_status.h"
#include "link/posix/port_table.h"

namespace cli {

namespace {

PortState::State stateOf(serial::PortStatus::State state) {
  switch (state) {
    case serial::PortStatus::State::Free:
      return PortState::State::Free;
    case serial::PortStatus::State::Busy:
      return PortState::State::Busy;
    case serial::PortStatus::State::NotPermitted:
      return PortState::State::NotPermitted;
    case serial::PortStatus::State::NotASerialPort:
      return PortState::State::NotASerialPort;
    case serial::PortStatus::State::Missing:
      return PortState::State::NotPresent;
  }
  return PortState::State::NotPresent;
}

}  // namespace

// The very classifier the claim uses, so that --list and --port never disagree; it opens no
// device.
std::vector<PortState> inventoryPorts() {
  const auto entries = serial::PortTable::fromEnvironment().entries();
  std::vector<std::string> paths;
  for (const auto& entry : entries) paths.push_back(entry.devicePath);
  const std::vector<serial::PortStatus> statuses = serial::checkPorts(paths);
  std::vector<PortState> out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const serial::PortStatus& s = statuses[i];
    out.push_back({entries[i].name, s.node, stateOf(s.state), s.detail,
                   serial::visibilityNote(s.unseenProcesses, s.processesHidden)});
  }
  return out;
}

}  // namespace cli
