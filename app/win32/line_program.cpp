#include "app/win32/line_program.h"

#include <commctrl.h>

#include <chrono>
#include <memory>

#include "app/line_window/line_arguments.h"
#include "app/line_window/line_words.h"
#include "app/win32/line_window.h"
#include "app/win32/text_convert.h"
#include "app/win32/verdict_beeps.h"
#include "firmware/firmware_image.h"
#include "line/host_name.h"
#include "line/run_recorder.h"
#include "line/station_thread.h"
#include "updater_version.h"  // generated from project() in the top-level CMakeLists.txt

namespace app::win32 {

namespace {

namespace lw = app::line_window;

double secondsNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string programName(const std::vector<std::string>& arguments) {
  const std::string path = arguments.empty() ? "updater" : arguments[0];
  const auto slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A window program has no terminal to say why it will not start: a box says it.
int refuse(const std::string& why, int code) {
  MessageBoxW(nullptr, fromUtf8(why).c_str(),
              fromUtf8(lw::windowTitle(firmware::editionLabel())).c_str(), MB_OK | MB_ICONERROR);
  return code;
}

int runMessageLoop() {
  MSG message{};
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(message.wParam);
    if (got == -1) return 1;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace

int runLine(HINSTANCE instance, const std::vector<std::string>& arguments) {
  const std::string program = programName(arguments);
  const lw::LineParse parsed = lw::parseLineArguments(arguments);
  if (!parsed.arguments) {
    return refuse(parsed.error + "\n\n" + lw::lineUsage(program), lw::kLineUsageExit);
  }
  const lw::LineArguments& a = *parsed.arguments;
  // Opened before any port is touched: a line must not update devices it cannot record.
  std::unique_ptr<line::RunRecorder> recorder;
  if (!a.logPath.empty()) {
    std::string why;
    const line::RecordSource source{line::hostName(), program, UPDATER_VERSION,
                                    firmware::editionLabel(), firmware::imageSha256()};
    recorder = line::RunRecorder::open(a.logPath, source, why);
    if (!recorder) {
      return refuse(
          "журнал " + a.logPath + " не записывается (" + why + "); ни один порт не тронут",
          lw::kLineLogExit);
    }
  }

  INITCOMMONCONTROLSEX classes{};
  classes.dwSize = sizeof classes;
  classes.dwICC = ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES;
  InitCommonControlsEx(&classes);

  line::StationThread station({a.ports, recorder.get(), a.bootWaitSeconds, secondsNow});
  SystemBeeps beeps;
  LineWindow window({instance, station, beeps, SoundSetting{}, firmware::editionLabel(),
                     firmware::imageSha256(), a.logPath, secondsNow, nullptr});
  if (window.handle() == nullptr) return 1;
  window.show();
  runMessageLoop();
  return station.snapshot()->logFailure.empty() ? 0 : lw::kLineLogExit;
}

}  // namespace app::win32
