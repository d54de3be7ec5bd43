/*
 * Builds the window and the flow, joins them, and pumps messages until the quit message gives the
 * exit code. The order of construction matters: the flow is built from the window's controls, task
 * poster and ticks, and the connection comes last so that it is undone first, before the flow and
 * then the window are destroyed.
 */
#include "app/win32/program.h"

#include <commctrl.h>

#include <memory>

#include "app/win32/updater_window.h"
#include "firmware/firmware_image.h"
#include "flow/main_scheme.h"
#include "link/system_backend.h"
#include "link/win32/wide_text.h"

namespace app::win32 {
namespace {

int runMessageLoop() {
  MSG message{};
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    // GetMessageW gives 0 for WM_QUIT and -1 for an error, which a plain truth test would take for
    // a message.
    if (got == 0) return static_cast<int>(message.wParam);
    if (got == -1) return 1;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// The window's events reach the flow only while both exist.
class Connection {
 public:
  Connection(UpdaterWindow& window, MainScheme& scheme) : window_(window) {
    window_.connect(&scheme);
  }
  ~Connection() { window_.connect(nullptr); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

 private:
  UpdaterWindow& window_;
};

}  // namespace

int runUpdater(HINSTANCE instance) {
  INITCOMMONCONTROLSEX classes{};
  classes.dwSize = sizeof classes;
  classes.dwICC = ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES;
  InitCommonControlsEx(&classes);

  UpdaterWindow window(instance, serial::win32::wideOf(firmware::editionLabel()));
  // A window that could not be created has no task queue or tick source either, so nothing below
  // may touch it.
  if (window.handle() == nullptr) return 1;
  MainScheme scheme(window.controls(), serial::systemBackend(window.tasks().poster()),
                    firmware::image(), window.ticks());
  const Connection connection(window, scheme);
  scheme.start();
  window.show();
  return runMessageLoop();
}

}  // namespace app::win32
