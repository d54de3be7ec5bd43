#pragma once

#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/qt/main_window.h"
#include "app/qt/updater_window.h"
#include "firmware/firmware_image.h"

namespace gui_support {

// Runs the window thread's events until `done` holds or the deadline passes; what `done`
// said last. Every wait of the gui tests goes through here, so none can hang.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds deadline);

// A fresh folder of the test's own, removed with everything in it at the end.
class TempFolder {
 public:
  std::string path() const { return dir_.path().toStdString(); }
  std::string file(const std::string& name) const { return path() + "/" + name; }

 private:
  QTemporaryDir dir_;
};

// The edition the tests build the window for: the guard image and its label.
app::qt::Edition guardEdition();

// The system backend over a port folder of the test's own.
serial::BackendFactory backendOver(const std::string& portsDir);

// A whole window over the real Linux link, in this process, started and shown.
struct Updater {
  explicit Updater(const std::string& portsDir) : updater(guardEdition(), backendOver(portsDir)) {
    updater.start();
  }
  app::qt::MainWindow& window() { return updater.window(); }
  const app::qt::MainWindow::Controls& c() { return updater.window().controls(); }
  QString status();
  bool succeeded();
  bool failed();

  app::qt::UpdaterWindow updater;
};

// The operator's choice of a port: opens the list with the mouse on its arrow and clicks the
// entry. False when the list did not open or has no such entry.
bool choosePortWithMouse(app::qt::MainWindow& window, const QString& port);

// The whole content of a file as bytes; empty when it cannot be read.
std::string fileBytes(const std::string& path);

// How long something took, for the log of a test.
double secondsSince(std::chrono::steady_clock::time_point start);

}  // namespace gui_support
