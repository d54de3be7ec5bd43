#include "app/line_window/tile_pacing.h"

namespace app::line_window {

bool progressOnly(const TileView& shown, const TileView& next) {
  // A bar that appears or goes marks a stage of its own: the transfer began or ended.
  return shown.percent >= 0 && next.percent >= 0 && shown.look == next.look &&
         shown.device == next.device && shown.detail == next.detail &&
         shown.goOnByClick == next.goOnByClick;
}

}  // namespace app::line_window
