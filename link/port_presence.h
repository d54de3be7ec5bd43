#pragma once

#include <string>
#include <vector>

#include "link/port_refusal.h"

namespace serial {

// What a watched port looks like from outside, found without opening anything.
enum class PortPresence {
  Absent,  // not in the system's list, or its device node is gone (unplugged)
  Held,    // there, but not ours to open now: busy, not permitted, not a serial port
  Free,
};

// `reason`, when given, receives why a Held port cannot be used.
PortPresence lookAtPort(const std::string& name, PortRefusal* reason = nullptr);

// The names of the ports in the system's list whose device is there, in the list's order.
std::vector<std::string> presentPortNames();

}  // namespace serial
