#pragma once

#include <functional>
#include <string>
#include <vector>

#include "line/run_recorder.h"

namespace cli {

struct WatchSettings {
  std::string program;
  // The ports to watch; empty: every port that appears after the start.
  std::vector<std::string> ports;
  bool json = false;
  line::RunRecorder* recorder = nullptr;  // null without --log
  std::function<double()> now;
};

// --watch: every watched port in its own loop of wait, update, record, wait until the device
// has gone, until Ctrl+C (or a log that cannot be written). Prints the summary on standard
// output and returns the exit code.
int watchPorts(const WatchSettings& settings);

}  // namespace cli
