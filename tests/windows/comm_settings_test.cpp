/*
 * Checks the serial line's port state and timeouts as plain structures, without opening a port.
 * Two tests pass a DCB filled with ones through applyLineSettings, one looking at the named fields
 * and the other at the flag bits. The third reads the values lineTimeouts returns.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>

#include "link/win32/comm_settings.h"

namespace {

using serial::win32::applyLineSettings;

// A port state as a driver might report it: every byte set, so that a field the settings
// forget to overwrite, or a flag they leave on, shows.
DCB reportedByDriver() {
  DCB dcb;
  std::memset(&dcb, 0xFF, sizeof dcb);
  return dcb;
}

TEST(LineSettings, NamedFieldsAreTheDevicesAndTheRestStayAsTheDriverSaid) {
  DCB dcb = reportedByDriver();
  applyLineSettings(dcb);

  EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
  EXPECT_EQ(dcb.BaudRate, 38462u);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, NOPARITY);
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
  EXPECT_EQ(dcb.XonChar, 0x11);
  EXPECT_EQ(dcb.XoffChar, 0x13);
  EXPECT_EQ(dcb.XonLim, 1024);
  EXPECT_EQ(dcb.XoffLim, 1024);
  EXPECT_EQ(dcb.EvtChar, 0);
  // Kept as reported.
  const DCB reported = reportedByDriver();
  // These must still hold the 0xFF filling, which shows that the settings edit the driver's
  // structure instead of starting from a cleared one.
  EXPECT_EQ(dcb.ErrorChar, reported.ErrorChar);
  EXPECT_EQ(dcb.EofChar, reported.EofChar);
  EXPECT_EQ(dcb.wReserved, reported.wReserved);
  EXPECT_EQ(dcb.wReserved1, reported.wReserved1);
}

TEST(LineSettings, FlagWordIsReplacedWhole) {
  struct Flag {
    const char* name;
    unsigned value;
    unsigned expected;
  };
  DCB dcb = reportedByDriver();
  applyLineSettings(dcb);
  // The filling makes leftovers visible: an untouched one-bit flag would read 1, and the two-bit
  // fDtrControl would read 3 instead of DTR_CONTROL_DISABLE.
  const Flag flags[] = {
      {"fBinary", dcb.fBinary, 1},
      {"fParity", dcb.fParity, 0},
      {"fOutxCtsFlow", dcb.fOutxCtsFlow, 0},
      {"fOutxDsrFlow", dcb.fOutxDsrFlow, 0},
      {"fDtrControl", dcb.fDtrControl, DTR_CONTROL_DISABLE},
      {"fDsrSensitivity", dcb.fDsrSensitivity, 0},
      {"fTXContinueOnXoff", dcb.fTXContinueOnXoff, 0},
      {"fOutX", dcb.fOutX, 0},
      {"fInX", dcb.fInX, 0},
      {"fErrorChar", dcb.fErrorChar, 0},
      {"fNull", dcb.fNull, 0},
      {"fRtsControl", dcb.fRtsControl, RTS_CONTROL_DISABLE},
      {"fAbortOnError", dcb.fAbortOnError, 1},
      {"fDummy2", dcb.fDummy2, 0},
  };
  for (const Flag& flag : flags) EXPECT_EQ(flag.value, flag.expected) << flag.name;
}

TEST(LineSettings, ReadsReturnAtOnceAndWritesGetTheirTime) {
  const COMMTIMEOUTS t = serial::win32::lineTimeouts();
  // MAXDWORD here with both read totals at zero is the Windows combination that makes a read
  // return at once with the bytes already received, even if there are none.
  EXPECT_EQ(t.ReadIntervalTimeout, MAXDWORD);
  EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(t.ReadTotalTimeoutConstant, 0u);
  // Milliseconds per byte, added to the constant: a write of 10 bytes may take 10 * 100 + 1000 =
  // 2000 ms before it times out.
  EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 100u);
  EXPECT_EQ(t.WriteTotalTimeoutConstant, 1000u);
}

}  // namespace
