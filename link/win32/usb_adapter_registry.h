#pragma once

#include <windows.h>

#include <string>

#include "link/usb_adapter.h"

namespace serial::win32 {

// The USB device whose port is `port`, found under `enumKey` (the system's
// SYSTEM\CurrentControlSet\Enum): a USB device's instance (USB\VID_0403&PID_6001\<serial>) or
// an FTDI bus device's (FTDIBUS\VID_0403+PID_6001+<serial>A\0000) whose Device Parameters name
// that port. An instance name the system made up (it holds '&') is no serial number.
UsbAdapter usbAdapterInRegistry(HKEY enumKey, const std::string& port);

}  // namespace serial::win32
