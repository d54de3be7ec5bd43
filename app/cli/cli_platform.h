#pragma once

#include <string>

namespace cli {

// What differs between the systems for the command line: whether standard error is a
// terminal that can show redrawn bars, and how the console is prepared.
bool standardErrorIsTerminal();
// First thing in main(): lets the console show the UTF-8 texts (labels, device answers) as
// they are, and makes sure the standard streams are open so that no port can take their place.
void prepareConsole();
// The width of the terminal on standard error in columns; 0 when unknown.
int standardErrorColumns();

}  // namespace cli
