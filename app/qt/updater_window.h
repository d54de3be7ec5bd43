#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "app/qt/control_adapters.h"
#include "app/qt/main_window.h"
#include "app/qt/qt_tick_source.h"
#include "flow/main_scheme.h"
#include "link/system_backend.h"

namespace app::qt {

// What an edition puts into the window: its image and its label.
struct Edition {
  std::span<const std::uint8_t> image;
  QString label;
};

// The window, its controls' adapters, the tick source and the main scheme, wired so that the
// window thread runs every chain: receive notifications and ticks are queued onto its event
// loop. Destroyed in reverse: the scheme (and with it the port and its receive thread) goes
// before the window it drives.
class UpdaterWindow {
 public:
  UpdaterWindow(const Edition& edition, const serial::BackendFactory& makeBackend);
  ~UpdaterWindow();
  UpdaterWindow(const UpdaterWindow&) = delete;
  UpdaterWindow& operator=(const UpdaterWindow&) = delete;

  // The start step: the scheme lists the ports into the port list, then the window shows.
  void start();

  MainWindow& window() { return window_; }
  MainScheme& scheme() { return *scheme_; }
  const QtTickSource& ticks() const { return ticks_; }

 private:
  // Tasks from receive threads run in its name, so that they die with it.
  QObject chainContext_;
  MainWindow window_;
  WindowAdapters adapters_;
  QtTickSource ticks_;
  std::unique_ptr<MainScheme> scheme_;
};

}  // namespace app::qt
