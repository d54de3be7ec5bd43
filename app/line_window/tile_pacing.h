#pragma once

#include "app/line_window/tile_view.h"

namespace app::line_window {

// How often the line windows show a transfer's progress: every other step of their tenth of a
// second, five frames a second. Sixteen bars and their figures set ten times a second cost
// more than the line's own work and tell the operator nothing more; anything else a tile says
// (a stage, a verdict, a device, a reason) is shown at the step that finds it.
inline constexpr int kProgressFrameSteps = 2;

// Whether `next` differs from `shown` only in how far a transfer has come: its percent and the
// headline and blocks that say it, the time left. Such a change waits for the next frame.
bool progressOnly(const TileView& shown, const TileView& next);

// A window's steps, counted to say at which the progress is due.
class ProgressFrames {
 public:
  // One step of the window; true when it is a progress frame.
  bool step() {
    steps_ = (steps_ + 1) % kProgressFrameSteps;
    return steps_ == 0;
  }

 private:
  int steps_ = 0;
};

}  // namespace app::line_window
