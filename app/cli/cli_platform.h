#pragma once

#include "app/cli/port_worker.h"

namespace cli {

// What differs between the systems for the command line: which serial link it opens ports
// with, and whether standard error is a terminal that can show redrawn bars.
BackendFactory systemBackendFactory();
bool standardErrorIsTerminal();
// Lets the console show the UTF-8 texts (labels, device answers) as they are.
void prepareConsole();

}  // namespace cli
