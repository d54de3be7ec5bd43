// The watch's machine per port, on a fake clock: what it asks the shell to do, and which
// events it tells, for the connections and disconnections of a production line.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/cli/cli_options.h"
#include "app/cli/watch_port.h"

namespace {

using cli::Outcome;
using cli::WatchPort;
using serial::PortPresence;
using Action = WatchPort::Action;
using Event = WatchPort::Event;

Outcome outcome(Outcome::Kind kind, int block = 0, std::string reply = {}) {
  Outcome o;
  o.port = "COM7";
  o.kind = kind;
  o.block = block;
  o.reply = std::move(reply);
  if (kind != Outcome::Kind::NotIdentified && kind != Outcome::Kind::NotOpened) {
    o.device = "A1";
    o.version = "8.5";
  }
  return o;
}
const Outcome kSilent = outcome(Outcome::Kind::NotIdentified);
const Outcome kUpdated = outcome(Outcome::Kind::Updated);
const std::string kOurs = "QUORVANDELL A1 8.5";
const std::string kNothing;  // no byte in answer

// A port and the events it told, with the time in the test's hand; it plays the shell: lines
// open at once, and every ask is answered 0.05 s later with what the test says.
struct Line {
  WatchPort watch{"COM7"};
  std::vector<Event> events;
  double t = 0;
  int opens = 0;
  int asks = 0;
  int closes = 0;
  std::vector<double> askTimes;
  Line() {
    watch.onEvent = [this](Event e) { events.push_back(e); };
  }
  // Moves the clock in steps of 0.05 s until the machine asks for a look or an update (returned
  // for the test to answer), for at most until `limit`.
  Action runUntil(double limit, const std::string& answer) {
    std::optional<double> answerAt;
    for (; t < limit; t += 0.05) {
      if (answerAt && t >= *answerAt) {
        answerAt.reset();
        watch.heard(answer, false, t);
      }
      for (Action a; (a = watch.next(t)) != Action::None;) {
        switch (a) {
          case Action::OpenLine:
            ++opens;
            watch.lineOpened("/dev/ttyUSB0", t);
            break;
          case Action::Ask:
            EXPECT_TRUE(watch.lineOpen()) << "asked on a line that is not open, at " << t;
            ++asks;
            askTimes.push_back(t);
            if (!answer.empty()) answerAt = t + 0.05;
            break;
          case Action::CloseLine:
            ++closes;
            answerAt.reset();
            break;
          default:
            return a;
        }
      }
    }
    return Action::None;
  }
  Action nextAction() { return runUntil(t + 30, kNothing); }
  // The port is there and free, and the device on it names itself: the update takes over.
  void connect() {
    ASSERT_EQ(nextAction(), Action::LookAtPort);
    watch.looked(PortPresence::Free, t);
    ASSERT_EQ(runUntil(t + 30, kOurs), Action::Update);
    EXPECT_FALSE(watch.lineOpen()) << "the update must get the port let go";
  }
};

// The line is opened once for a whole wait however often it asks, and let go only for the
// update: opening raises the modem lines, and many boards reset on that.
TEST(WatchPort, HoldsOneLineOpenPerWaitAndLetsGoOnlyForTheUpdate) {
  Line line;
  ASSERT_EQ(line.nextAction(), Action::LookAtPort);
  line.watch.looked(PortPresence::Free, line.t);
  EXPECT_EQ(line.runUntil(line.t + 10, kNothing), Action::None);
  EXPECT_GE(line.asks, 12);
  EXPECT_EQ(line.opens, 1);
  EXPECT_EQ(line.closes, 0);
  EXPECT_EQ(line.events, std::vector<Event>{});
  for (std::size_t i = 1; i < line.askTimes.size(); ++i) {
    EXPECT_NEAR(line.askTimes[i] - line.askTimes[i - 1], 0.75, 0.06)
        << "from the start of one VERS to the next";
  }
  ASSERT_EQ(line.runUntil(line.t + 5, kOurs), Action::Update);
  EXPECT_EQ(line.opens, 1);
  EXPECT_EQ(line.closes, 1);
  line.t += 34;
  line.watch.updateEnded(kUpdated, line.t);
  // Waiting until the device has gone: one more line, kept through every ask.
  const int asksBefore = line.asks;
  EXPECT_EQ(line.runUntil(line.t + 20, kOurs), Action::None);
  EXPECT_GE(line.asks - asksBefore, 20);
  EXPECT_EQ(line.opens, 2);
  EXPECT_EQ(line.closes, 1);
  EXPECT_EQ(line.events, std::vector<Event>{Event::Verdict});
}

TEST(WatchPort, UpdatesOncePerConnectionEvenWhileTheNewFirmwareAnswers) {
  Line line;
  line.connect();
  line.t += 34;
  line.watch.updateEnded(kUpdated, line.t);
  EXPECT_EQ(line.events, std::vector<Event>{Event::Verdict});
  ASSERT_TRUE(line.watch.lastVerdict());
  EXPECT_EQ(line.watch.lastVerdict()->kind, Outcome::Kind::Updated);

  // A minute of a device that keeps answering: asked at the pace, never updated again.
  const int asksBefore = line.asks;
  EXPECT_EQ(line.runUntil(line.t + 60, kOurs), Action::None);
  EXPECT_GE(line.asks - asksBefore, 60);
  EXPECT_LE(line.asks - asksBefore, 120);
  EXPECT_EQ(line.events.size(), 1u);
  EXPECT_EQ(line.watch.phase(), WatchPort::Phase::WaitingForDeparture);

  // Taken away: gone only after some seconds without any byte in answer.
  const double silentFrom = line.t;
  while (line.events.size() == 1 && line.t < silentFrom + 30) line.runUntil(line.t + 0.1, kNothing);
  EXPECT_EQ(line.events.back(), Event::DeviceGone);
  EXPECT_GE(line.t - silentFrom, 3.0);
  EXPECT_LE(line.t - silentFrom, 5.0);
  // The next device on the port is new, and is asked on the line already open.
  const int opens = line.opens;
  EXPECT_EQ(line.runUntil(line.t + 5, kOurs), Action::Update);
  EXPECT_EQ(line.opens, opens);
}

// Whatever answers keeps the device counted as connected: a reply that names nothing of ours, a
// checksum from a failed device that took "VERS" for image bytes, or a failed device that names
// itself again is neither recorded nor updated until the device has been taken away.
TEST(WatchPort, AnyAnswerHoldsTheDeviceAndAFailedOneIsNotRetried) {
  Outcome failed = outcome(Outcome::Kind::TransferFailed, 100);
  failed.reason = Outcome::Reason::WrongReply;
  struct Case {
    const char* name;
    std::optional<Outcome> verdict;  // from an update; none: a reply while waiting
    std::string firstAnswer;
    std::string answer;
  };
  const Case cases[] = {
      {"failed, then still names itself", failed, {}, kOurs},
      {"failed, then answers garbage", failed, {}, "\x01"},
      {"failed, then answers a checksum", failed, {}, std::string("\x3f\xa2", 2)},
      {"answered without naming a device", std::nullopt, "OTHERDEVICE B2 1.0",
       "OTHERDEVICE B2 1.0"},
      {"answered without naming a device, then as ours", std::nullopt, "OTHERDEVICE B2 1.0", kOurs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Line line;
    if (c.verdict) {
      line.connect();
      line.t += 1;
      line.watch.updateEnded(*c.verdict, line.t);
    } else {
      ASSERT_EQ(line.nextAction(), Action::LookAtPort);
      line.watch.looked(PortPresence::Free, line.t);
      EXPECT_EQ(line.runUntil(line.t + 0.5, c.firstAnswer), Action::None);
    }
    ASSERT_EQ(line.events, std::vector<Event>{Event::Verdict});
    const int opens = line.opens;
    // Silent now and then, but never for seconds in a row.
    for (int round = 0; round < 10; ++round) {
      EXPECT_EQ(line.runUntil(line.t + 2.0, kNothing), Action::None);
      EXPECT_EQ(line.runUntil(line.t + 1.0, c.answer), Action::None);
    }
    EXPECT_EQ(line.events.size(), 1u);
    EXPECT_EQ(line.watch.phase(), WatchPort::Phase::WaitingForDeparture);
    EXPECT_EQ(line.opens, c.verdict ? opens + 1 : opens) << "one line for the whole wait";
  }
}

// What answered without naming a device of ours is the verdict, word for word.
TEST(WatchPort, AReplyThatNamesNoDeviceOfOursIsTheVerdict) {
  Line line;
  ASSERT_EQ(line.nextAction(), Action::LookAtPort);
  line.watch.looked(PortPresence::Free, line.t);
  ASSERT_EQ(line.runUntil(line.t + 5, kNothing), Action::None);
  const std::string banner(300, 'x');
  line.watch.heard(banner, true, line.t);
  ASSERT_EQ(line.events, std::vector<Event>{Event::Verdict});
  const Outcome& o = *line.watch.lastVerdict();
  EXPECT_EQ(o.kind, Outcome::Kind::NotIdentified);
  EXPECT_EQ(o.reason, Outcome::Reason::NotIdentified);
  EXPECT_EQ(o.port, "COM7");
  EXPECT_EQ(o.node, "/dev/ttyUSB0");
  EXPECT_EQ(o.reply, banner.substr(0, cli::kReplyShown));
  EXPECT_EQ(o.replyLength, banner.size());
  EXPECT_TRUE(o.replyNeverQuiet);
  EXPECT_TRUE(cli::metDevice(o));
}

TEST(WatchPort, LooksWithoutOpeningWhileThePortIsAwayOrHeld) {
  Line line;
  ASSERT_EQ(line.nextAction(), Action::LookAtPort);
  line.watch.looked(PortPresence::Free, line.t);
  ASSERT_EQ(line.runUntil(line.t + 2, kNothing), Action::None);
  // The port goes away under the open line: let go, then only looked at, at the look's pace,
  // and told about once.
  line.watch.lineGone(line.t);
  int looks = 0;
  const double goneAt = line.t;
  for (Action a; (a = line.runUntil(goneAt + 10, kNothing)) != Action::None;) {
    ASSERT_EQ(a, Action::LookAtPort);
    ++looks;
    line.watch.looked(PortPresence::Absent, line.t);
  }
  EXPECT_EQ(line.closes, 1);
  EXPECT_EQ(line.opens, 1);
  EXPECT_GE(looks, 10);
  EXPECT_LE(looks, 21);
  EXPECT_EQ(line.events, std::vector<Event>{Event::PortVanished});
  // Held by another program: looked at, never opened.
  ASSERT_EQ(line.nextAction(), Action::LookAtPort);
  line.watch.looked(PortPresence::Held, line.t);
  ASSERT_EQ(line.nextAction(), Action::LookAtPort);
  EXPECT_EQ(line.opens, 1);
  line.watch.looked(PortPresence::Free, line.t);
  EXPECT_EQ(line.events, (std::vector<Event>{Event::PortVanished, Event::PortAppeared}));
  EXPECT_EQ(line.runUntil(line.t + 5, kOurs), Action::Update);
  EXPECT_EQ(line.opens, 2);
}

// A line that hangs up: the port table says whether the port went with it. A device that was
// waited for to go away has gone when its port has; when the port is still there, it may still
// be connected and is waited for again.
TEST(WatchPort, ALineThatHangsUpIsLetGoAndThePortLookedAt) {
  struct Case {
    const char* name;
    bool afterVerdict;
    PortPresence then;
    std::vector<Event> events;
    WatchPort::Phase phase;
  };
  const Case cases[] = {
      {"waiting, port gone",
       false,
       PortPresence::Absent,
       {Event::PortVanished},
       WatchPort::Phase::WaitingForPort},
      {"waiting, port still there",
       false,
       PortPresence::Free,
       {},
       WatchPort::Phase::WaitingForDevice},
      {"after a verdict, port gone",
       true,
       PortPresence::Absent,
       {Event::Verdict, Event::DeviceGone, Event::PortVanished},
       WatchPort::Phase::WaitingForPort},
      {"after a verdict, port still there",
       true,
       PortPresence::Free,
       {Event::Verdict},
       WatchPort::Phase::WaitingForDeparture},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Line line;
    if (c.afterVerdict) {
      line.connect();
      line.watch.updateEnded(kUpdated, line.t);
    } else {
      ASSERT_EQ(line.nextAction(), Action::LookAtPort);
      line.watch.looked(PortPresence::Free, line.t);
    }
    ASSERT_EQ(line.runUntil(line.t + 2, c.afterVerdict ? kOurs : kNothing), Action::None);
    const int closes = line.closes;
    line.watch.lineGone(line.t);
    ASSERT_EQ(line.nextAction(), Action::LookAtPort);
    EXPECT_EQ(line.closes, closes + 1);
    EXPECT_FALSE(line.watch.lineOpen());
    line.watch.looked(c.then, line.t);
    EXPECT_EQ(line.events, c.events);
    EXPECT_EQ(line.watch.phase(), c.phase);
  }
}

// A port that vanishes under the transfer: the verdict stands (line gone), the device went with
// the port, and the port is watched again.
TEST(WatchPort, APortThatVanishesMidTransferIsWatchedAgain) {
  Line line;
  line.connect();
  line.t += 10;
  Outcome gone = outcome(Outcome::Kind::LineGone, 200);
  gone.reason = Outcome::Reason::LineGone;
  line.watch.updateEnded(gone, line.t);
  ASSERT_EQ(line.nextAction(), Action::LookAtPort);
  line.watch.looked(PortPresence::Absent, line.t);
  EXPECT_EQ(line.events,
            (std::vector<Event>{Event::Verdict, Event::DeviceGone, Event::PortVanished}));
  ASSERT_EQ(line.nextAction(), Action::LookAtPort);
  line.watch.looked(PortPresence::Free, line.t);
  EXPECT_EQ(line.runUntil(line.t + 5, kOurs), Action::Update);
  // The line went away only for a moment and the port is still there: the same device may
  // still be on it, so it has to go before the next one counts.
  Line blip;
  blip.connect();
  blip.watch.updateEnded(gone, blip.t);
  ASSERT_EQ(blip.nextAction(), Action::LookAtPort);
  blip.watch.looked(PortPresence::Free, blip.t);
  EXPECT_EQ(blip.runUntil(blip.t + 5, kOurs), Action::None);
  EXPECT_EQ(blip.watch.phase(), WatchPort::Phase::WaitingForDeparture);
  // A line gone before any device named itself is no verdict.
  Line early;
  early.connect();
  early.watch.updateEnded(outcome(Outcome::Kind::LineGone, -1), early.t);
  EXPECT_EQ(early.events, std::vector<Event>{});
  // Nor is an update whose device did not answer its own "VERS": asked again at the pace.
  Line silent;
  silent.connect();
  const double updateAt = silent.t;
  silent.watch.updateEnded(kSilent, silent.t + 0.5);
  EXPECT_EQ(silent.events, std::vector<Event>{});
  EXPECT_EQ(silent.runUntil(silent.t + 5, kOurs), Action::Update);
  EXPECT_NEAR(silent.askTimes.back() - updateAt, 0.75, 0.06);
}

// Where the system keeps listing a port whose device has gone (a built-in port, Wine's ports),
// the port cannot be opened but looks free: that counts as no answer, at the asking pace.
TEST(WatchPort, AListedPortThatCannotBeOpenedIsTriedAtThePaceAndItsDeviceSeenGone) {
  for (const bool updated : {true, false}) {
    SCOPED_TRACE(updated ? "after an update" : "while waiting for a device");
    Line line;
    line.connect();
    if (updated) line.watch.updateEnded(kUpdated, line.t);
    if (!updated) line.watch.updateEnded(kSilent, line.t);
    std::vector<double> tries;
    for (int round = 0; round < 12; ++round) {
      Action a = Action::None;
      for (; line.t < 1000; line.t += 0.05) {
        if ((a = line.watch.next(line.t)) != Action::None) break;
      }
      ASSERT_EQ(a, Action::OpenLine);
      tries.push_back(line.t);
      line.watch.lineNotOpened(line.t);
      ASSERT_EQ(line.nextAction(), Action::LookAtPort);
      line.watch.looked(PortPresence::Free, line.t);
    }
    for (std::size_t i = 1; i < tries.size(); ++i) EXPECT_GE(tries[i] - tries[i - 1], 0.7);
    const std::vector<Event> expected =
        updated ? std::vector<Event>{Event::Verdict, Event::DeviceGone} : std::vector<Event>{};
    EXPECT_EQ(line.events, expected);
  }
}

TEST(RunRecord, OnlyRunsThatMetADeviceAreRecorded) {
  Outcome interruptedWhileAsking = outcome(Outcome::Kind::Interrupted);
  interruptedWhileAsking.device.clear();
  interruptedWhileAsking.version.clear();
  const std::pair<Outcome, bool> cases[] = {
      {kUpdated, true},
      {outcome(Outcome::Kind::TransferFailed, 3), true},
      {outcome(Outcome::Kind::LineGone, 3), true},
      {outcome(Outcome::Kind::LineGone, -1), false},
      {outcome(Outcome::Kind::Interrupted), true},
      {interruptedWhileAsking, false},
      {outcome(Outcome::Kind::NotIdentified, 0, "OTHER"), true},
      {kSilent, false},
      {outcome(Outcome::Kind::NotOpened), false},
  };
  for (const auto& [o, recorded] : cases) {
    EXPECT_EQ(cli::metDevice(o), recorded) << cli::kindName(o.kind) << " " << o.block;
  }
}

TEST(CliOptions, WatchAndLog) {
  auto any = cli::parseOptions({"--watch", "--log", "/tmp/x.log"});
  ASSERT_TRUE(any.options) << any.error;
  EXPECT_TRUE(any.options->watch);
  EXPECT_TRUE(any.options->ports.empty());
  EXPECT_EQ(any.options->logPath, "/tmp/x.log");
  auto named = cli::parseOptions({"--port", "COM7", "--log=a.log", "--watch", "--port", "COM8"});
  ASSERT_TRUE(named.options) << named.error;
  EXPECT_EQ(named.options->ports.size(), 2u);
  EXPECT_EQ(named.options->logPath, "a.log");
  for (const auto& bad : std::vector<std::vector<std::string>>{{"--watch", "--identify"},
                                                               {"--watch", "--list"},
                                                               {"--list", "--log", "x"},
                                                               {"--port", "COM7", "--log"},
                                                               {"--port", "COM7", "--log="}}) {
    EXPECT_FALSE(cli::parseOptions(bad).options) << bad[0] << " " << bad[1];
  }
}

}  // namespace
