/*
 * Reads the serial port names stored as string values under one registry key and can narrow them
 * to the ports that open right now. listPorts walks the values by index through a single key
 * handle and has readPortName fetch each value's data; listFreePorts passes each result to
 * portIsFree, which opens the path that devicePath builds. Nothing is kept between calls, so a
 * result is only a snapshot.
 */
#include "link/win32/port_listing.h"

#include <algorithm>
#include <utility>

#include "link/win32/unique_handle.h"

namespace serial::win32 {
namespace {

// Closes the key on every way out of the listing.
class RegistryKey {
 public:
  explicit RegistryKey(HKEY key) : key_(key) {}
  ~RegistryKey() { RegCloseKey(key_); }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_;
};

// The port name held by one value, or nothing when the value is not a plain string.
bool readPortName(HKEY key, const char* valueName, std::string& portName) {
  DWORD type = 0;
  // The first query passes no buffer and only learns the type and size; the second fills a string
  // of that size.
  DWORD size = 0;
  if (RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return false;
  }
  std::string data(size, '\0');
  if (size > 0 && RegQueryValueExA(key, valueName, nullptr, &type,
                                   reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS) {
    return false;
  }
  // The stored string may or may not carry its terminating zero.
  data.resize(std::min<std::size_t>(size, data.size()));
  // Copying through c_str cuts at the first zero: five stored bytes, "COM7" and its zero, give a
  // name of four characters. Empty data gives an empty name and still counts as read.
  portName = data.c_str();
  return true;
}

}  // namespace

std::string devicePath(const std::string& portName) {
  return "\\\\.\\" + portName;
}

bool portIsFree(const std::string& portName) {
  // Share mode 0 asks for sole use, so a port another program holds fails to open, as does one
  // that does not exist. The handle closes on return.
  const UniqueHandle port(CreateFileA(devicePath(portName).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
  return port.valid();
}

std::vector<std::string> listPorts(HKEY root, const char* path) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(root, path, 0, KEY_READ, &opened) != ERROR_SUCCESS) return {};
  // Wrapped only after a successful open, because the destructor closes the key unconditionally.
  const RegistryKey key(opened);

  DWORD count = 0;
  DWORD longestName = 0;
  if (RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                       &longestName, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
    return {};
  }

  std::vector<std::string> names;
  // The reported longest name leaves out the terminating zero, hence the extra character.
  std::string valueName(longestName + 1, '\0');
  for (DWORD index = 0; index < count; ++index) {
    // Reset on each pass, since the call replaces the buffer size with the length of the name it
    // read.
    DWORD nameLength = longestName + 1;
    if (RegEnumValueA(key.get(), index, valueName.data(), &nameLength, nullptr, nullptr, nullptr,
                      nullptr) != ERROR_SUCCESS) {
      break;
    }
    std::string portName;
    if (!readPortName(key.get(), valueName.c_str(), portName)) break;
    names.push_back(std::move(portName));
  }
  return names;
}

std::vector<std::string> listFreePorts(HKEY root, const char* path) {
  std::vector<std::string> free;
  for (std::string& name : listPorts(root, path)) {
    if (portIsFree(name)) free.push_back(std::move(name));
  }
  return free;
}

}  // namespace serial::win32
