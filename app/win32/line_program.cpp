/*
 * Runs the production line's window from start to exit. The arguments are checked first, and a
 * refusal ends in a message box before any window exists; otherwise the station and the window
 * over it live until the message loop ends, and the log's state gives the exit code.
 */
#include "app/win32/line_program.h"

#include <commctrl.h>

#include "app/line_window/line_start.h"
#include "app/line_window/line_words.h"
#include "app/win32/line_window.h"
#include "app/win32/verdict_beeps.h"
#include "firmware/firmware_image.h"
#include "line/station_thread.h"
#include "link/win32/wide_text.h"

namespace app::win32 {

namespace {

namespace lw = app::line_window;
using serial::win32::wideOf;

// A window program has no terminal to say why it will not start: a box says it.
int refuse(const std::string& why, int code) {
  MessageBoxW(nullptr, wideOf(why).c_str(),
              wideOf(lw::windowTitle(firmware::editionLabel())).c_str(), MB_OK | MB_ICONERROR);
  return code;
}

int runMessageLoop() {
  MSG message{};
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    // WM_QUIT makes GetMessageW return 0; -1 is an error with no message to dispatch, so it must
    // not count as true.
    if (got == 0) return static_cast<int>(message.wParam);
    if (got == -1) return 1;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace

int runLine(HINSTANCE instance, const std::vector<std::string>& arguments) {
  lw::LineStart start = lw::startLine(arguments);
  if (!start.refusal.empty()) return refuse(start.refusal, start.exitCode);
  const lw::LineArguments& a = start.arguments;

  INITCOMMONCONTROLSEX classes{};
  classes.dwSize = sizeof classes;
  classes.dwICC = ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES;
  InitCommonControlsEx(&classes);

  // The recorder stays owned by `start`. Locals are destroyed in reverse order, so the window goes
  // before the beeps and the station it was given, and the recorder last.
  line::StationThread station({a.ports, start.recorder.get(), a.bootWaitSeconds, lw::secondsNow});
  SystemBeeps beeps;
  LineWindow window({instance, station, beeps, SoundSetting{}, firmware::editionLabel(),
                     firmware::imageSha256(), a.logPath, lw::secondsNow, nullptr});
  if (window.handle() == nullptr) return 1;
  window.show();
  runMessageLoop();
  return station.snapshot()->logFailure.empty() ? 0 : lw::kLineLogExit;
}

}  // namespace app::win32
