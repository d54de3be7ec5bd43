#pragma once

#include <string>

#include "app/cli/run_record.h"

namespace cli {

// The USB adapter a device node belongs to, read from what the system shows without opening
// anything; empty when the node is not on USB or the system does not say. On Linux the tty
// class folder of sysfs tells (a test gives a folder of its own).
UsbAdapter usbAdapterOf(const std::string& node,
                        const std::string& ttyClassFolder = "/sys/class/tty");

}  // namespace cli
