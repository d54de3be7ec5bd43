#include <windows.h>

#include <vector>

#include "app/cli/port_inventory.h"
#include "link/usb_adapter.h"
#include "link/win32/port_listing.h"
#include "link/win32/system_message.h"

namespace cli {

namespace {

InventoryEntry probe(const std::string& port) {
  const std::string device = serial::win32::devicePath(port);
  const serial::UsbAdapter usb = serial::usbAdapterOf(port, {});
  InventoryEntry s{port, device,        serial::PortState::Free, {},
                   {},   usb.latencyMs, usb.vendorProduct,       usb.serial};
  const HANDLE h = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return s;
  }
  const DWORD error = GetLastError();
  // Windows gives a port to one program at a time and refuses the others; it does not say who
  // holds it. The classification is the link's own, as an update's open meets it.
  if (serial::win32::openRefusal("CreateFile", port, error).kind() ==
      serial::PortRefusal::Kind::Busy) {
    s.state = serial::PortState::Busy;
    s.detail = "held by another program";
  } else {
    s.state = serial::PortState::NotPresent;
    s.detail = serial::win32::systemMessage(error);
  }
  return s;
}

}  // namespace

std::vector<InventoryEntry> inventoryPorts() {
  std::vector<InventoryEntry> out;
  for (const std::string& port :
       serial::win32::listPorts(HKEY_LOCAL_MACHINE, serial::win32::kSerialCommKey)) {
    out.push_back(probe(port));
  }
  return out;
}

}  // namespace cli
