#include <windows.h>

#include <io.h>

#include <cstdio>

#include "app/cli/cli_platform.h"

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

void prepareConsole() {
  SetConsoleOutputCP(CP_UTF8);
}

}  // namespace cli
