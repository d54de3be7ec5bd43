#include <windows.h>

#include <algorithm>

#include "link/port_name.h"
#include "link/port_presence.h"
#include "link/win32/port_listing.h"
#include "link/win32/usb_adapter_devices.h"

namespace serial {

// The system's list of port names is what the window reads too; whether a listed port is held
// can only be learnt by opening it, which the claim before a run does. A port that has just
// appeared has its adapter read now, while it is surely plugged in, and not at each open.
std::vector<std::string> presentPortNames() {
  std::vector<std::string> names = win32::listPorts(HKEY_LOCAL_MACHINE, win32::kSerialCommKey);
  win32::systemAdapters().listed(names);
  return names;
}

PortPresence lookAtPort(const std::string& name, PortRefusal*) {
  const int number = portNumber(name, PortNameRule::Strict);
  const auto names = presentPortNames();
  const bool listed = std::any_of(names.begin(), names.end(), [&](const std::string& n) {
    return portNumber(n, PortNameRule::Strict) == number;
  });
  return listed ? PortPresence::Free : PortPresence::Absent;
}

}  // namespace serial
