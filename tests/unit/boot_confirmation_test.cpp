// A single run's wait for the restart when the device takes its port away as it restarts (a
// native USB device re-enumerates): the port is looked at, never opened while it is away, opened
// once it is back, and the device asked there one question at a time. Fake time throughout.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "line/boot_confirmation.h"

namespace {

using run::Outcome;
using Boot = Outcome::Boot;

constexpr double kStep = 0.01;
constexpr double kAnswerWithin = 4.0;  // BootConfirmation's default patience
const std::string kNew = "QUORVANDELL A1 8.5";
const std::string kOld = "QUORVANDELL A1 8.4";

TEST(BootConfirmation, FollowsAPortThatGoesAwayAndComesBack) {
  struct Case {
    const char* name;
    double awayFrom;     // the held line goes then (the update's line, at "PUSK" or later)
    double awayUntil;    // the port is back from then on
    int refusedOpens;    // opens after the port is back that fail before one holds
    double answersFrom;  // the device answers questions asked from then on
    std::string answer;
    Boot boot;
    std::string versionAfter;
    int opens;
  };
  const Case cases[] = {
      {"back after 2 s, names the edition", 0, 2, 0, 0, kNew, Boot::Confirmed, "8.5", 1},
      {"back after 2 s, names the old version", 0, 2, 0, 0, kOld, Boot::OtherVersion, "8.4", 1},
      {"never back", 0, 1e9, 0, 0, kNew, Boot::Silent, "", 0},
      {"back, two opens refused first", 0, 2, 2, 0, kNew, Boot::Confirmed, "8.5", 3},
      {"gone with a question in flight", 0.8, 1.0, 0, 2, kNew, Boot::Confirmed, "8.5", 1},
      {"back only after the wait", 0, 10.5, 0, 0, kNew, Boot::Silent, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome updated;
    updated.kind = Outcome::Kind::Updated;
    line::BootConfirmation boot(updated, "8.5", 0, 10);
    bool held = true;
    bool wentAway = false;
    int refused = c.refusedOpens;
    int opens = 0;
    int looksWhileAway = 0;
    std::optional<double> inFlightSince;  // the device's view: asked, not answered yet
    std::optional<double> replyDue;
    double t = 0;
    for (; t < 11 && !boot.verdict(t); t += kStep) {
      if (held && !wentAway && t >= c.awayFrom && t < c.awayUntil) {
        wentAway = true;
        held = false;
        replyDue.reset();  // an answer not yet given is lost with the line
        boot.lineGone(t);
      }
      if (held && replyDue && t >= *replyDue) {
        boot.heard(c.answer, false, true, t);
        replyDue.reset();
        inFlightSince.reset();
      }
      if (boot.askNow(t)) {
        ASSERT_TRUE(held) << "asked at " << t << " with no line held";
        ASSERT_TRUE(!inFlightSince || t - *inFlightSince >= kAnswerWithin - 1e-9)
            << "asked at " << t << " while the question of " << *inFlightSince << " was in flight";
        inFlightSince = t;
        if (t >= c.answersFrom) replyDue = t + 0.02;
      }
      if (boot.lookNow(t)) {
        ASSERT_FALSE(held) << "looked at " << t << " while the line was held";
        const bool free = t >= c.awayUntil;
        if (!free) ++looksWhileAway;
        if (boot.looked(free)) {
          ASSERT_TRUE(free) << "opened at " << t << " while the port was away";
          ++opens;
          if (refused > 0) {
            --refused;
            boot.lineGone(t);
          } else {
            boot.lineOpened();
            held = true;
          }
        }
      }
    }
    ASSERT_TRUE(boot.verdict(t));
    EXPECT_EQ(boot.verdict(t)->boot, c.boot);
    EXPECT_EQ(boot.verdict(t)->versionAfter, c.versionAfter);
    EXPECT_EQ(opens, c.opens);
    // Looked at every 0.1 to 0.2 s while away, within the wait.
    const double away = std::min(c.awayUntil, 10.0) - c.awayFrom;  // within the wait
    EXPECT_GE(looksWhileAway, static_cast<int>(away / 0.2) - 1);
    EXPECT_LE(looksWhileAway, static_cast<int>(away / 0.1) + 1);
  }
}

// Replies read as the device means them: line noise answers nothing (the question stays in
// flight and its answer still counts), stray bytes around a whole answer and a version's
// trailing CR LF never make a restart unconfirmed.
TEST(BootConfirmation, ReadsRepliesAsTheDeviceMeansThem) {
  struct Reply {
    double after;  // seconds after the question
    std::string bytes;
  };
  struct Case {
    const char* name;
    std::vector<Reply> replies;  // to every question
    Boot boot;
    int asks;
  };
  const Case cases[] = {
      {"CR LF after the version", {{0.02, kNew + "\r\n"}}, Boot::Confirmed, 1},
      {"a stray byte before the word", {{0.02, "\xff" + kNew}}, Boot::Confirmed, 1},
      {"a NUL, then the answer", {{0.02, std::string(1, '\0')}, {0.5, kNew}}, Boot::Confirmed, 1},
      {"a break and CR LF only", {{0.02, std::string("\0\r\n", 3)}}, Boot::Silent, 3},
      // Answered: the next question 0.75 s after each answer.
      {"a banner naming nobody", {{0.02, "booting firmware..."}}, Boot::Silent, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome updated;
    updated.kind = Outcome::Kind::Updated;
    line::BootConfirmation boot(updated, "8.5", 0, 10);
    int asks = 0;
    std::vector<Reply> due;  // `after` as a time
    double t = 0;
    for (; t < 11 && !boot.verdict(t); t += kStep) {
      while (!due.empty() && t >= due.front().after) {
        boot.heard(due.front().bytes, false, true, t);
        due.erase(due.begin());
      }
      if (boot.askNow(t)) {
        ++asks;
        for (const Reply& r : c.replies) due.push_back({t + r.after, r.bytes});
      }
    }
    ASSERT_TRUE(boot.verdict(t));
    EXPECT_EQ(boot.verdict(t)->boot, c.boot);
    EXPECT_EQ(asks, c.asks);
  }
}

// Ctrl+C in the middle of the wait: the update stands, its restart not awaited; a restart
// already confirmed stays confirmed.
TEST(BootConfirmation, AnInterruptedWaitKeepsWhatWasHeard) {
  Outcome updated;
  updated.kind = Outcome::Kind::Updated;
  line::BootConfirmation waiting(updated, "8.5", 0, 10);
  EXPECT_EQ(waiting.interrupted().boot, Boot::NotAwaited);
  EXPECT_EQ(waiting.interrupted().kind, Outcome::Kind::Updated);

  line::BootConfirmation heard(updated, "8.5", 0, 10);
  ASSERT_TRUE(heard.askNow(1));
  heard.heard(kNew, false, true, 1.02);
  EXPECT_EQ(heard.interrupted().boot, Boot::Confirmed);
}

}  // namespace
