#pragma once

#include <windows.h>

namespace serial::win32 {

// The device's line: 38462 bit/s handed to the driver unchanged, 8N1, no flow control, DTR
// and RTS held inactive, binary, and abort-on-error so a line error fails transfers until
// the next ClearCommError.
inline constexpr DWORD kBaudRate = 38462;
inline constexpr DWORD kQueueSize = 4096;
inline constexpr WORD kXonXoffLimit = kQueueSize / 4;

// Puts the line settings into `dcb` as the driver reported it: the named fields are
// overwritten, the flag word is replaced whole, every other field keeps the driver's value.
void applyLineSettings(DCB& dcb);

// A read returns at once with whatever is queued; a write of n bytes gets 100 n + 1000 ms.
COMMTIMEOUTS lineTimeouts();

}  // namespace serial::win32
