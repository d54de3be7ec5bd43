#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace app::win32 {

// "--line": the production line's window over the line's station, from its arguments (the
// program's name first, UTF-8) to the end of its message loop; the program's exit code: 0, 64
// for wrong usage, 74 when the log could not be opened or written.
int runLine(HINSTANCE instance, const std::vector<std::string>& arguments);

}  // namespace app::win32
