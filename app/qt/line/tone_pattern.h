#pragma once

#include <cstdint>
#include <vector>

#include "app/line_window/verdict_sounds.h"

namespace app::qt {

// One note of a verdict's sound; a frequency of 0 is a pause.
struct Tone {
  double hertz;
  int milliseconds;
};

// Success rises, failure falls low and lasts longer, attention repeats one note: told apart by
// ear without knowing which is which.
std::vector<Tone> tonesOf(line_window::VerdictSound sound);

// The tones as 16-bit mono samples at `rate`, each note faded in and out so that it does not
// click.
std::vector<std::int16_t> render(const std::vector<Tone>& tones, int rate);

}  // namespace app::qt
