#pragma once

#include "app/cli/port_worker.h"

namespace cli {

// What differs between the systems for the command line: which serial link it opens ports
// with, and whether standard error is a terminal that can show redrawn bars.
BackendFactory systemBackendFactory();
bool standardErrorIsTerminal();
// First thing in main(): lets the console show the UTF-8 texts (labels, device answers) as
// they are, and makes sure the standard streams are open so that no port can take their place.
void prepareConsole();

}  // namespace cli
