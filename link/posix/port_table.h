#pragma once

#include <optional>
#include <string>
#include <vector>

namespace serial {

// The system's serial ports: port names (COM1 to COM255) and the devices behind them, in
// ascending port number. A chosen name is only ever looked up here, by whole-name equality
// without regard to letter case, so the text of a port list entry never becomes a path.
//
// By default the table comes from the kernel's serial devices: the entries of
// /sys/class/tty that have a device/driver link (ports with a driver), named
//   ttyS0   .. ttyS31   -> COM1   .. COM32
//   ttyUSB0 .. ttyUSB63 -> COM33  .. COM96
//   ttyACM0 .. ttyACM63 -> COM97  .. COM160
//   ttyAMA0 .. ttyAMA15 -> COM161 .. COM176
// and opened as /dev/<kernel name>. Devices beyond these ranges are left out, and so are the
// legacy UART slots in which the kernel found no UART (their sysfs "type" is 0).
//
// When the environment variable UPDATER_PORTS_DIR names a folder, that folder is the whole
// table instead: each symbolic link in it named like a port ("COM7" or "com7", the number
// without leading zeros) is a port, opened through the link. Other entries are ignored.
//
// The table is read anew on every call, so a port that appears after start is found.
class PortTable {
 public:
  struct Entry {
    std::string name;  // "COM7": upper case, the number without leading zeros
    std::string devicePath;
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  static PortTable fromEnvironment();
  static PortTable fromFolder(std::string folder);
  static PortTable fromSysfs(std::string classRoot = "/sys/class/tty",
                             std::string deviceDir = "/dev");

  std::vector<Entry> entries() const;
  // The device of the entry whose name equals `name` apart from letter case.
  std::optional<std::string> deviceFor(const std::string& name) const;

 private:
  enum class Source { Folder, Sysfs };
  PortTable(Source source, std::string root, std::string deviceDir)
      : source_(source), root_(std::move(root)), deviceDir_(std::move(deviceDir)) {}

  std::vector<Entry> folderEntries() const;
  std::vector<Entry> sysfsEntries() const;

  Source source_;
  std::string root_;
  std::string deviceDir_;
};

// The port number the default naming gives a kernel serial device ("ttyUSB0" -> 33); 0 when
// the device is outside the named ranges.
int kernelDevicePortNumber(const std::string& kernelName);

}  // namespace serial
