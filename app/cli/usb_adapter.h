#pragma once

#include <string>

#include "app/cli/run_record.h"

namespace cli {

// The USB adapter behind a port, read from what the system shows without opening anything;
// empty when the port is not on USB or the system does not say. Linux looks up the device node
// in the tty class folder of sysfs, Windows the port name in the registry's device tree (a
// test gives a folder or key of its own).
UsbAdapter usbAdapterOf(const std::string& port, const std::string& node);

}  // namespace cli
