#pragma once

#include <string>
#include <vector>

#include "app/qt/updater_window.h"

namespace app::qt {

// Whether the command line asks for the information box: the first argument is exactly
// "/ih", byte for byte. Later arguments are ignored.
bool isInfoSwitch(const std::vector<std::string>& arguments);

// The program after the application object exists: the information box, or the window from
// the start step until it has closed. The exit code: always 0.
int runProgram(const std::vector<std::string>& arguments, const Edition& edition,
               const serial::BackendFactory& makeBackend);

}  // namespace app::qt
