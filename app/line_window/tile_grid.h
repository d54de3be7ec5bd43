#pragma once

namespace app::line_window {

// How many columns `count` tiles take in a field of `width` by `height`: the choice that gives
// each tile the most room at the shape of a card (4:3), so that its words can be largest; with
// a tie, fewer columns.
int gridColumns(int count, int width, int height);

}  // namespace app::line_window
