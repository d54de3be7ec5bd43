#include "line_noise.h"

#include <cmath>

namespace devsim {

Nanos LineNoise::NextPause() {
  // 53 random bits make a uniform number in [0, 1); its complement is never 0, so the
  // logarithm stays finite (at most about 37 means).
  const double uniform = static_cast<double>(rng_() >> 11) * 0x1.0p-53;
  const double pause = -std::log1p(-uniform) * static_cast<double>(mean_.count());
  return Nanos(static_cast<Nanos::rep>(pause));
}

std::uint8_t LineNoise::NextByte() {
  return kNoiseBytes[rng_() % kNoiseBytes.size()];
}

}  // namespace devsim
