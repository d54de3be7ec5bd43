#pragma once

#include <string>
#include <vector>

namespace app::win32 {

// The program's arguments, the program's name first, each in UTF-8: taken wide from the
// system, so that a log file's name in any script survives whatever the code page is.
std::vector<std::string> commandArguments();

}  // namespace app::win32
