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
      return {{0x0B, 0x4F, 0xA8}, kWhite};
    case TileLook::Attention:
    case TileLook::Unusable:
      return {{0xF2, 0xE1, 0x4C}, kBlack};
    case TileLook::Failed:
      return {{0xFF, 0x9A, 0x2E}, kBlack};
    case TileLook::NotOurs:
      return {{0x55, 0x55, 0x55}, kWhite};
    case TileLook::Interrupted:
      return {{0xB8, 0xB8, 0xB8}, kBlack};
  }
  return {{0xFF, 0xFF, 0xFF}, kBlack};
}

}  // namespace app::qt
