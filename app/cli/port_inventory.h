#pragma once

#include <string>
#include <vector>

namespace cli {

// Every port of the system's port table with what stands behind it, also the ports the
// window leaves out, each with the reason.
struct PortState {
  enum class State { Free, Busy, NotPermitted, NotASerialPort, NotPresent };
  std::string port;
  std::string device;  // the device node behind the port
  State state = State::NotPresent;
  std::string detail;  // who holds it, how to get access, what it is, what is missing
  // When the system hid some processes from the look for holders: which, for a note.
  std::string visibility;
};

std::vector<PortState> inventoryPorts();

const char* stateName(PortState::State state);
std::string describe(const PortState& p);
std::string toJson(const PortState& p);

}  // namespace cli
