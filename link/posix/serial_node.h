#pragma once

#include <sys/stat.h>

#include <string>

#include "link/port_refusal.h"

namespace serial {

// What a device node is, judged from its type and device number and the kernel's own
// description of that device (/sys/dev/char, /proc/devices), without opening it: opening a
// serial device raises its modem lines, and many boards reset on that.
//
// Serial ports are the character devices of the tty subsystem that have a device behind them
// (a UART, a USB adapter), and pseudo-terminal slaves, which stand in for a line (the device
// simulator publishes one). Never a serial port: /dev/tty, the console, the pseudo-terminal
// multiplexer, the terminal this program runs in, virtual consoles, any other character
// device (/dev/null, /dev/zero, ...), block devices, files, FIFOs, folders and sockets.
struct NodeKind {
  bool serialPort = false;
  bool pseudoTerminal = false;
  // A serial port's node whose slot has no UART in it (see isEmptyUartSlot): nothing is there.
  bool emptySlot = false;
  // When it is not a serial port: what it is instead, and the kernel's name for its driver
  // where that says more ("mem").
  PortRefusal::Cause what = PortRefusal::Cause::Unknown;
  std::string driver;
};

NodeKind judgeNode(const struct stat& node);

// Whether a device number belongs to a pseudo-terminal slave (/dev/pts/N).
bool isPseudoTerminalSlave(dev_t device);

// The driver name the kernel gives a character device major number ("mem", "ttyUSB"); empty
// when it has none.
std::string characterDriverName(unsigned major);

}  // namespace serial
