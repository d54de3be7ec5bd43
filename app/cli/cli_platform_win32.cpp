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

std::string hostName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  if (!GetComputerNameA(name, &size)) return {};
  return std::string(name, size);
}

void prepareConsole() {
  SetConsoleOutputCP(CP_UTF8);
}

}  // namespace cli
