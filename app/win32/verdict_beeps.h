#pragma once

#include "app/line_window/tile_look.h"

namespace app::win32 {

// Where the line window asks for a verdict's sound; tests count the requests.
class VerdictSounds {
 public:
  virtual ~VerdictSounds() = default;
  virtual void play(line_window::VerdictSound sound) = 0;
};

// The system's own sounds, as the operator has set them in the Control Panel: "OK" for an
// update, the critical stop for a failure, the exclamation for what needs a look. They play
// asynchronously, and a machine without a sound card stays silent.
class SystemBeeps : public VerdictSounds {
 public:
  void play(line_window::VerdictSound sound) override;
};

}  // namespace app::win32
