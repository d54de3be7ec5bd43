#pragma once

#include <string>

#include "line/port_machine.h"
#include "link/usb_adapter.h"
#include "run/outcome.h"
#include "run/progress.h"

namespace app::qt {

// How a port's tile looks: one background colour and one symbol per kind of state, so that an
// operator tells them apart from across the room, with or without colour vision.
enum class TileLook {
  Waiting,      // no port, or no device on it yet
  Working,      // identifying, writing, awaiting the restart
  Updated,      // ✓
  Attention,    // ⚠ updated, but the device does not confirm the new firmware
  Failed,       // ✗
  NotOurs,      // ?
  Unusable,     // ⚠ the port cannot be used: its reason
  Interrupted,  // ■
};

// Everything a tile shows, in Russian (UTF-8), from the port's machine and its progress only:
// the window adds nothing of its own.
struct TileView {
  TileLook look = TileLook::Waiting;
  std::string headline;      // large: the symbol and a word or two
  std::string activity;      // what happens now, and what the operator should do
  std::string device;        // "A1: 8.4 → 8.5"
  std::string detail;        // a failure's reason, the port's reason, the previous verdict
  int percent = -1;          // of the transfer, while the image is written
  std::string timeLeft;      // "осталось 23 с", or how long the device has not answered
  bool goOnByClick = false;  // the port waits for the operator: a click on the tile goes on
  friend bool operator==(const TileView&, const TileView&) = default;
};

TileView tileView(const line::PortMachine& machine, const run::Progress& progress, double now);

// "COM33 · адаптер A50285BI": the port and the serial number of the USB adapter behind it.
std::string tileTitle(const std::string& port, const serial::PortAdapter& adapter);

// The look of a verdict.
TileLook verdictLook(const run::Outcome& o);

}  // namespace app::qt
