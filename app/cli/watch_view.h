#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "line/port_machine.h"
#include "run/progress.h"

namespace cli {

// What the watch view shows of one port.
struct WatchLine {
  const line::PortMachine* machine = nullptr;
  run::Progress progress;  // of the update under way
  // Why the whole line stopped (its log cannot be written), once it has: every port says so,
  // and no verdict of before stands as if the line still worked.
  std::string lineStopped;
};

// The watch on standard error. On a terminal: one redrawn line per watched port (waiting,
// updating with its bar, the last verdict) and the running count below them, with every
// verdict also kept as a line above. Elsewhere: one plain line per event. Like the progress
// view it falls silent once a write to it fails; the watch goes on.
class WatchView {
 public:
  WatchView(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {}

  void event(const std::string& line);
  // `columns`: the terminal's width (0 when unknown). A line of the redrawn block that wrapped
  // would take two rows and the redraw would no longer land on it, so each is cut to fit;
  // event lines above it are kept whole.
  void show(const std::vector<WatchLine>& lines, int updated, int failed, double now,
            int columns = 0);

 private:
  void flush();

  std::FILE* out_;
  bool terminal_;
  std::vector<std::string> pending_;  // event lines not printed yet (terminal)
  std::size_t drawn_ = 0;
  bool silenced_ = false;
};

// The text cut to at most `columns` characters (UTF-8 aware); whole when columns is 0.
std::string fitted(const std::string& text, int columns);

// Why a port stopped sending, and what the operator does.
std::string haltText(line::PortMachine::Halt halt);

// "COM7  waiting for a device  (last: updated (device A1, firmware 8.5), ...)".
std::string watchLineText(const WatchLine& line, double now);

}  // namespace cli
