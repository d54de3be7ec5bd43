/*
 * Looks for one switch on the raw command line, split by the system's own rules, and shows the box
 * that belongs to it.
 */
#include "app/win32/info_switch.h"

#include <windows.h>

#include <shellapi.h>

#include <cwchar>

#include "app/win32/cp1251_text.h"
#include "flow/window_description.h"

namespace app::win32 {

bool infoSwitchGiven(const wchar_t* commandLine) {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(commandLine, &count);
  if (arguments == nullptr) return false;
  // Argument 0 is the program's name. Compare before LocalFree, which releases the strings too.
  const bool given = count >= 2 && std::wcscmp(arguments[1], L"/ih") == 0;
  LocalFree(arguments);
  return given;
}

void showInfoBox() {
  const window::InfoBox& info = window::infoBox();
  MessageBoxW(nullptr, fromCp1251(info.text).c_str(), fromCp1251(info.caption).c_str(), MB_OK);
}

}  // namespace app::win32
