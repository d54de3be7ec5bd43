#include "app/cli/port_inventory.h"

#include "app/cli/outcome.h"
#include "app/cli/terminal_text.h"

namespace cli {

const char* stateName(PortState::State state) {
  switch (state) {
    case PortState::State::Free:
      return "free";
    case PortState::State::Busy:
      return "busy";
    case PortState::State::NotPermitted:
      return "not-permitted";
    case PortState::State::NotASerialPort:
      return "not-a-port";
    case PortState::State::NotPresent:
      return "not-present";
  }
  return "unknown";
}

std::string describe(const PortState& p) {
  // Node names and holders' command lines are other people's text.
  std::string line = p.port + "  " + terminalText(p.device) + "  " + stateName(p.state);
  if (!p.detail.empty()) line += ": " + terminalText(p.detail);
  return line;
}

std::string toJson(const PortState& p) {
  return "{\"port\":" + jsonString(p.port) + ",\"device\":" + jsonString(p.device) +
         ",\"state\":" + jsonString(stateName(p.state)) +
         ",\"detail\":" + (p.detail.empty() ? std::string("null") : jsonString(p.detail)) + "}";
}

}  // namespace cli
