/*
 * Splits the process's wide command line and converts each argument to UTF-8.
 */
#include "app/win32/command_arguments.h"

#include <windows.h>

#include <shellapi.h>

#include "link/win32/wide_text.h"

namespace app::win32 {

std::vector<std::string> commandArguments() {
  std::vector<std::string> out;
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  // A failed split yields an empty list, without even the program's name.
  if (arguments == nullptr) return out;
  for (int i = 0; i < count; ++i) out.push_back(serial::win32::utf8Of(arguments[i]));
  LocalFree(arguments);
  return out;
}

}  // namespace app::win32
