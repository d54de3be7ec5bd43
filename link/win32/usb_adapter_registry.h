#pragma once

#include <windows.h>

#include <string>

#include "link/usb_adapter.h"

namespace serial::win32 {

// The USB device whose port is `port`, found under `controlSet` (the system's
// SYSTEM\CurrentControlSet): under its Enum key a USB device's instance
// (USB\VID_0403&PID_6001\<serial>) or an FTDI bus device's
// (FTDIBUS\VID_0403+PID_6001+<serial>A\0000) whose Device Parameters name that port. The registry
// keeps the instances of adapters that were plugged in once, and a port name is given again to the
// next adapter, so only an instance whose device is present counts: the one its driver's service
// lists under Services\<service>\Enum, where the system names the devices it drives now. An
// instance name the system made up (it holds '&') is no serial number. An FTDI bus instance's
// Device Parameters also hold the adapter's LatencyTimer.
UsbAdapter usbAdapterInRegistry(HKEY controlSet, const std::string& port);

}  // namespace serial::win32
