#pragma once

#include <windows.h>

#include <string>

namespace serial::win32 {

// What a system error code means, for people: "error 2 (The system cannot find the file
// specified)", or only "error 2" when the system has no text for it. The number stays in,
// since the text comes in the system's language and a number is what a search finds.
std::string systemMessage(DWORD error);

}  // namespace serial::win32
