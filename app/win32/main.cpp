/*
 * Picks from the command line what this start of the program runs: the info box, the line window
 * or the updater window.
 */
#include <windows.h>

#include "app/line_window/line_arguments.h"
#include "app/win32/command_arguments.h"
#include "app/win32/info_switch.h"
#include "app/win32/line_program.h"
#include "app/win32/program.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // Checked first, so it wins over "--line" and no window is started.
  if (app::win32::infoSwitchGiven(GetCommandLineW())) {
    app::win32::showInfoBox();
    return 0;
  }
  // "--line": the production line's window; otherwise the technician's window, as always.
  const auto arguments = app::win32::commandArguments();
  if (app::line_window::isLineMode(arguments)) return app::win32::runLine(instance, arguments);
  return app::win32::runUpdater(instance);
}
