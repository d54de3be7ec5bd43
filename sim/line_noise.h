#pragma once

#include <array>
#include <cstdint>
#include <random>

#include "mono_clock.h"

namespace devsim {

// Bytes that a line or a careless firmware puts out unasked: a break, an idle line read as
// data, a mangled character, a stray terminator.
inline constexpr std::array<std::uint8_t, 8> kNoiseBytes = {0x00, 0xFF, 0x7F, 0x80,
                                                            0xFE, '.',  '\r', '\n'};

// Stray bytes at random moments: the pauses between them are those of a Poisson process with
// the given mean, so a byte may come right after another or after a long quiet.
class LineNoise {
 public:
  LineNoise(Nanos mean, std::uint64_t seed) : mean_(mean), rng_(seed) {}

  // The pause before the next stray byte.
  Nanos NextPause();
  std::uint8_t NextByte();

 private:
  Nanos mean_;
  // The engine's output is fixed by the standard for a given seed; the mapping onto pauses and
  // bytes is our own, so a seed repeats its noise with any standard library.
  std::mt19937_64 rng_;
};

}  // namespace devsim
