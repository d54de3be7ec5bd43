#pragma once

#include <string>

#include "app/cli/run_record.h"

namespace cli {

// The USB adapter a device node belongs to, read from what the system shows without opening
// anything; empty when the node is not on USB or the system does not say.
UsbAdapter usbAdapterOf(const std::string& node);

}  // namespace cli
