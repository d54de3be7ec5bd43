/*
 * Picks a verdict's sound from the look verdictLook gives it, so both rest on one classification.
 */
#include "app/qt/line/verdict_sounds.h"

#include "app/qt/line/tile_view.h"

namespace app::qt {

VerdictSound soundFor(const run::Outcome& verdict) {
  // No default label, so that a compiler can warn when a new look is not listed.
  switch (verdictLook(verdict)) {
    case TileLook::Updated:
      return VerdictSound::Success;
    case TileLook::Failed:
      return VerdictSound::Failure;
    case TileLook::Attention:
    case TileLook::NotOurs:
    case TileLook::Unusable:
    case TileLook::Interrupted:
    case TileLook::Waiting:
    case TileLook::Working:
      break;
  }
  return VerdictSound::Attention;
}

}  // namespace app::qt
