#pragma once

#include <string>
#include <vector>

namespace app::qt {

// `updater-guard --line ...` after the application object exists: the line window until it
// has closed. 0 when it was closed; 64 for a wrong command line and 74 for a log that could
// not be opened (both told in a message box and on standard error, before any port is
// touched), or one that could not be written later.
int runLineProgram(const std::vector<std::string>& arguments);

}  // namespace app::qt
