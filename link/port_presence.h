#pragma once

#include <string>
#include <vector>

namespace serial {

// What a watched port looks like from outside, found without opening anything.
enum class PortPresence {
  Absent,  // not in the system's list, or its device node is gone (unplugged)
  Held,    // there, but not ours to open now: busy, not permitted, not a serial port
  Free,
};

// `reason`, when given, says why a Held port cannot be used (the classifier's words).
PortPresence lookAtPort(const std::string& name, std::string* reason = nullptr);

// The names of the ports in the system's list whose device is there, in the list's order.
std::vector<std::string> presentPortNames();

}  // namespace serial
