// The line's promises over simulated line days. A failing day prints the command that replays
// it with its trace; every seed that ever failed stays in the table below.
#include <gtest/gtest.h>

#include <cstdint>

#include "line_day.h"

namespace {

std::string broken(const linedays::DayReport& r) {
  std::string s = "day " + std::to_string(r.seed) + " broke a promise; replay: " +
                  linedays::replayCommand(r.seed) + "\n";
  for (const std::string& v : r.violations) s += "  " + v + "\n";
  return s;
}

// Seeds that once found a broken promise, with what they found.
struct KeptSeed {
  std::uint64_t seed;
  const char* found;
};
const KeptSeed kKeptSeeds[] = {
    {0, "(none yet)"},
};

TEST(LineDays, EverySeedThatEverFailedKeepsEveryPromise) {
  for (const KeptSeed& k : kKeptSeeds) {
    SCOPED_TRACE(k.found);
    const linedays::DayReport r = linedays::runDay(k.seed);
    EXPECT_TRUE(r.good()) << broken(r);
  }
}

// Ten thousand days, each drawn whole from its seed.
TEST(LineDays, TenThousandDaysKeepEveryPromise) {
  int bad = 0;
  int boards = 0;
  for (std::uint64_t seed = 1; seed <= 10000; ++seed) {
    const linedays::DayReport r = linedays::runDay(seed);
    boards += r.boards;
    if (!r.good() && ++bad <= 5) ADD_FAILURE() << broken(r);
  }
  EXPECT_EQ(bad, 0);
  EXPECT_GT(boards, 50000);
}

}  // namespace
