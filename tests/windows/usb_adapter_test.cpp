// The USB adapter behind a port, from a device tree of our own under the current user, shaped
// like the system's SYSTEM\CurrentControlSet\Enum.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "link/win32/usb_adapter_registry.h"

namespace {

constexpr const char* kRoot = "Software\\QuorvandellUpdaterTests";

class DeviceTree {
 public:
  DeviceTree() { RegDeleteTreeA(HKEY_CURRENT_USER, kRoot); }
  ~DeviceTree() {
    if (enum_ != nullptr) RegCloseKey(enum_);
    RegDeleteTreeA(HKEY_CURRENT_USER, kRoot);
  }
  // An instance whose Device Parameters name `port`.
  void port(const std::string& instance, const std::string& port) {
    const std::string path = std::string(kRoot) + "\\Enum\\" + instance + "\\Device Parameters";
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                    nullptr);
    RegSetValueExA(key, "PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(port.c_str()),
                   static_cast<DWORD>(port.size() + 1));
    RegCloseKey(key);
  }
  HKEY enumKey() {
    if (enum_ == nullptr) {
      RegOpenKeyExA(HKEY_CURRENT_USER, (std::string(kRoot) + "\\Enum").c_str(), 0, KEY_READ,
                    &enum_);
    }
    return enum_;
  }

 private:
  HKEY enum_ = nullptr;
};

TEST(UsbAdapter, FoundByThePortItsDeviceParametersName) {
  DeviceTree tree;
  tree.port("USB\\VID_2341&PID_0043\\75833353035351E0B1A1", "COM3");
  tree.port("USB\\VID_10C4&PID_EA60\\6&2b3c5a1&0&2", "COM4");  // a made-up instance name
  tree.port("FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", "COM5");
  tree.port("ACPI\\PNP0501\\1", "COM1");  // a built-in port is on no USB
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
    const serial::UsbAdapter a = serial::win32::usbAdapterInRegistry(tree.enumKey(), c.port);
    EXPECT_EQ(a.vendorProduct, c.id) << c.port;
    EXPECT_EQ(a.serial, c.serial) << c.port;
  }
}

}  // namespace
