/*
 * Maps an outcome to a tile's look, and the look to its symbol and colours. verdictLook() makes
 * the choice for a finished device; tileSymbol() and tileColours() depend on the look alone, and
 * symbolText() turns the symbol into characters. No state is kept, so equal looks get equal
 * answers in any window.
 */
#include "app/line_window/tile_look.h"

namespace app::line_window {

using run::Outcome;

namespace {
// Text colours: the dark one for light backgrounds, white for the dark backgrounds of Updated,
// NotOurs and Stopped.
constexpr Rgb kBlack{0x1A, 0x1A, 0x1A};
constexpr Rgb kWhite{0xFF, 0xFF, 0xFF};
}  // namespace

TileSymbol tileSymbol(TileLook look) {
  switch (look) {
    case TileLook::Updated:
      return TileSymbol::Check;
    case TileLook::Attention:
    case TileLook::Unusable:
      return TileSymbol::Warning;
    case TileLook::Failed:
      return TileSymbol::Cross;
    case TileLook::NotOurs:
      return TileSymbol::Question;
    case TileLook::Interrupted:
    case TileLook::Stopped:
      return TileSymbol::Square;
    // These two carry no symbol, and their headlines are words alone.
    case TileLook::Waiting:
    case TileLook::Working:
      break;
  }
  return TileSymbol::None;
}

const char* symbolText(TileSymbol symbol) {
  switch (symbol) {
    case TileSymbol::Check:
      return "✓";
    case TileSymbol::Warning:
      return "⚠";
    case TileSymbol::Cross:
      return "✗";
    case TileSymbol::Question:
      return "?";
    case TileSymbol::Square:
      return "■";
    case TileSymbol::None:
      break;
  }
  // An empty string, not null: the tile's headline builds a std::string from the result.
  return "";
}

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
    case TileLook::Stopped:
      // Black: darker than every other tile, apart from them in lightness for every eye.
      return {{0x00, 0x00, 0x00}, kWhite};
  }
  return {{0xFF, 0xFF, 0xFF}, kBlack};
}

TileColours logWarningColours() {
  return tileColours(TileLook::Failed);
}

BarColours barColours() {
  return {{0x0B, 0x4F, 0xA8}, {0xD8, 0xDC, 0xE2}};
}

TileLook verdictLook(const Outcome& o) {
  switch (o.kind) {
    case Outcome::Kind::Updated:
      // The write itself succeeded; these three results of the restart leave the new firmware in
      // doubt. Any other, NotAwaited included, keeps the look of success.
      return o.boot == Outcome::Boot::OtherVersion || o.boot == Outcome::Boot::Silent ||
                     o.boot == Outcome::Boot::Unconfirmed
                 ? TileLook::Attention
                 : TileLook::Updated;
    case Outcome::Kind::TransferFailed:
    case Outcome::Kind::LineGone:
      return TileLook::Failed;
    case Outcome::Kind::NotIdentified:
      return TileLook::NotOurs;
    case Outcome::Kind::NotOpened:
      return TileLook::Unusable;
    case Outcome::Kind::Interrupted:
      return TileLook::Interrupted;
    // Being identified says nothing yet about an update, so the tile looks as if still waiting.
    case Outcome::Kind::Identified:
      break;
  }
  return TileLook::Waiting;
}

}  // namespace app::line_window
