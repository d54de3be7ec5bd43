/*
 * Derives a verdict's sound from its tile look, so ear and eye agree; looks other than Updated and
 * Failed ask for attention.
 */
#include "app/line_window/verdict_sounds.h"

#include "app/line_window/tile_look.h"

namespace app::line_window {

VerdictSound soundFor(const run::Outcome& verdict) {
  switch (verdictLook(verdict)) {
    case TileLook::Updated:
      return VerdictSound::Success;
    case TileLook::Failed:
      return VerdictSound::Failure;
    default:
      break;
  }
  return VerdictSound::Attention;
}

}  // namespace app::line_window
