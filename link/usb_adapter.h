#pragma once

#include <optional>
#include <string>

namespace serial {

// The USB adapter behind a port's device node, when it is on USB ("0403:6001" and its serial
// number); empty fields otherwise.
struct UsbAdapter {
  std::string vendorProduct;
  std::string serial;
  // An FTDI adapter's latency timer in milliseconds: how long its chip may hold received
  // bytes before it hands them to the computer. Unset for other adapters, or when the system
  // does not say.
  std::optional<int> latencyMs{};
  friend bool operator==(const UsbAdapter&, const UsbAdapter&) = default;
};

// The USB adapter behind a port, read from what the system shows without opening anything;
// empty when the port is not on USB or the system does not say. Linux looks up the device node
// in the tty class folder of sysfs (a test gives a folder of its own), Windows the port name
// among the present devices of its device API, read once for each list of ports it shows.
UsbAdapter usbAdapterOf(const std::string& port, const std::string& node);

// What a run reads before it opens a port, while the adapter is surely there: the device node
// the port table names for the port now ("" where the system names none, as on Windows) and
// the adapter behind it. A run whose port was pulled can still say which adapter it was on.
struct PortAdapter {
  std::string node;
  UsbAdapter adapter;
};
PortAdapter adapterBehindPort(const std::string& port);

}  // namespace serial
