/*
 * Fills the Win32 structures for the line settings and the transfer timeouts; nothing here passes
 * them to the driver.
 */
#include "link/win32/comm_settings.h"

namespace serial::win32 {

void applyLineSettings(DCB& dcb) {
  dcb.DCBlength = sizeof(DCB);
  dcb.BaudRate = kBaudRate;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  dcb.XonLim = kXonXoffLimit;
  dcb.XoffLim = kXonXoffLimit;
  dcb.EvtChar = 0;

  // The flag word is replaced whole: whatever is not named here as on is off.
  dcb.fBinary = 1;
  dcb.fParity = 0;
  dcb.fOutxCtsFlow = 0;
  dcb.fOutxDsrFlow = 0;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fDsrSensitivity = 0;
  dcb.fTXContinueOnXoff = 0;
  dcb.fOutX = 0;
  dcb.fInX = 0;
  dcb.fErrorChar = 0;
  dcb.fNull = 0;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  dcb.fAbortOnError = 1;
  dcb.fDummy2 = 0;
}

COMMTIMEOUTS lineTimeouts() {
  COMMTIMEOUTS t{};
  // MAXDWORD with both read totals at zero is the Win32 combination for reads that never wait; a
  // nonzero total would change that.
  t.ReadIntervalTimeout = MAXDWORD;
  t.ReadTotalTimeoutMultiplier = 0;
  t.ReadTotalTimeoutConstant = 0;
  // Four bytes get 4 * 100 + 1000 = 1400 ms.
  t.WriteTotalTimeoutMultiplier = 100;
  t.WriteTotalTimeoutConstant = 1000;
  return t;
}

}  // namespace serial::win32
