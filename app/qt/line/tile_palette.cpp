/*
 * Gives each tile look a fixed pair of colours, with near-black text on the light backgrounds and
 * white text on the dark blue and dark grey.
 */
#include "app/qt/line/tile_palette.h"

namespace app::qt {

namespace {
constexpr Rgb kBlack{0x1A, 0x1A, 0x1A};
constexpr Rgb kWhite{0xFF, 0xFF, 0xFF};
}  // namespace

TileColours tileColours(TileLook look) {
  switch (look) {
    case TileLook::Waiting:
      return {{0xE4, 0xE7, 0xEB}, kBlack};
    case TileLook::Working:
      return {{0xFF, 0xFF, 0xFF}, kBlack};
    case TileLook::Updated:
      return {{0x08, 0x3D, 0x8A}, kWhite};
    case TileLook::Attention:
    case TileLook::Unusable:
      return {{0xFF, 0xF1, 0x8C}, kBlack};
    case TileLook::Failed:
      return {{0xFF, 0x90, 0x20}, kBlack};
    case TileLook::NotOurs:
      return {{0x55, 0x55, 0x55}, kWhite};
    case TileLook::Interrupted:
      return {{0xB8, 0xB8, 0xB8}, kBlack};
  }
  // Reached only by a value outside the enumerators, since the switch covers each of them.
  return {{0xFF, 0xFF, 0xFF}, kBlack};
}

}  // namespace app::qt
