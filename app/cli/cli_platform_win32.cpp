#include <windows.h>

#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/cli/cli_platform.h"
#include "link/win32/wide_text.h"

namespace cli {
bool standardErrorIsTerminal() {
  DWORD mode = 0;
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (!GetConsoleMode(err, &mode)) return false;
  // Redrawn bars need the console to take escape sequences.
  return SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int standardErrorColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

// The console's code page is left as the user has it: every text reaches a console as UTF-16
// (printText), and a program that switched the page would leave the console in it for the
// programs that run after it.
void prepareConsole() {}

// The Win32 serial calls cannot change the timer; the FTDI driver's own page can, and takes
// the new value when the adapter is connected again.
std::string latencyTimerAdvice() {
  return "to save that, set it to 1 ms in Device Manager \u2192 the port \u2192 Port Settings "
         "\u2192 Advanced \u2192 Latency Timer, then reconnect the adapter";
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(serial::win32::utf8Of(wide[i]));
  LocalFree(wide);
  return arguments;
}

}  // namespace cli
