#pragma once

#include <windows.h>

namespace app::win32 {

// The whole run of the updater window, from construction to the end of its message loop;
// the program's exit code.
int runUpdater(HINSTANCE instance);

}  // namespace app::win32
