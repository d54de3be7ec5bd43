#pragma once

#include <optional>
#include <string>
#include <vector>

namespace app::qt {

// What the line window is told on its command line: the same choices as the terminal's watch.
struct LineArguments {
  // The ports to watch; empty: every port that appears after the start.
  std::vector<std::string> ports;
  std::string logPath;  // empty: no log
  // After "PUSK": how long a device may take to restart and name its new firmware.
  double bootWaitSeconds = 10.0;
};

struct LineParse {
  std::optional<LineArguments> arguments;
  std::string error;  // UTF-8, for the operator, when arguments is empty
};

// Whether the window programs are asked for the line window: "--line" among the arguments
// (after the program's name). Without it the program is the technician's window, as always.
bool isLineMode(const std::vector<std::string>& arguments);

// "--line [--port NAME]... [--log FILE] [--boot-wait S]", the program's name first. Port names
// and the boot wait follow the terminal watch's rules.
LineParse parseLineArguments(const std::vector<std::string>& arguments);

// The usage line the error message ends with.
std::string lineUsage(const std::string& program);

}  // namespace app::qt
