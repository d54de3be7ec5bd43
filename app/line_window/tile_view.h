#pragma once

#include <string>
#include <vector>

#include "app/line_window/tile_look.h"
#include "line/port_machine.h"
#include "line/run_log.h"
#include "line/station_snapshot.h"
#include "link/usb_adapter.h"
#include "run/progress.h"

namespace app::line_window {

// Everything a port's tile shows, in Russian (UTF-8), from the port's machine and its progress
// only: a window adds nothing of its own.
struct TileView {
  TileLook look = TileLook::Waiting;
  std::string headline;      // large: the symbol and a word or two
  std::string activity;      // what happens now, and what the operator should do
  std::string device;        // "Устройство A1: 8.4 → 8.5"
  std::string detail;        // a failure's reason, the port's reason, the previous verdict
  int percent = -1;          // of the transfer, while the image is written
  std::string timeLeft;      // "осталось 23 с", or how long the device has not answered
  bool goOnByClick = false;  // the port waits for the operator: a click on the tile goes on
  friend bool operator==(const TileView&, const TileView&) = default;
};

TileView tileView(const line::PortMachine& machine, const run::Progress& progress, double now);

// A port's tile once the whole line has stopped because its log at `logPath` cannot be
// written: the stop, why, and what to do, in place of whatever the port showed (a verdict of
// before must not stay green while the line writes nothing). The device on the port, if one
// named itself, stays named.
TileView stoppedTile(const TileView& shown, const std::string& logPath, const line::LogError& why);

// What every port's tile of `snapshot` shows at `now`, in the ports' order: each its own, or the
// stop once the line's log at `logPath` failed.
std::vector<TileView> tileViews(const line::StationSnapshot& snapshot, const std::string& logPath,
                                double now);

// "COM33 · адаптер A50285BI": the port and the serial number of the USB adapter behind it.
std::string tileTitle(const std::string& port, const serial::PortAdapter& adapter);

}  // namespace app::line_window
