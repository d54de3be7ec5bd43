#pragma once

#include <string>

#include "link/usb_adapter.h"

namespace serial {

// /sys/class/tty/ttyUSB0/device leads into the USB device's tree; the USB device itself is the
// nearest folder above it that has idVendor and idProduct.
UsbAdapter usbAdapterInSysfs(const std::string& node, const std::string& ttyClassFolder);

}  // namespace serial
