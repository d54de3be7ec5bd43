#include <windows.h>

#include <vector>

#include "app/cli/port_inventory.h"
#include "link/win32/port_listing.h"

namespace cli {

namespace {

std::string systemMessage(DWORD error) {
  char buf[256] = {};
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, error, 0, buf, sizeof buf, nullptr);
  std::string text(buf, n);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text.empty() ? "system error " + std::to_string(error) : text;
}

PortState probe(const std::string& port) {
  const std::string device = serial::win32::devicePath(port);
  PortState s{port, device, PortState::State::Free, {}, {}};
  const HANDLE h = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return s;
  }
  const DWORD error = GetLastError();
  // Windows gives a port to one program at a time and refuses the others with "access
  // denied"; it does not say who holds it.
  if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
    s.state = PortState::State::Busy;
    s.detail = "held by another program";
  } else {
    s.state = PortState::State::NotPresent;
    s.detail = systemMessage(error);
  }
  return s;
}

}  // namespace

std::vector<PortState> inventoryPorts() {
  std::vector<PortState> out;
  for (const std::string& port :
       serial::win32::listPorts(HKEY_LOCAL_MACHINE, serial::win32::kSerialCommKey)) {
    out.push_back(probe(port));
  }
  return out;
}

}  // namespace cli
