#pragma once

namespace serial {

// Whether a port of the system's list can be used. The Linux link decides it without opening
// the device; the command line's inventory shows it on either system.
enum class PortState {
  Free,
  Busy,            // held open or locked by another process
  NotPermitted,    // no read and write access for this program
  NotASerialPort,  // a file, a FIFO, /dev/null, /dev/tty, ...
  NotPresent,      // nothing there (unplugged), or a link that leads nowhere
};

// The state's word, as --list prints it and the classifier's descriptions begin.
constexpr const char* portStateWord(PortState state) {
  switch (state) {
    case PortState::Free:
      return "free";
    case PortState::Busy:
      return "busy";
    case PortState::NotPermitted:
      return "not-permitted";
    case PortState::NotASerialPort:
      return "not-a-port";
    case PortState::NotPresent:
      return "not-present";
  }
  return "unknown";
}

}  // namespace serial
