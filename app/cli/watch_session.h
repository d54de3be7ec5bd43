#pragma once

#include <functional>
#include <string>
#include <vector>

#include "line/run_recorder.h"

namespace line {

struct WatchSettings {
  std::string program;
  // The ports to watch; empty: every port that appears after the start.
  std::vector<std::string> ports;
  bool json = false;
  RunRecorder* recorder = nullptr;  // null without --log
  // After "PUSK": how long the device may take to restart and name its new firmware.
  double bootWait = 10.0;
  std::function<double()> now;
  // How long one "VERS" waits for its answer (see PortMachine::Timing).
  double answerWithin = 4.0;
};

// --watch: every watched port held and judged by its own machine (see PortMachine), until
// Ctrl+C (or a log that cannot be written). Prints the summary on standard output and returns
// the exit code.
int watchPorts(const WatchSettings& settings);

}  // namespace line
