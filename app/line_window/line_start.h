#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/line_window/line_arguments.h"
#include "line/run_recorder.h"

namespace app::line_window {

// What a line window program has in hand before its window opens: the command line read, and
// the log opened before any port is touched, since a line must not update devices it cannot
// record. Each toolkit only shows a refusal in its own way.
struct LineStart {
  std::string program;  // the program's file name, in messages and in the records
  LineArguments arguments;
  std::unique_ptr<line::RunRecorder> recorder;  // none without a log
  std::string refusal;                          // UTF-8, for the operator: the window must not open
  int exitCode = 0;                             // with a refusal: kLineUsageExit or kLineLogExit
};

// `arguments` with the program's path first, as main() has them.
LineStart startLine(const std::vector<std::string>& arguments);

// The line's clock: seconds on the system's steady clock.
double secondsNow();

}  // namespace app::line_window
