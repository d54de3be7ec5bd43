#include <gtest/gtest.h>

#include "link/reception.h"

namespace {

using serial::QuietGap;
using namespace std::chrono_literals;
using Clock = QuietGap::Clock;

// Times in milliseconds after the first bytes were seen; each look reports the count then.
struct Look {
  int atMs;
  long waiting;
};

struct GapCase {
  const char* name;
  std::vector<Look> looks;
  int notifiesAtLook;  // index of the look that says "quiet long enough", -1 for none
  bool cut = false;    // that look came from a limit, not from quiet
};

class QuietGapRule : public ::testing::TestWithParam<GapCase> {};

TEST_P(QuietGapRule, NotifiesOnlyAfterTheWholeGapWithoutChange) {
  const Clock::time_point t0{};
  // Limits of 1000 bytes and 200 ms, so that a talker is shown in a few looks.
  QuietGap gap(20ms, 1000, 200ms);
  gap.begin(1, t0);
  int notified = -1;
  for (std::size_t i = 0; i < GetParam().looks.size(); ++i) {
    const Look& l = GetParam().looks[i];
    const Clock::duration wait = gap.look(l.waiting, t0 + std::chrono::milliseconds(l.atMs));
    EXPECT_GE(wait, Clock::duration::zero());
    EXPECT_LE(wait, Clock::duration(QuietGap::kLookEvery)) << "looks must stay frequent";
    if (wait == Clock::duration::zero()) {
      notified = static_cast<int>(i);
      break;
    }
  }
  EXPECT_EQ(notified, GetParam().notifiesAtLook);
  EXPECT_EQ(gap.cut(), GetParam().cut);
}

INSTANTIATE_TEST_SUITE_P(
    Looks, QuietGapRule,
    ::testing::Values(
        GapCase{"quiet_from_the_start", {{10, 1}, {19, 1}, {20, 1}}, 2},
        // A byte 16 ms in (an adapter's timer) starts the gap again from the look that saw it.
        GapCase{"adapter_timer_piece", {{10, 1}, {16, 3}, {30, 3}, {35, 3}, {36, 3}}, 4},
        // A look that comes late still counts the change from when it was seen, so the gap
        // after the last byte is never shorter than asked.
        GapCase{"late_look_sees_a_change", {{50, 2}, {69, 2}, {70, 2}}, 2},
        GapCase{"bytes_keep_coming", {{5, 2}, {10, 3}, {15, 4}, {20, 5}, {25, 6}}, -1},
        // Bytes read away by someone else are a change too.
        GapCase{"count_goes_down", {{19, 0}, {38, 0}, {39, 0}}, 2},
        // A device that never pauses is taken as it stands at a limit, and said to be so.
        GapCase{
            "talks_past_the_time_limit", {{50, 100}, {100, 200}, {150, 300}, {200, 400}}, 3, true},
        GapCase{"fills_the_byte_limit", {{5, 600}, {10, 1000}}, 1, true},
        // A reply that ends exactly at the limit's size but then goes quiet is a quiet reply.
        GapCase{"quiet_wins_over_the_limit", {{5, 999}, {25, 999}}, 1, false}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
