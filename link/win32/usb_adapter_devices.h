#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "link/usb_adapter.h"

namespace serial::win32 {

// A serial port device that is present now, as the system's device API describes it.
struct PortDevice {
  // The PortName of its device parameters, as the system wrote it ("COM7").
  std::string port;
  // Its device instance id ("FTDIBUS\VID_0403+PID_6001+A50285BIA\0000"), then those of its
  // parents up the device tree, nearest first, as far as the system names them.
  std::vector<std::string> ids;
  // The LatencyTimer of its device parameters, which FTDI's driver keeps there.
  std::optional<int> latencyMs{};
};

// Every port device present now, read through SetupAPI without opening anything. The registry
// keeps the devices of adapters that were plugged in once, and a port name is given again to
// the next adapter, so only devices the system reports present count: those whose COM port
// interface is active, and those of the Ports class whose driver registers no such interface.
// (Wine's SetupAPI lists every device of a class in the registry, present or not, but keeps to
// the active interfaces when asked for present ones, as Windows does: a stale adapter under
// Wine is one whose interface is registered and inactive.)
std::vector<PortDevice> presentPortDevices();

// The USB adapter a port device is on. The nearest whole USB device among its ids
// (USB\VID_0403&PID_6001\A50285BI) names it; an instance name the system made up (it holds
// '&') is no serial number. Where the system names no such parent, the device's own id says
// what it can: an FTDI bus device's (FTDIBUS\VID_0403+PID_6001+<serial><port letter>\0000)
// its adapter and serial number, one interface of a composite USB device
// (USB\VID_2341&PID_8036&MI_00\...) its adapter alone. A port on no USB has no adapter.
UsbAdapter adapterOf(const PortDevice& device);

// The adapters behind the ports, read from the devices once for each list of ports the system
// shows rather than at every lookup: an adapter reaches a port only by a plug-in, which the
// list shows, and it is read while the adapter is surely there.
class AdapterTable {
 public:
  using ReadDevices = std::function<std::vector<PortDevice>()>;
  explicit AdapterTable(ReadDevices read);

  // The system lists these ports now. When they differ from the list the table was read for,
  // the devices are read anew, now. The system lists a new port at about the moment its device
  // turns present, so a listed port that no device named is looked for once more at the next
  // listing (a port of no device, such as a virtual one, costs one read more per change).
  void listed(const std::vector<std::string>& ports);
  // The adapter behind `port` (any case) as last read; empty when no device named the port.
  UsbAdapter adapterOf(const std::string& port) const;

 private:
  ReadDevices read_;
  mutable std::mutex mutex_;
  std::optional<std::vector<std::string>> readFor_;
  bool portsUnnamed_ = false;  // some listed port was named by no device read for the list
  bool readTwice_ = false;     // the devices have been read a second time for the list
  std::map<std::string, UsbAdapter> byPort_;  // by the port's name in upper case
};

// The table of this program, over the system's present devices.
AdapterTable& systemAdapters();

}  // namespace serial::win32
