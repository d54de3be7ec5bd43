#pragma once

#include "run/outcome.h"
#include "run/progress.h"

namespace run {

// One port's run as the command line drives it: started, watched through its progress,
// interrupted by Ctrl+C, joined for its verdict.
class PortJob {
 public:
  virtual ~PortJob() = default;
  virtual void start() = 0;
  // Any thread: release the port and end the run as interrupted.
  virtual void interrupt() = 0;
  virtual Progress progress() const = 0;
  // Waits for the run to end.
  virtual Outcome join() = 0;
};

}  // namespace run
