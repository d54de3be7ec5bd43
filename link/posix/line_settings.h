#pragma once

namespace serial {

// The device's bootloader line: 38462 bit/s, not the standard 38400.
inline constexpr unsigned kLineBitRate = 38462;

// Puts an open terminal into the device's line settings on top of its current state: raw
// 8N1 with the receiver on, modem control lines ignored, no flow control of any kind, no
// character processing, reads that never wait (VMIN 0, VTIME 0), and kLineBitRate set as an
// arbitrary rate. The rate is read back: false when the call fails or the driver kept a rate
// more than 1 % away (a UART receiver tolerates a few percent; a driver that cannot do the
// rate falls back to something far off). A pseudo-terminal has no line and stores whatever
// rate it is given. Nothing else is changed on failure other than what the driver applied.
bool applyLineSettings(int fd);

// What a terminal reports, for checking the settings from outside.
struct LineSettingsReadBack {
  unsigned inputRate = 0;
  unsigned outputRate = 0;
  bool raw8N1 = false;          // CS8, no parity, one stop bit, CREAD, CLOCAL
  bool noFlowControl = false;   // no CRTSCTS, IXON, IXOFF, IXANY
  bool noProcessing = false;    // no input, output or local processing at all
  bool readsNeverWait = false;  // VMIN 0, VTIME 0
};
bool readLineSettings(int fd, LineSettingsReadBack& out);

}  // namespace serial
