#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace serial {

// What the kernel says of its terminals beyond the device node, read from sysfs and /proc
// without opening anything.

// Whether the kernel's folder of a serial port (/sys/class/tty/ttyS2, or /sys/dev/char/4:66)
// describes a legacy UART slot with no UART in it: the 8250 driver makes ttyS0 to ttyS3 on
// every PC and reports the type of chip it found, 0 when none answered.
bool isEmptyUartSlot(const std::string& ttyFolder);

// The device numbers of the lines the kernel's console writes to (/proc/consoles: "ttyS0
// -W- (EC p a)    4:64"). Kernel messages go out there at any moment, and whatever a device
// sends comes back as the console's input.
std::vector<dev_t> activeConsoles(const std::string& procConsoles = "/proc/consoles");

}  // namespace serial
