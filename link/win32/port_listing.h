#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace serial::win32 {

// Where the system lists its serial ports: value name a device path, data the port name.
inline constexpr const char* kSerialCommKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

// The device path a port name opens through: "\\.\" + the name exactly as given.
std::string devicePath(const std::string& portName);

// True when the port can be opened for exclusive use right now; it is closed again.
bool portIsFree(const std::string& portName);

// The port names listed under root\path, in the registry's own order. The listing ends at
// the first value that is not a plain string or cannot be read; names found before it stay.
// Nothing when the key cannot be opened or queried.
std::vector<std::string> listPorts(HKEY root, const char* path);

// Those of them that are free at this moment, in the same order.
std::vector<std::string> listFreePorts(HKEY root, const char* path);

}  // namespace serial::win32
