#include "line_noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace devsim {
namespace {

using std::chrono::milliseconds;

std::vector<std::pair<Nanos, std::uint8_t>> Draw(LineNoise& noise, std::size_t n) {
  std::vector<std::pair<Nanos, std::uint8_t>> out;
  for (std::size_t i = 0; i < n; ++i) {
    const Nanos pause = noise.NextPause();
    out.emplace_back(pause, noise.NextByte());
  }
  return out;
}

TEST(LineNoise, ASeedRepeatsItsNoiseAndAnotherDoesNot) {
  LineNoise a(milliseconds(100), 7);
  LineNoise b(milliseconds(100), 7);
  LineNoise c(milliseconds(100), 8);
  const auto first = Draw(a, 50);
  EXPECT_EQ(first, Draw(b, 50));
  EXPECT_NE(first, Draw(c, 50));
}

// Only bytes a line's noise is made of, every one of them in time, at pauses that average the
// mean and scatter as a Poisson process's do: many short, some far longer than the mean.
TEST(LineNoise, BytesFromTheTableAtPausesThatAverageTheMean) {
  LineNoise noise(milliseconds(200), 1);
  const auto drawn = Draw(noise, 20000);
  std::set<std::uint8_t> bytes;
  double total_ms = 0;
  std::size_t short_pauses = 0;
  std::size_t long_pauses = 0;
  for (const auto& [pause, byte] : drawn) {
    bytes.insert(byte);
    const double ms = std::chrono::duration<double, std::milli>(pause).count();
    ASSERT_GE(ms, 0.0);
    total_ms += ms;
    if (ms < 20) ++short_pauses;
    if (ms > 600) ++long_pauses;
  }
  EXPECT_EQ(bytes, std::set<std::uint8_t>(kNoiseBytes.begin(), kNoiseBytes.end()));
  EXPECT_NEAR(total_ms / static_cast<double>(drawn.size()), 200.0, 200.0 * 0.03);
  // P(pause < mean/10) = 1 - e^-0.1 = 9.5 %; P(pause > 3 means) = e^-3 = 5 %.
  EXPECT_NEAR(static_cast<double>(short_pauses) / static_cast<double>(drawn.size()), 0.095, 0.01);
  EXPECT_NEAR(static_cast<double>(long_pauses) / static_cast<double>(drawn.size()), 0.05, 0.01);
}

}  // namespace
}  // namespace devsim
