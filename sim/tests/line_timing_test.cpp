#include "line_timing.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace devsim
