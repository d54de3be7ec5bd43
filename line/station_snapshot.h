#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "line/port_machine.h"
#include "line/run_log.h"
#include "link/usb_adapter.h"
#include "run/outcome.h"
#include "run/progress.h"

namespace line {

// One watched port as the station's last round left it: what a view shows of it.
struct PortSnapshot {
  // A copy of the port's machine (its stage, reason, halt, identity, last verdict), told
  // nothing: a view reads it, never drives it.
  PortMachine machine;
  run::Progress progress;  // of the update under way
  serial::PortAdapter adapter;
  // Verdicts given on the port since the start: a view that saw a smaller number has a new
  // verdict to sound.
  int verdicts = 0;
};

// The station as its last round left it. Ports are only ever added, in the station's order,
// so an index names the same port in every snapshot.
struct StationSnapshot {
  std::vector<PortSnapshot> ports;
  bool discovering = false;
  int updated = 0;
  int failed = 0;
  int notOurs = 0;
  std::string logFailure;
  LogError logError;         // the same, as a value for the windows to word
  bool interrupted = false;  // Ctrl+C or the window's close was applied
  // A stop was asked for (or the log failed), no transfer is under way any more and every
  // port has been let go.
  bool stopped = false;
  std::uint64_t rounds = 0;  // the station's rounds so far

  // The last verdict on each port that has one, in the ports' order.
  std::vector<run::Outcome> lastVerdicts() const;
};

// What a port's machine told during a round, with the machine as it stood when it told it:
// the terminal's watch prints one line each.
struct StationNews {
  enum class Kind { PortAdded, Told };
  Kind kind = Kind::Told;
  std::size_t port = 0;                                         // index in the snapshots
  PortMachine::Event event = PortMachine::Event::PortAppeared;  // Told
  PortMachine machine;
};

}  // namespace line
