#pragma once

#include <string>
#include <vector>

#include "run/outcome.h"
#include "run/progress.h"

namespace line {

// What a held line tells the station, in order.
struct LineReport {
  enum class Kind {
    Opened,       // `bytes`: the device node
    NotOpened,    // `outcome.refusal`: why; `outcome.node`: the device node, where the
                  // system names one
    Reply,        // `bytes`: one reply, whole once the line went quiet
    Gone,         // the line hung up or stopped taking bytes; the port was let go
    UpdateEnded,  // `outcome`
    Asked,        // "VERS" left the port at `at`
  };
  Kind kind;
  std::string bytes;
  bool cut = false;    // Reply: the device was still talking when the link stopped waiting
  bool asked = false;  // Reply: a "VERS" went out since the reply before
  run::Outcome outcome{};
  double at = 0;  // Asked: when, on the station's clock
};

// A watched port held open, as the station drives it: the system's (HeldLine) or a simulated
// one. It lets go of the port when destroyed.
class PortLine {
 public:
  virtual ~PortLine() = default;
  // "VERS" goes out behind whatever the line is doing.
  virtual void ask() = 0;
  // Write the image to the device that named itself with `identification` on this line.
  virtual void update(std::string identification) = 0;
  // An update under way ends as interrupted; the port is let go.
  virtual void interrupt() = 0;
  // What happened since the last call, in order.
  virtual std::vector<LineReport> take() = 0;
  virtual run::Progress progress() const = 0;
};

}  // namespace line
