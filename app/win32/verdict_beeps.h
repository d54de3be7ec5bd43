#pragma once

#include "app/line_window/verdict_sounds.h"

namespace app::win32 {

// The system's own sounds, as the operator has set them in the Control Panel: "OK" for an
// update, the critical stop for a failure, the exclamation for what needs a look. They play
// asynchronously, and a machine without a sound card stays silent.
class SystemBeeps : public line_window::VerdictSounds {
 public:
  void play(line_window::VerdictSound sound) override;
};

}  // namespace app::win32
