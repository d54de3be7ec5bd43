#include "app/win32/info_switch.h"

#include <windows.h>

#include <shellapi.h>

#include <cwchar>

namespace app::win32 {

bool infoSwitchGiven(const wchar_t* commandLine) {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(commandLine, &count);
  if (arguments == nullptr) return false;
  const bool given = count >= 2 && std::wcscmp(arguments[1], L"/ih") == 0;
  LocalFree(arguments);
  return given;
}

void showInfoBox() {
  MessageBoxW(nullptr, L"Сделано в HiAsm.", L"HiAsm Info", MB_OK);
}

}  // namespace app::win32
