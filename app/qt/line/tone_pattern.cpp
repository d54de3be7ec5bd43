/*
 * Turns a verdict into sound in two steps: tonesOf picks a list of tones, and render computes them
 * as 16-bit samples for one channel. A tone of zero hertz is a pause.
 */
#include "app/qt/line/tone_pattern.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace app::qt {

namespace {
constexpr double kAmplitude = 0.35 * 32767;  // loud enough on a line, short of clipping
constexpr int kFadeMilliseconds = 8;
}  // namespace

std::vector<Tone> tonesOf(line_window::VerdictSound sound) {
  using line_window::VerdictSound;
  switch (sound) {
    case VerdictSound::Success:
      return {{660, 110}, {0, 20}, {880, 110}, {0, 20}, {1320, 220}};
    case VerdictSound::Failure:
      return {{392, 260}, {0, 60}, {262, 260}, {0, 60}, {196, 520}};
    case VerdictSound::Attention:
      return {{740, 140}, {0, 90}, {740, 140}};
  }
  return {};
}

std::vector<std::int16_t> render(const std::vector<Tone>& tones, int rate) {
  std::vector<std::int16_t> out;
  for (const Tone& t : tones) {
    const int count = t.milliseconds * rate / 1000;
    // At a rate of 48000 a 110 ms tone has 5280 samples and fades over 384; half the count is the
    // limit, so the two fades cannot overlap.
    const int fade = std::min(kFadeMilliseconds * rate / 1000, count / 2);
    for (int i = 0; i < count; ++i) {
      if (t.hertz <= 0) {
        out.push_back(0);
        continue;
      }
      // Distance to the nearer end: the envelope is zero at both ends, which avoids a click
      // between tones.
      const int edge = std::min(i, count - 1 - i);
      const double envelope = fade > 0 ? std::min(1.0, static_cast<double>(edge) / fade) : 1.0;
      const double phase = 2 * std::numbers::pi * t.hertz * i / rate;
      out.push_back(
          static_cast<std::int16_t>(std::lround(kAmplitude * envelope * std::sin(phase))));
    }
  }
  return out;
}

}  // namespace app::qt
