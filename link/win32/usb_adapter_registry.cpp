/*
 * Finds the USB adapter behind a port name purely by reading the registry, without opening a
 * device. usbAdapterInRegistry walks the Enum branch as bus, device and instance, matches the
 * instance's port name through portOf, and asks present whether a driver service lists that
 * instance now. The first instance to pass both tests supplies the vendor and product, the serial
 * number and, on the FTDI bus, the latency. Nothing is cached, so each lookup walks the keys
 * again.
 */
#include "link/win32/usb_adapter_registry.h"

#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace serial::win32 {

namespace {

// An open registry key, closed with its owner.
class RegistryKey {
 public:
  RegistryKey(HKEY parent, const char* path) {
    // A key that fails to open is held as null, so callers test the object before using get().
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
  // Registry key names have at most 255 characters, so the terminating zero fits too.
  char name[256];
  for (DWORD i = 0;; ++i) {
    // Set again on each pass, because the call overwrites it with the length of the name, which
    // the next lines use.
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

// A text value of `path` under `parent`; empty when there is none.
std::string textValue(HKEY parent, const std::string& path, const char* name) {
  char data[512] = {};
  // One byte less than the buffer, so the last zero is never overwritten. A missing key or value,
  // or text too long for the buffer, reads as empty.
  DWORD size = sizeof data - 1;
  if (RegGetValueA(parent, path.c_str(), name, RRF_RT_REG_SZ, nullptr, data, &size) !=
      ERROR_SUCCESS) {
    return {};
  }
  return data;
}

// The port an instance's Device Parameters name, upper case; empty when none.
std::string portOf(HKEY parent, const std::string& instance) {
  return upper(textValue(parent, instance + "\\Device Parameters", "PortName"));
}

// The LatencyTimer number of an instance, or nothing when it has none, so that a missing value is
// not mistaken for 0.
std::optional<int> latencyOf(HKEY parent, const std::string& instance) {
  DWORD ms = 0;
  DWORD size = sizeof ms;
  const std::string path = instance + "\\Device Parameters";
  if (RegGetValueA(parent, path.c_str(), "LatencyTimer", RRF_RT_REG_DWORD, nullptr, &ms, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  return static_cast<int>(ms);
}

// Whether the device of the instance Enum\<path> is present: its driver's service lists it
// under Services\<service>\Enum ("0", "1", ... name the instances it drives now).
bool present(HKEY controlSet, HKEY enumKey, const std::string& path) {
  const std::string service = textValue(enumKey, path, "Service");
  // Without a service name there is no list to look in, so the instance counts as absent.
  if (service.empty()) return false;
  const RegistryKey driven(controlSet, ("Services\\" + service + "\\Enum").c_str());
  if (!driven) return false;
  // Both sides are compared in upper case, since the two places may spell the same path
  // differently.
  const std::string wanted = upper(path);
  for (DWORD i = 0;; ++i) {
    const std::string name = std::to_string(i);
    char data[512] = {};
    DWORD size = sizeof data - 1;
    const LSTATUS got =
        RegGetValueA(driven.get(), nullptr, name.c_str(), RRF_RT_REG_SZ, nullptr, data, &size);
    // The numbering is taken to run without gaps: the first number that cannot be read ends the
    // search.
    if (got != ERROR_SUCCESS) return false;
    if (upper(data) == wanted) return true;
  }
}

// "VID_0403&PID_6001" or "VID_0403+PID_6001+A50285BIA": "0403:6001", in lower case as sysfs
// gives it.
std::string vendorProduct(const std::string& device) {
  const std::string u = upper(device);
  const auto vid = u.find("VID_");
  const auto pid = u.find("PID_");
  // Four digits must follow "PID_": in "VID_0403&PID_6001" it starts at 9, and 9 + 8 is just the
  // length of 17.
  if (vid == std::string::npos || pid == std::string::npos || u.size() < pid + 8) return {};
  std::string id = device.substr(vid + 4, 4) + ":" + device.substr(pid + 4, 4);
  for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return id;
}

}  // namespace

// `controlSet` stays the caller's; the keys opened below it close on every return. An empty
// adapter means that no present instance names the port.
UsbAdapter usbAdapterInRegistry(HKEY controlSet, const std::string& port) {
  const std::string wanted = upper(port);
  const RegistryKey enumKeyHeld(controlSet, "Enum");
  if (!enumKeyHeld) return {};
  const HKEY enumKey = enumKeyHeld.get();
  // Each bus is made a std::string so that the comparisons below compare text and not pointers.
  for (const std::string bus : {"USB", "FTDIBUS"}) {
    const RegistryKey busKey(enumKey, bus.c_str());
    if (!busKey) continue;
    for (const std::string& device : subkeys(busKey.get())) {
      const RegistryKey deviceKey(busKey.get(), device.c_str());
      if (!deviceKey) continue;
      for (const std::string& instance : subkeys(deviceKey.get())) {
        if (portOf(deviceKey.get(), instance) != wanted) continue;
        // The registry keeps instances of adapters that were unplugged, and a port name can be
        // given out again, so a matching name alone is not enough; the search goes on past a stale
        // one.
        if (!present(controlSet, enumKey, bus + "\\" + device + "\\" + instance)) continue;
        UsbAdapter found{vendorProduct(device), {}, {}};
        // In the FTDI example below, the last '+' is at 17 of 27 characters, so 27 - 17 - 2 = 8
        // are copied from 18 on: "A50285BI", without the letter.
        if (bus == "USB") {
          // An instance name with '&' was made up by the system and is no serial number, so the
          // serial stays empty.
          if (instance.find('&') == std::string::npos) found.serial = instance;
        } else if (const auto plus = device.rfind('+');
                   plus != std::string::npos && device.size() > plus + 2) {
          // FTDIBUS\VID_0403+PID_6001+A50285BIA: the serial number, then the port's letter.
          found.serial = device.substr(plus + 1, device.size() - plus - 2);
        }
        if (bus == "FTDIBUS") found.latencyMs = latencyOf(deviceKey.get(), instance);
        return found;
      }
    }
  }
  return {};
}

}  // namespace serial::win32

namespace serial {

UsbAdapter usbAdapterOf(const std::string& port, const std::string&) {
  const win32::RegistryKey controlSet(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet");
  // The lookup finishes before `controlSet` is closed; if the key did not open, the adapter is
  // empty.
  return controlSet ? win32::usbAdapterInRegistry(controlSet.get(), port) : UsbAdapter{};
}

// The registry names the adapter by the port's name; there is no node to read first.
PortAdapter adapterBehindPort(const std::string& port) {
  return {{}, usbAdapterOf(port, {})};
}

}  // namespace serial
