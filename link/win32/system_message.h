#pragma once

#include <windows.h>

#include <string>

#include "link/port_refusal.h"

namespace serial::win32 {

// The system's own text for an error code, in the system's language, without the full stop
// and line break it ends with; empty when the system has none.
std::string systemText(DWORD error);

// What a system error code means, for people: "error 2 (The system cannot find the file
// specified)", or only "error 2" when the system has no text for it. The number stays in,
// since the text comes in the system's language and a number is what a search finds.
std::string systemMessage(DWORD error);

// Why a step of opening `portName` failed with `error`, as a refusal. Windows gives a port to
// one program at a time and refuses the others with "access denied" (or a sharing or lock
// violation), without saying which program has it; a port whose device went away is "not
// found".
PortRefusal openRefusal(const char* step, const std::string& portName, DWORD error);

}  // namespace serial::win32
