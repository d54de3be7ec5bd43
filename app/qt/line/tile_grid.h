#pragma once

namespace app::qt {

// How many columns `tiles` tiles are laid out in to fill a field of width × height: the
// arrangement whose tiles hold the largest 4:3 box, since the headline is what must be read
// from afar; on a tie, the one with fewer empty cells.
int gridColumns(int tiles, int width, int height);

}  // namespace app::qt
