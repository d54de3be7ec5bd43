#pragma once

#include <cstdint>

#include "run/outcome.h"

namespace app::line_window {

// How a port's tile looks on the line window, in every toolkit: one background colour and one
// symbol per kind of state, so that an operator tells them apart from across the room, with or
// without colour vision.
enum class TileLook {
  Waiting,      // no port, or no device on it yet
  Working,      // identifying, writing, awaiting the restart
  Updated,      // check mark
  Attention,    // warning triangle: updated, but the device does not confirm the new firmware
  Failed,       // cross
  NotOurs,      // question mark
  Unusable,     // warning triangle: the port cannot be used, with its reason
  Interrupted,  // square
  // The whole line has stopped (its log cannot be written): no port sends anything, and a
  // device put on it stays as it was. Every tile shows it, so that an operator who looks at
  // the tiles, not at the warning across the top, stops putting boards on.
  Stopped,
};

// The symbol in front of a tile's headline. Drawn by each window as shapes of its own where
// the screen's fonts may lack the character; the character is what the texts carry.
enum class TileSymbol { None, Check, Warning, Cross, Question, Square };

TileSymbol tileSymbol(TileLook look);
// The symbol as text (UTF-8), "" for None.
const char* symbolText(TileSymbol symbol);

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

// The warning across the top once the log cannot be written: the failure's colours, since the
// line has stopped and every device put on it from then on stays as it was. The attention
// colours would pass for one more tile asking to look at one device.
TileColours logWarningColours();

// The transfer's bar, the same on every look a transfer has: the part written in the success
// blue on a light grey track.
struct BarColours {
  Rgb done;
  Rgb track;
};
BarColours barColours();

// The look of a verdict.
TileLook verdictLook(const run::Outcome& o);

}  // namespace app::line_window
