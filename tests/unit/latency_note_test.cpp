// What a slow adapter latency timer costs an update, in the one line shown before it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/cli/latency_note.h"

namespace {

TEST(LatencyNote, NamesATimerAboveTwoMillisecondsWithItsCostOverTheReplies) {
  // Each reply may wait one full timer period, so the cost is replies times milliseconds: 508 × 3
  // = 1524 ms, shown as 1.5 s, and 508 × 255 = 129540 ms, shown as 129.5 s.
  const struct {
    std::optional<int> ms;
    const char* cost;  // null: no line
  } cases[] = {
      {std::nullopt, nullptr},
      {1, nullptr},
      {2, nullptr},
      {3, "up to 1.5 s more"},
      {16, "up to 8.1 s more"},
      {255, "up to 129.5 s more"},
  };
  for (const auto& c : cases) {
    const std::string note = cli::latencyNote("COM12", c.ms, 508, "ADVICE");
    if (c.cost == nullptr) {
      // -1 only labels an unknown timer in the message; the checks after `continue` dereference
      // `c.ms`, which may be empty here.
      EXPECT_EQ(note, "") << c.ms.value_or(-1);
      continue;
    }
    EXPECT_EQ(note.rfind("COM12: ", 0), 0u) << note;
    EXPECT_NE(note.find("latency timer is " + std::to_string(*c.ms) + " ms"), std::string::npos)
        << note;
    EXPECT_NE(note.find("508 replies"), std::string::npos) << note;
    EXPECT_NE(note.find(c.cost), std::string::npos) << note;
    EXPECT_EQ(note.substr(note.size() - 6), "ADVICE") << note;
    EXPECT_EQ(note.find('\n'), std::string::npos) << note;
  }
}

}  // namespace
