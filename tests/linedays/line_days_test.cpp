// The line's promises over simulated line days. A failing day prints the command that replays
// it with its trace; every seed that ever failed stays in the table below.
#include <gtest/gtest.h>

#include <cstdint>

#include "line_day.h"

namespace {

std::string broken(const linedays::DayReport& r, const linedays::DayOptions& options = {}) {
  std::string s = "day " + std::to_string(r.seed) +
                  " broke a promise; replay: " + linedays::replayCommand(r.seed, options) + "\n";
  for (const std::string& v : r.violations) s += "  " + v + "\n";
  return s;
}

// Seeds that once found a broken promise, with what they found.
struct KeptSeed {
  std::uint64_t seed;
  const char* found;
};
const KeptSeed kKeptSeeds[] = {
    {100,
     "a restart judged silent while a question to the next board was out: the tile said "
     "done for a board never asked, and the operator took it off"},
    {214, "a native USB port back within a loose contact showed the board before it as done"},
    {229,
     "a re-enumeration longer than the boot wait reset the write bound: firmware naming the "
     "old version was written four times"},
    {433, "a fast operator read the verdict of the board before as the new board's"},
    {151, "two identical foreign boards swapped faster than the port could tell: one record"},
    {125, "a board the operator put back after a halt: the bound counts from then"},
    {250,
     "an answer on its way when its board was taken off: written into nothing, recorded as "
     "that board's failure"},
    {1260, "Ctrl+C just after a board was put on"},
    {3972, "a halt from the answer of a board already taken off: seen to before the next board"},
    {9063, "the same, with CR LF answers"},
    {9689, "the same, with lenient bootloaders"},
    {24, "a restart judged silent, then confirmed late, still counted toward the write bound"},
    {1316, "identical boards put on where one failed: a halt only the world can name"},
    {6431, "line noise glued before the rest of an answer in two pieces"},
    {7128, "the first piece of an answer of ours came unasked, and the port asked again"},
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

// Seeds that once found a broken promise through the station.
const KeptSeed kKeptStationSeeds[] = {
    {1499,
     "the port opened again while the line that went with its device was still closing: "
     "the claim met the station's own exclusive mark"},
    {1536, "the same"},
    {1341, "a noise byte right after the confirming answer, in the same round"},
    {744, "a slow read of the adapter made the next question's patience start too early"},
    {31436, "Ctrl+C while an answer naming an old version waited: the stop never ended"},
    {57697, "the same"},
    {62103, "the same"},
    {136321, "the same"},
    {248513, "the same"},
    {91775,
     "a slow write of the log inside a round left its clock behind: two questions at once, "
     "and two answers glued into one"},
    {95843, "the same"},
};

TEST(LineDays, EveryStationSeedThatEverFailedKeepsEveryPromise) {
  linedays::DayOptions options;
  options.station = true;
  for (const KeptSeed& k : kKeptStationSeeds) {
    SCOPED_TRACE(k.found);
    const linedays::DayReport r = linedays::runDay(k.seed, options);
    EXPECT_TRUE(r.good()) << broken(r, options);
  }
}

// Seeds that once found a broken promise on lines that all declare a patience of 0.3 s.
const KeptSeed kKeptFastLineSeeds[] = {
    {400, "a foreign board judged for its record as the day ended"},
    {7499,
     "a mark left by a question given up on made an answer look like the answer to the next "
     "question before that one left"},
};

TEST(LineDays, EveryFastLineSeedThatEverFailedKeepsEveryPromise) {
  linedays::DayOptions options;
  options.answerWithin = 0.3;
  options.fastLineChance = 0;
  for (const KeptSeed& k : kKeptFastLineSeeds) {
    SCOPED_TRACE(k.found);
    const linedays::DayReport r = linedays::runDay(k.seed, options);
    EXPECT_TRUE(r.good()) << broken(r, options);
  }
}

// The same world through the station, its held line and its log simulated: a log that stops
// taking writes stops the line, Ctrl+C can land in the middle of a transfer.
TEST(LineDays, TwoThousandStationDaysKeepEveryPromise) {
  linedays::DayOptions options;
  options.station = true;
  int bad = 0;
  for (std::uint64_t seed = 1; seed <= 2000; ++seed) {
    const linedays::DayReport r = linedays::runDay(seed, options);
    if (!r.good() && ++bad <= 5) ADD_FAILURE() << broken(r, options);
  }
  EXPECT_EQ(bad, 0);
}

}  // namespace
