#pragma once

#include <cstdint>

#include "app/qt/line/tile_view.h"

namespace app::qt {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct TileColours {
  Rgb background;
  Rgb text;
};

// A tile's colours by its look. Success and failure are dark blue and light orange: they stay
// apart for people who do not tell red from green (the pair differs in lightness as well as in
// the blue-yellow hue that such vision keeps), and every look also carries its own symbol and
// word.
TileColours tileColours(TileLook look);

}  // namespace app::qt
