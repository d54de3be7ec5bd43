#include <windows.h>

#include "app/win32/info_switch.h"
#include "app/win32/program.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  if (app::win32::infoSwitchGiven(GetCommandLineW())) {
    app::win32::showInfoBox();
    return 0;
  }
  return app::win32::runUpdater(instance);
}
