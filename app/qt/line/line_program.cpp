#include "app/qt/line/line_program.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSessionManager>
#include <QSettings>
#include <chrono>
#include <cstdio>
#include <memory>

#include "app/qt/line/alsa_sounds.h"
#include "app/qt/line/line_arguments.h"
#include "app/qt/line/line_window.h"
#include "app/qt/system_close.h"
#include "firmware/firmware_image.h"
#include "line/host_name.h"
#include "line/run_recorder.h"
#include "line/station_thread.h"
#include "updater_version.h"  // generated from project() in the top-level CMakeLists.txt

namespace app::qt {

namespace {

double secondsNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string programName(const std::vector<std::string>& arguments) {
  const std::string path = arguments.empty() ? "updater" : arguments[0];
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Started from the desktop's menu the program has no terminal: the reason goes into a box as
// well as to standard error.
int refuse(const std::string& program, const std::string& why, int code) {
  std::fprintf(stderr, "%s: %s\n", program.c_str(), why.c_str());
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Линия обновления ПО"),
                  QString::fromStdString(why), QMessageBox::Ok);
  box.setObjectName(QStringLiteral("LineRefused"));
  box.exec();
  return code;
}

}  // namespace

int runLineProgram(const std::vector<std::string>& arguments) {
  const std::string program = programName(arguments);
  const LineParse parsed = parseLineArguments(arguments);
  if (!parsed.arguments) {
    return refuse(program, parsed.error + "\n\n" + lineUsage(program), kLineUsageExit);
  }
  const LineArguments& a = *parsed.arguments;
  // Opened before any port is touched: a line must not update devices it cannot record.
  std::unique_ptr<line::RunRecorder> recorder;
  if (!a.logPath.empty()) {
    std::string why;
    const line::RecordSource source{line::hostName(), program, UPDATER_VERSION,
                                    firmware::editionLabel(), firmware::imageSha256()};
    recorder = line::RunRecorder::open(a.logPath, source, why);
    if (!recorder) {
      return refuse(
          program, "журнал " + a.logPath + " не записывается (" + why + "); ни один порт не тронут",
          kLineLogExit);
    }
  }
  line::StationThread station({a.ports, recorder.get(), a.bootWaitSeconds, secondsNow});
  AlsaSounds sounds;
  QSettings settings(QStringLiteral("Quorvandell"), QStringLiteral("updater-line"));
  LineWindow window({station, sounds, settings, QString::fromUtf8(firmware::editionLabel()),
                     QString::fromLatin1(firmware::imageSha256()),
                     QString::fromStdString(a.logPath), secondsNow});
  // Ctrl+C in the terminal it was started from, SIGTERM, the session ending: as the watch's
  // Ctrl+C, without asking.
  SystemCloseSignals closeSignals([&window] { window.closeBySystem(); });
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, &window,
                   [&window](QSessionManager&) { window.closeBySystem(); });
  window.show();
  QApplication::exec();
  const std::string why = station.snapshot()->logFailure;
  if (!why.empty()) {
    std::fprintf(stderr, "%s: the line stopped: %s; no further device was touched\n",
                 program.c_str(), why.c_str());
    return kLineLogExit;
  }
  return 0;
}

}  // namespace app::qt
