/*
 * Chooses the tile grid's column count by trying each count from one up to the number of tiles.
 */
#include "app/qt/line/tile_grid.h"

#include <algorithm>
#include <cmath>

namespace app::qt {

int gridColumns(int tiles, int width, int height) {
  if (tiles <= 1) return 1;
  int best = 1;
  double bestBox = -1;
  int bestEmpty = 0;
  for (int columns = 1; columns <= tiles; ++columns) {
    const int rows = (tiles + columns - 1) / columns;
    const int empty = rows * columns - tiles;
    // Four tiles in 800 × 600: two columns score min(100, 100) = 100, one column min(200, 50) =
    // 50.
    const double box =
        std::min(static_cast<double>(width) / columns / 4, static_cast<double>(height) / rows / 3);
    const bool tie = std::abs(box - bestBox) <= 1e-6 * std::max(box, 1.0);
    if ((!tie && box > bestBox) || (tie && empty < bestEmpty)) {
      best = columns;
      bestBox = box;
      bestEmpty = empty;
    }
  }
  return best;
}

}  // namespace app::qt
