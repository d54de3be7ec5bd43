// The Linux window edition: one source for both, the edition library linked decides which.
#include <QApplication>
#include <string>
#include <vector>

#include "app/line_window/line_arguments.h"
#include "app/qt/line/line_program.h"
#include "app/qt/program.h"
#include "firmware/firmware_image.h"
#include "link/posix/standard_streams.h"

int main(int argc, char** argv) {
  // Before anything is opened: a closed standard stream would otherwise be taken by the port.
  serial::prepareStandardStreams();
  // Read before the application object takes its own options out of the list.
  const std::vector<std::string> arguments(argv, argv + argc);
  QApplication application(argc, argv);
  // "--line": the production line's window, told its options without Qt's own ("-platform").
  // Otherwise the technician's window, as always.
  if (!app::qt::isInfoSwitch(arguments) && app::line_window::isLineMode(arguments)) {
    return app::qt::runLineProgram(std::vector<std::string>(argv, argv + argc));
  }
  const app::qt::Edition edition{firmware::image(), QString::fromUtf8(firmware::editionLabel())};
  return app::qt::runProgram(arguments, edition, serial::systemBackend);
}
