#include "app/line_window/tile_grid.h"

#include <algorithm>
#include <cmath>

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
    // Equal cards computed two ways may differ in their last bits; they are a tie, and the tie
    // goes to the fewer columns: their cells are wider at the same height, so a headline keeps
    // to one line and the fonts that follow the cell's width come out larger.
    if (scale > bestScale + 1e-9 * std::max(scale, 1.0)) {
      bestScale = scale;
      best = columns;
    }
  }
  return best;
}

}  // namespace app::line_window
