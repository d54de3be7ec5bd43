#pragma once

#include "run/outcome.h"

namespace app::line_window {

// The operator often cannot look at the screen while holding a device to its fixture: each
// verdict also sounds, one sound for success, another for failure, a third for what needs a
// look (not our device, a restart that does not confirm the new firmware, an interruption).
enum class VerdictSound { Success, Failure, Attention };

VerdictSound soundFor(const run::Outcome& verdict);

// Where a line window asks for a verdict's sound; each toolkit plays it in its own way, and
// tests count the requests. play() returns at once; the sound may be dropped when the machine
// has no sound device.
class VerdictSounds {
 public:
  virtual ~VerdictSounds() = default;
  virtual void play(VerdictSound sound) = 0;
};

}  // namespace app::line_window
