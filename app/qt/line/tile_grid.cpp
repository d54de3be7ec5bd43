#include "app/qt/line/tile_grid.h"

#include <algorithm>

namespace app::qt {

int gridColumns(int tiles, int width, int height) {
  if (tiles <= 1) return 1;
  int best = 1;
  double bestBox = -1;
  for (int columns = 1; columns <= tiles; ++columns) {
    const int rows = (tiles + columns - 1) / columns;
    // A column more that leaves a whole row empty is the same grid with a gap.
    if ((rows - 1) * columns >= tiles) continue;
    const double w = static_cast<double>(width) / columns;
    const double h = static_cast<double>(height) / rows;
    const double box = std::min(w / 4, h / 3);
    if (box >= bestBox - 1e-9) {
      bestBox = box;
      best = columns;
    }
  }
  return best;
}

}  // namespace app::qt
