/*
 * Runs the line window from its command line to the exit code. A refused start ends in refuse
 * before a station or window exists; otherwise the station, sounds and settings are built first
 * and lent to the window, the event loop runs until it quits, and the station's last snapshot
 * decides the code returned.
 */
#include "app/qt/line/line_program.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSessionManager>
#include <QSettings>
#include <cstdio>

#include "app/line_window/line_start.h"
#include "app/line_window/line_words.h"
#include "app/qt/line/alsa_sounds.h"
#include "app/qt/line/line_window.h"
#include "app/qt/system_close.h"
#include "firmware/firmware_image.h"
#include "line/station_thread.h"

namespace app::qt {

namespace {

namespace lw = app::line_window;

// Started from the desktop's menu the program has no terminal: the reason goes into a box as
// well as to standard error.
int refuse(const std::string& program, const std::string& why, int code) {
  std::fprintf(stderr, "%s: %s\n", program.c_str(), why.c_str());
  QMessageBox box(QMessageBox::Critical,
                  QString::fromStdString(lw::windowTitle(firmware::editionLabel())),
                  QString::fromStdString(why), QMessageBox::Ok);
  box.setObjectName(QStringLiteral("LineRefused"));
  box.exec();
  return code;
}

}  // namespace

int runLineProgram(const std::vector<std::string>& arguments) {
  lw::LineStart start = lw::startLine(arguments);
  const std::string& program = start.program;
  if (!start.refusal.empty()) return refuse(program, start.refusal, start.exitCode);
  const lw::LineArguments& a = start.arguments;
  // The recorder stays owned by start and the station gets a bare pointer to it, so start must be
  // declared first and outlive the station.
  line::StationThread station({a.ports, start.recorder.get(), a.bootWaitSeconds, lw::secondsNow});
  AlsaSounds sounds;
  QSettings settings(QStringLiteral("Quorvandell"), QStringLiteral("updater-line"));
  // Locals are destroyed in reverse order: the window goes before the station, sounds and settings
  // it refers to, and after closeSignals, whose callback captures it.
  LineWindow window({station, sounds, settings, QString::fromUtf8(firmware::editionLabel()),
                     QString::fromLatin1(firmware::imageSha256()),
                     QString::fromStdString(a.logPath), lw::secondsNow});
  // Ctrl+C in the terminal it was started from, SIGTERM, the session ending: as the watch's
  // Ctrl+C, without asking.
  SystemCloseSignals closeSignals([&window] { window.closeBySystem(); });
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, &window,
                   [&window](QSessionManager&) { window.closeBySystem(); });
  window.show();
  QApplication::exec();
  // The station outlives the event loop, so a log failure can still be read here and turns an
  // ordinary close into kLineLogExit.
  const std::string why = station.snapshot()->logFailure;
  if (!why.empty()) {
    std::fprintf(stderr, "%s: the line stopped: %s; no further device was touched\n",
                 program.c_str(), why.c_str());
    return lw::kLineLogExit;
  }
  return 0;
}

}  // namespace app::qt
