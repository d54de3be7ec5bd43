#pragma once

#include "run/outcome.h"

namespace app::qt {

// The operator often cannot look at the screen while holding a device to its fixture: each
// verdict also sounds, one sound for success, another for failure, a third for what needs a
// look (not our device, a restart that does not confirm the new firmware, an interruption).
enum class VerdictSound { Success, Failure, Attention };

VerdictSound soundFor(const run::Outcome& verdict);

// Where the window asks for a verdict's sound. play() returns at once; the sound may be
// dropped when no sound device is there.
class VerdictSounds {
 public:
  virtual ~VerdictSounds() = default;
  virtual void play(VerdictSound sound) = 0;
};

}  // namespace app::qt
