#pragma once

#include <optional>
#include <string>
#include <vector>

#include "link/port_state.h"

namespace cli {

// Every port of the system's port table with what stands behind it, also the ports the
// window leaves out, each with the reason.
struct InventoryEntry {
  std::string port;
  std::string device;  // the device node behind the port
  serial::PortState state = serial::PortState::NotPresent;
  std::string detail;  // who holds it, how to get access, what it is, what is missing
  // When the system hid some processes from the look for holders: which, for a note.
  std::string visibility;
  // The latency timer of the FTDI adapter behind the port, as the system holds it now.
  std::optional<int> adapterLatencyMs;
  // The USB device behind the port ("0403:6001") and its serial number, as the system names
  // them; empty when the port is not on USB or the device has none. A native USB board that
  // comes back as another node is told by these.
  std::string usbId{};
  std::string usbSerial{};
};

std::vector<InventoryEntry> inventoryPorts();

std::string describe(const InventoryEntry& p);
std::string toJson(const InventoryEntry& p);

}  // namespace cli
