#include <windows.h>

#include <algorithm>

#include "app/cli/port_presence.h"
#include "link/port_name.h"
#include "link/win32/port_listing.h"

namespace cli {

// The system's list of port names is what the window reads too; whether a listed port is held
// can only be learnt by opening it, which the claim before a run does.
std::vector<std::string> presentPortNames() {
  return serial::win32::listPorts(HKEY_LOCAL_MACHINE, serial::win32::kSerialCommKey);
}

PortPresence lookAtPort(const std::string& name, std::string*) {
  const int number = serial::portNumber(name, serial::PortNameRule::Strict);
  const auto names = presentPortNames();
  const bool listed = std::any_of(names.begin(), names.end(), [&](const std::string& n) {
    return serial::portNumber(n, serial::PortNameRule::Strict) == number;
  });
  return listed ? PortPresence::Free : PortPresence::Absent;
}

}  // namespace cli
