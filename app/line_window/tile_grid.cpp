#include "app/line_window/tile_grid.h"

#include <algorithm>

namespace app::line_window {

int gridColumns(int count, int width, int height) {
  if (count <= 1) return 1;
  int best = 1;
  double bestScale = -1;
  for (int columns = 1; columns <= count; ++columns) {
    const int rows = (count + columns - 1) / columns;
    // How large a 4:3 card fits in one cell.
    const double scale = std::min(width / static_cast<double>(columns) / 4.0,
                                  height / static_cast<double>(rows) / 3.0);
    if (scale > bestScale) {
      bestScale = scale;
      best = columns;
    }
  }
  return best;
}

}  // namespace app::line_window
