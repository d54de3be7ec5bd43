#include "app/qt/program.h"

#include <QApplication>
#include <QGuiApplication>
#include <QSessionManager>

#include "app/qt/info_box.h"
#include "app/qt/system_close.h"

namespace app::qt {

bool isInfoSwitch(const std::vector<std::string>& arguments) {
  return arguments.size() > 1 && arguments[1] == "/ih";
}

int runProgram(const std::vector<std::string>& arguments, const Edition& edition,
               const serial::BackendFactory& makeBackend) {
  if (isInfoSwitch(arguments)) {
    showInfoBox();
    return 0;
  }
  UpdaterWindow updater(edition, makeBackend);
  MainWindow& window = updater.window();
  // A close the system asks for ends the run even in the middle of a transfer.
  SystemCloseSignals closeSignals([&window] { window.closeBySystem(); });
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, &window,
                   [&window](QSessionManager&) { window.closeBySystem(); });
  updater.start();
  QApplication::exec();
  return 0;
}

}  // namespace app::qt
