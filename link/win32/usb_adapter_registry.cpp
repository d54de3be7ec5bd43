#include "link/win32/usb_adapter_registry.h"

#include <cctype>
#include <vector>

namespace serial::win32 {

namespace {

// An open registry key, closed with its owner.
class RegistryKey {
 public:
  RegistryKey(HKEY parent, const char* path) {
    if (RegOpenKeyExA(parent, path, 0, KEY_READ, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  ~RegistryKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  explicit operator bool() const { return key_ != nullptr; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

std::vector<std::string> subkeys(HKEY key) {
  std::vector<std::string> names;
  char name[256];
  for (DWORD i = 0;; ++i) {
    DWORD size = sizeof name;
    if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      break;
    }
    names.emplace_back(name, size);
  }
  return names;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The port an instance's Device Parameters name, upper case; empty when none.
std::string portOf(HKEY parent, const std::string& instance) {
  char data[64] = {};
  DWORD size = sizeof data - 1;
  DWORD type = 0;
  const std::string path = instance + "\\Device Parameters";
  if (RegGetValueA(parent, path.c_str(), "PortName", RRF_RT_REG_SZ, &type, data, &size) !=
      ERROR_SUCCESS) {
    return {};
  }
  return upper(data);
}

// "VID_0403&PID_6001" or "VID_0403+PID_6001+A50285BIA": "0403:6001", in lower case as sysfs
// gives it.
std::string vendorProduct(const std::string& device) {
  const std::string u = upper(device);
  const auto vid = u.find("VID_");
  const auto pid = u.find("PID_");
  if (vid == std::string::npos || pid == std::string::npos || u.size() < pid + 8) return {};
  std::string id = device.substr(vid + 4, 4) + ":" + device.substr(pid + 4, 4);
  for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return id;
}

}  // namespace

UsbAdapter usbAdapterInRegistry(HKEY enumKey, const std::string& port) {
  const std::string wanted = upper(port);
  for (const std::string bus : {"USB", "FTDIBUS"}) {
    const RegistryKey busKey(enumKey, bus.c_str());
    if (!busKey) continue;
    for (const std::string& device : subkeys(busKey.get())) {
      const RegistryKey deviceKey(busKey.get(), device.c_str());
      if (!deviceKey) continue;
      for (const std::string& instance : subkeys(deviceKey.get())) {
        if (portOf(deviceKey.get(), instance) != wanted) continue;
        UsbAdapter found{vendorProduct(device), {}};
        if (bus == "USB") {
          if (instance.find('&') == std::string::npos) found.serial = instance;
        } else if (const auto plus = device.rfind('+');
                   plus != std::string::npos && device.size() > plus + 2) {
          // FTDIBUS\VID_0403+PID_6001+A50285BIA: the serial number, then the port's letter.
          found.serial = device.substr(plus + 1, device.size() - plus - 2);
        }
        return found;
      }
    }
  }
  return {};
}

}  // namespace serial::win32

namespace serial {

UsbAdapter usbAdapterOf(const std::string& port, const std::string&) {
  const win32::RegistryKey enumKey(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Enum");
  return enumKey ? win32::usbAdapterInRegistry(enumKey.get(), port) : UsbAdapter{};
}

// The registry names the adapter by the port's name; there is no node to read first.
PortAdapter adapterBehindPort(const std::string& port) {
  return {{}, usbAdapterOf(port, {})};
}

}  // namespace serial
