#pragma once

namespace writer {

// A periodic 1000 ms clock that a shell provides. The writer only starts and stops it;
// the shell delivers each tick to the writer's doTick on the thread that runs every
// chain. The writer never reads a clock itself, so tests drive it with ticks of their own.
class TickSource {
 public:
  virtual ~TickSource() = default;
  // First tick one period after the call.
  virtual void start() = 0;
  virtual void stop() = 0;
};

}  // namespace writer
