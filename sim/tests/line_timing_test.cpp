#include "line_timing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace devsim {
namespace {

using std::chrono::milliseconds;

const Nanos kChar = CharTime(kDefaultBitRate);
const TimePoint kT0 = TimePoint(std::chrono::seconds(1000));

struct CharTimeCase {
  std::uint32_t rate;
  std::int64_t ns;
};

class CharTimeTest : public testing::TestWithParam<CharTimeCase> {};

TEST_P(CharTimeTest, IsTenBitTimes) {
  EXPECT_EQ(CharTime(GetParam().rate).count(), GetParam().ns);
}

INSTANTIATE_TEST_SUITE_P(Rates, CharTimeTest,
                         testing::Values(CharTimeCase{38462, 259997}, CharTimeCase{9600, 1041667},
                                         CharTimeCase{115200, 86806}));

TEST(RxLine, BackToBackBytesArriveOneCharacterApart) {
  RxLine rx(kChar);
  EXPECT_EQ(rx.Arrive(kT0), kT0 + kChar);
  EXPECT_EQ(rx.Arrive(kT0), kT0 + 2 * kChar);
  EXPECT_EQ(rx.Arrive(kT0), kT0 + 3 * kChar);
}

TEST(RxLine, ByteAfterIdleLineTakesOneCharacter) {
  RxLine rx(kChar);
  rx.Arrive(kT0);
  const TimePoint later = kT0 + milliseconds(5);
  EXPECT_EQ(rx.Arrive(later), later + kChar);
}

struct Expected {
  Nanos at;
  std::size_t size;
};

struct PlanCase {
  const char* name;
  LineTiming timing;
  std::size_t split_after;
  std::size_t length;
  std::vector<Expected> writes;
};

class TxPlanTest : public testing::TestWithParam<PlanCase> {};

TEST_P(TxPlanTest, SchedulesWrites) {
  const PlanCase& c = GetParam();
  TxPlanner tx(c.timing);
  const std::vector<std::uint8_t> bytes(c.length, 0xAB);
  const auto writes = tx.Plan(bytes, c.split_after, kT0);
  ASSERT_EQ(writes.size(), c.writes.size());
  for (std::size_t i = 0; i < writes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(writes[i].due - kT0, c.writes[i].at);
    EXPECT_EQ(writes[i].bytes.size(), c.writes[i].size);
  }
}

constexpr Nanos kPause = milliseconds(50);
constexpr Nanos kDelay = milliseconds(7);
const LineTiming kFree{.char_time = kChar, .split_pause = kPause};
const LineTiming kPaced{.char_time = kChar, .paced = true, .split_pause = kPause};
const LineTiming kBytes{.char_time = kChar, .byte_paced = true, .split_pause = kPause};
const LineTiming kPacedBytes{
    .char_time = kChar, .paced = true, .byte_paced = true, .split_pause = kPause};
const LineTiming kSlow{.char_time = kChar, .answer_delay = kDelay};

INSTANTIATE_TEST_SUITE_P(
    Modes, TxPlanTest,
    testing::Values(PlanCase{"at_once", kFree, 0, 2, {{Nanos(0), 2}}},
                    PlanCase{"paced", kPaced, 0, 2, {{2 * kChar, 2}}},
                    PlanCase{"byte_paced", kBytes, 0, 2, {{Nanos(0), 1}, {kChar, 1}}},
                    PlanCase{"paced_byte_paced", kPacedBytes, 0, 2, {{kChar, 1}, {2 * kChar, 1}}},
                    PlanCase{"split", kFree, 1, 4, {{Nanos(0), 1}, {kPause, 3}}},
                    PlanCase{
                        "split_paced", kPaced, 1, 4, {{kChar, 1}, {kChar + kPause + 3 * kChar, 3}}},
                    PlanCase{"split_single_byte", kFree, 1, 1, {{Nanos(0), 1}}},
                    PlanCase{"slow", kSlow, 0, 2, {{kDelay, 2}}},
                    PlanCase{"nothing", kPaced, 0, 0, {{Nanos(0), 0}}}),
    [](const auto& p) { return p.param.name; });

TEST(TxPlanner, AnswerWaitsForTheLineToBeFree) {
  TxPlanner tx(kPaced);
  const std::vector<std::uint8_t> bytes(4, 0);
  tx.Plan(bytes, 0, kT0);
  const auto second = tx.Plan(bytes, 0, kT0 + kChar);
  ASSERT_EQ(second.size(), 1U);
  EXPECT_EQ(second[0].due - kT0, 8 * kChar);
}

// With a host that answers instantly, the paced device takes exactly the line's own time: every
// image byte plus every answer byte, one character time each.
TEST(TxPlanner, PacedUploadTakesTheLineFloor) {
  constexpr std::uint32_t kBlocks = 508;
  RxLine rx(kChar);
  TxPlanner tx(kPaced);
  const TimePoint begin = kT0;
  TimePoint host_writes = begin;
  for (std::uint32_t k = 0; k < kBlocks; ++k) {
    TimePoint last_arrival{};
    for (std::size_t i = 0; i < 256; ++i) last_arrival = rx.Arrive(host_writes);
    const std::size_t answer = k + 1 == kBlocks ? 4 : 2;
    const auto writes = tx.Plan(std::vector<std::uint8_t>(answer), 0, last_arrival);
    host_writes = writes.back().due;
  }
  const std::int64_t chars = 130048 + 2 * (kBlocks - 1) + 4;
  EXPECT_EQ(host_writes - begin, chars * kChar);
  EXPECT_NEAR(std::chrono::duration<double>(host_writes - begin).count(), 34.08, 0.01);
}

// The adapter's timer runs from the simulator's start, which is no multiple of any tick; a
// planner that counted ticks from the clock's zero would be caught by this offset.
const TimePoint kOrigin = kT0 + Nanos(123'457);

struct AdapterCase {
  const char* name = "";
  Nanos tick{};
  Nanos ready{};  // since kOrigin
  std::size_t length = 0;
  std::size_t split_after = 0;
  Nanos split_pause = kPause;
  Nanos answer_delay{};
  bool paced = false;
  std::vector<Expected> writes{};  // due since kOrigin
};

class AdapterPlanTest : public testing::TestWithParam<AdapterCase> {};

TEST_P(AdapterPlanTest, HandsOverAtTicks) {
  const AdapterCase& c = GetParam();
  TxPlanner tx({.char_time = kChar,
                .paced = c.paced,
                .split_pause = c.split_pause,
                .answer_delay = c.answer_delay,
                .adapter_tick = c.tick},
               kOrigin);
  const std::vector<std::uint8_t> bytes(c.length, 0x5A);
  const auto writes = tx.Plan(bytes, c.split_after, kOrigin + c.ready);
  ASSERT_EQ(writes.size(), c.writes.size());
  for (std::size_t i = 0; i < writes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(writes[i].due - kOrigin, c.writes[i].at);
    EXPECT_EQ(writes[i].bytes.size(), c.writes[i].size);
  }
}

using std::chrono::microseconds;
constexpr Nanos kMs = milliseconds(1);
constexpr Nanos k16Ms = milliseconds(16);

// Byte n of an answer that starts at `ready` reaches the adapter at ready + n * kChar
// (kChar = 259.997 us); it goes to the host at the next tick.
INSTANTIATE_TEST_SUITE_P(
    Ticks, AdapterPlanTest,
    testing::Values(
        // 0.36 and 0.62 ms: both before the 1 ms tick.
        AdapterCase{.name = "within_one_tick",
                    .tick = kMs,
                    .ready = microseconds(100),
                    .length = 2,
                    .writes = {{kMs, 2}}},
        // 0.76 ms and 1.02 ms: the answer straddles the tick.
        AdapterCase{.name = "straddles_tick",
                    .tick = kMs,
                    .ready = microseconds(500),
                    .length = 2,
                    .writes = {{kMs, 1}, {2 * kMs, 1}}},
        AdapterCase{.name = "paced_host_line_changes_nothing",
                    .tick = kMs,
                    .ready = microseconds(500),
                    .length = 2,
                    .paced = true,
                    .writes = {{kMs, 1}, {2 * kMs, 1}}},
        // 0.56, 0.82 | 1.08, 1.34 ms.
        AdapterCase{.name = "final_answer_straddles",
                    .tick = kMs,
                    .ready = microseconds(300),
                    .length = 4,
                    .writes = {{kMs, 2}, {2 * kMs, 2}}},
        // A byte that arrives exactly on a tick goes with that tick.
        AdapterCase{.name = "arrival_on_tick",
                    .tick = kMs,
                    .ready = kMs - kChar,
                    .length = 2,
                    .writes = {{kMs, 1}, {2 * kMs, 1}}},
        // 15.86 | 16.12 ms: two writes 16 ms apart.
        AdapterCase{.name = "sixteen_ms_straddle",
                    .tick = k16Ms,
                    .ready = microseconds(15'600),
                    .length = 2,
                    .writes = {{k16Ms, 1}, {2 * k16Ms, 1}}},
        // 18 bytes from 0.26 to 4.68 ms: 3, 4, 4, 4 and 3 bytes per tick.
        AdapterCase{.name = "identification_over_five_ticks",
                    .tick = kMs,
                    .ready = Nanos(0),
                    .length = 18,
                    .writes = {{kMs, 3}, {2 * kMs, 4}, {3 * kMs, 4}, {4 * kMs, 4}, {5 * kMs, 3}}},
        // 0.26 ms | pause | 50.52 to 51.04 ms.
        AdapterCase{.name = "split",
                    .tick = k16Ms,
                    .ready = Nanos(0),
                    .length = 4,
                    .split_after = 1,
                    .writes = {{k16Ms, 1}, {4 * k16Ms, 3}}},
        // The adapter holds the first byte until after the pause, so the host sees no split.
        AdapterCase{.name = "split_pause_shorter_than_tick",
                    .tick = k16Ms,
                    .ready = Nanos(0),
                    .length = 4,
                    .split_after = 1,
                    .split_pause = milliseconds(5),
                    .writes = {{k16Ms, 4}}},
        AdapterCase{.name = "slow_answer",
                    .tick = k16Ms,
                    .ready = Nanos(0),
                    .length = 2,
                    .answer_delay = milliseconds(20),
                    .writes = {{2 * k16Ms, 2}}}),
    [](const auto& p) { return p.param.name; });

struct JitterCase {
  const char* name;
  bool paced;
  // On top of the random pause, a paced byte also takes its character time, and the first byte
  // after a split also waits out the split pause.
  std::size_t split_after;
};

class JitterPlanTest : public testing::TestWithParam<JitterCase> {};

constexpr Nanos kJitter = milliseconds(2);

TEST_P(JitterPlanTest, EveryByteAloneAfterABoundedPause) {
  const JitterCase& c = GetParam();
  TxPlanner tx({.char_time = kChar,
                .paced = c.paced,
                .split_pause = kPause,
                .jitter_max = kJitter,
                .jitter_seed = 3});
  const std::vector<std::uint8_t> bytes(18, 0x41);
  const auto writes = tx.Plan(bytes, c.split_after, kT0);
  ASSERT_EQ(writes.size(), bytes.size());
  TimePoint previous = kT0;
  Nanos pauses{};
  for (std::size_t i = 0; i < writes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(writes[i].bytes.size(), 1U);
    Nanos gap = writes[i].due - previous;
    if (c.paced) gap -= kChar;
    if (c.split_after != 0 && i == c.split_after) gap -= kPause;
    EXPECT_GE(gap, Nanos(0));
    EXPECT_LE(gap, kJitter);
    EXPECT_EQ(gap.count() % 1000, 0) << "pauses are whole microseconds";
    pauses += gap;
    previous = writes[i].due;
  }
  EXPECT_GT(pauses, Nanos(0));
}

INSTANTIATE_TEST_SUITE_P(Modes, JitterPlanTest,
                         testing::Values(JitterCase{"free", false, 0}, JitterCase{"paced", true, 0},
                                         JitterCase{"split_id", false, 7},
                                         JitterCase{"split_block_paced", true, 1}),
                         [](const auto& p) { return p.param.name; });

std::vector<Nanos> JitterGaps(std::uint64_t seed, Nanos max, std::size_t answers) {
  TxPlanner tx({.char_time = kChar, .jitter_max = max, .jitter_seed = seed});
  std::vector<Nanos> gaps;
  TimePoint ready = kT0;
  const std::vector<std::uint8_t> answer(2, 0);
  for (std::size_t a = 0; a < answers; ++a) {
    TimePoint previous = ready;
    for (const auto& w : tx.Plan(answer, 0, ready)) {
      gaps.push_back(w.due - previous);
      previous = w.due;
    }
    ready = previous + milliseconds(3);  // the host's turnaround
  }
  return gaps;
}

// The engine's sequence is fixed by the standard; these pin our mapping onto pauses, so that a
// seed names the same run everywhere.
TEST(TxPlannerJitter, SeedGivesKnownPauses) {
  const auto gaps = JitterGaps(1, milliseconds(1000), 2);
  const std::vector<Nanos> expected = {microseconds(591'568), microseconds(259'025),
                                       microseconds(129'904), microseconds(402'124)};
  EXPECT_EQ(gaps, expected);
}

TEST(TxPlannerJitter, SameSeedSameRunOtherSeedOtherRun) {
  EXPECT_EQ(JitterGaps(7, kJitter, 50), JitterGaps(7, kJitter, 50));
  EXPECT_NE(JitterGaps(7, kJitter, 50), JitterGaps(8, kJitter, 50));
}

// Uniform over the whole range, not bunched at either end: with a fixed seed this is an exact
// check of one long run, not a statistical gamble.
TEST(TxPlannerJitter, PausesCoverTheRangeEvenly) {
  const auto gaps = JitterGaps(1, kJitter, 5000);
  ASSERT_EQ(gaps.size(), 10000U);
  Nanos sum{};
  std::size_t below_half = 0;
  for (const Nanos g : gaps) {
    sum += g;
    if (g < kJitter / 2) ++below_half;
  }
  EXPECT_LT(*std::min_element(gaps.begin(), gaps.end()), microseconds(20));
  EXPECT_GT(*std::max_element(gaps.begin(), gaps.end()), kJitter - microseconds(20));
  const double mean_us = std::chrono::duration<double, std::micro>(sum).count() / 10000.0;
  EXPECT_NEAR(mean_us, 1000.0, 30.0);
  EXPECT_NEAR(static_cast<double>(below_half), 5000.0, 250.0);
}

}  // namespace
}  // namespace devsim
