#pragma once

#include <string>
#include <vector>

namespace cli {

// What differs between the systems for the command line: whether standard error is a
// terminal that can show redrawn bars, and how the console is prepared.
bool standardErrorIsTerminal();
// First thing in main(): makes sure the standard streams are open so that no port can take
// their place (a console shows UTF-8 texts through printText() on every system).
void prepareConsole();
// The program's arguments, its own name first, as UTF-8. Windows hands main() its arguments in
// the ANSI code page (1251 on a Russian system), which cannot hold every name and would be
// read as UTF-8 later; there they are taken as UTF-16 from the system instead.
std::vector<std::string> commandLineArguments(int argc, char** argv);
// How the operator sets a USB adapter's latency timer to 1 ms on this system.
std::string latencyTimerAdvice();
// The width of the terminal on standard error in columns; 0 when unknown.
int standardErrorColumns();

}  // namespace cli
