// The USB adapter behind a port, from a device tree of our own under the current user, shaped
// like the system's SYSTEM\CurrentControlSet: Enum with the device instances, Services with
// the instances each driver drives now.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <string>

#include "link/win32/usb_adapter_registry.h"

namespace {

constexpr const char* kRoot = "Software\\QuorvandellUpdaterTests";

void setText(const std::string& path, const char* name, const std::string& value) {
  HKEY key = nullptr;
  RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                  nullptr);
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
  RegCloseKey(key);
}

class DeviceTree {
 public:
  DeviceTree() { RegDeleteTreeA(HKEY_CURRENT_USER, kRoot); }
  ~DeviceTree() {
    if (controlSet_ != nullptr) RegCloseKey(controlSet_);
    RegDeleteTreeA(HKEY_CURRENT_USER, kRoot);
  }
  // A device of `service` that is plugged in, its Device Parameters naming `port`.
  void port(const std::string& instance, const std::string& port,
            const std::string& service = "usbser") {
    stale(instance, port, service);
    const int n = driven_[service]++;
    setText(std::string(kRoot) + "\\Services\\" + service + "\\Enum", std::to_string(n).c_str(),
            instance);
  }
  // One that was plugged in once: its instance stays in the tree, no driver lists it.
  void stale(const std::string& instance, const std::string& port, const std::string& service) {
    const std::string path = std::string(kRoot) + "\\Enum\\" + instance;
    setText(path, "Service", service);
    setText(path + "\\Device Parameters", "PortName", port);
  }
  void latency(const std::string& instance, DWORD ms) {
    HKEY key = nullptr;
    const std::string path = std::string(kRoot) + "\\Enum\\" + instance + "\\Device Parameters";
    RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                    nullptr);
    RegSetValueExA(key, "LatencyTimer", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&ms),
                   sizeof ms);
    RegCloseKey(key);
  }
  HKEY controlSet() {
    if (controlSet_ == nullptr) RegOpenKeyExA(HKEY_CURRENT_USER, kRoot, 0, KEY_READ, &controlSet_);
    return controlSet_;
  }

 private:
  HKEY controlSet_ = nullptr;
  std::map<std::string, int> driven_;
};

TEST(UsbAdapter, FoundByThePortItsDeviceParametersName) {
  DeviceTree tree;
  tree.port("USB\\VID_2341&PID_0043\\75833353035351E0B1A1", "COM3");
  tree.port("USB\\VID_10C4&PID_EA60\\6&2b3c5a1&0&2", "COM4", "silabser");  // a made-up name
  tree.port("FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", "COM5", "FTSER2K");
  tree.port("ACPI\\PNP0501\\1", "COM1", "Serial");  // a built-in port is on no USB
  const struct {
    const char* port;
    const char* id;
    const char* serial;
  } cases[] = {
      {"COM3", "2341:0043", "75833353035351E0B1A1"},
      {"com4", "10c4:ea60", ""},
      {"COM5", "0403:6001", "A50285BI"},
      {"COM1", "", ""},
      {"COM9", "", ""},
  };
  for (const auto& c : cases) {
    const serial::UsbAdapter a = serial::win32::usbAdapterInRegistry(tree.controlSet(), c.port);
    EXPECT_EQ(a.vendorProduct, c.id) << c.port;
    EXPECT_EQ(a.serial, c.serial) << c.port;
  }
}

// Windows gives a port's name to the next adapter plugged in once the last one has gone; the
// old one's instance keeps naming it. Only the adapter present now is the port's, with its own
// latency timer.
TEST(UsbAdapter, ThePresentAdapterOfAPortNotOneThatWasPluggedInBefore) {
  DeviceTree tree;
  tree.stale("FTDIBUS\\VID_0403+PID_6001+AB0OLD01A\\0000", "COM7", "FTSER2K");
  tree.latency("FTDIBUS\\VID_0403+PID_6001+AB0OLD01A\\0000", 1);
  tree.port("FTDIBUS\\VID_0403+PID_6015+DN05NEWBA\\0000", "COM7", "FTSER2K");
  tree.latency("FTDIBUS\\VID_0403+PID_6015+DN05NEWBA\\0000", 16);
  tree.stale("USB\\VID_1A86&PID_7523\\5&1a2b3c&0&3", "COM8", "CH341SER_A64");
  tree.port("FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", "COM9", "FTSER2K");

  const serial::UsbAdapter now = serial::win32::usbAdapterInRegistry(tree.controlSet(), "COM7");
  EXPECT_EQ(now.vendorProduct, "0403:6015");
  EXPECT_EQ(now.serial, "DN05NEWB");
  EXPECT_EQ(now.latencyMs, 16);

  // Only a stale instance names COM8: no adapter is behind it now.
  EXPECT_EQ(serial::win32::usbAdapterInRegistry(tree.controlSet(), "COM8"), serial::UsbAdapter{});

  // An FTDI adapter whose latency timer was never set has the driver's default, unknown here.
  const serial::UsbAdapter unset = serial::win32::usbAdapterInRegistry(tree.controlSet(), "COM9");
  EXPECT_EQ(unset.serial, "A50285BI");
  EXPECT_EQ(unset.latencyMs, std::nullopt);
}

}  // namespace
