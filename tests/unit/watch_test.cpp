// The watch's machine per port, on a fake clock: what it asks the shell to do, and which
// events it tells, for the connections and disconnections of a production line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cli/cli_options.h"
#include "app/cli/run_record.h"
#include "app/cli/sha256.h"
#include "app/cli/watch_port.h"

namespace {

using cli::Outcome;
using cli::PortPresence;
using cli::WatchPort;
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
const Outcome kNamed = outcome(Outcome::Kind::Identified);
const Outcome kUpdated = outcome(Outcome::Kind::Updated);

// A port and the events it told, with the time in the test's hand.
struct Line {
  WatchPort watch{"COM7"};
  std::vector<Event> events;
  double t = 0;
  Line() {
    watch.onEvent = [this](Event e) { events.push_back(e); };
  }
  // Moves the clock in steps of 0.05 s until the machine asks for something, for at most 30 s.
  Action nextAction() { return nextActionBefore(t + 30); }
  Action nextActionBefore(double limit) {
    for (; t < limit; t += 0.05) {
      if (const Action a = watch.next(t); a != Action::None) return a;
    }
    return Action::None;
  }
  // The port is there and free, and the first "VERS" goes out as an update.
  void connect() {
    ASSERT_EQ(nextAction(), Action::LookAtPort);
    watch.looked(PortPresence::Free, t);
    ASSERT_EQ(nextAction(), Action::Update);
  }
  // Asks are answered with `o`, each after 0.1 s, until `until`; how many asks there were.
  int answerAsks(const Outcome& o, double until) {
    int asks = 0;
    while (t < until) {
      const Action a = nextActionBefore(until);
      if (a == Action::None) break;
      EXPECT_EQ(a, Action::Ask) << "at " << t;
      if (a != Action::Ask) break;
      ++asks;
      t += 0.1;
      watch.askEnded(o, t);
    }
    return asks;
  }
};

TEST(WatchPort, UpdatesOncePerConnectionEvenWhileTheNewFirmwareAnswers) {
  Line line;
  line.connect();
  line.t += 34;
  line.watch.updateEnded(kUpdated, line.t);
  EXPECT_EQ(line.events, std::vector<Event>{Event::Verdict});
  ASSERT_TRUE(line.watch.lastVerdict());
  EXPECT_EQ(line.watch.lastVerdict()->kind, Outcome::Kind::Updated);

  // A minute of a device that keeps answering: asked at the pace, never updated again.
  const double start = line.t;
  const int asks = line.answerAsks(kNamed, start + 60);
  EXPECT_GE(asks, 60);
  EXPECT_LE(asks, 120);
  EXPECT_EQ(line.events.size(), 1u);
  EXPECT_EQ(line.watch.phase(), WatchPort::Phase::WaitingForDeparture);

  // Taken away: gone only after some seconds without any byte in answer.
  const double silentFrom = line.t;
  while (line.events.size() == 1 && line.t < silentFrom + 30)
    line.answerAsks(kSilent, line.t + 0.8);
  EXPECT_EQ(line.events.back(), Event::DeviceGone);
  EXPECT_GE(line.t - silentFrom, 3.0);
  EXPECT_LE(line.t - silentFrom, 5.0);
  // The next device on the port is new.
  EXPECT_EQ(line.nextAction(), Action::Update);
}

// Whatever answers keeps the device counted as connected: a reply that names nothing of ours,
// or a failed device that still talks, is not met anew until it has been taken away.
TEST(WatchPort, AnyAnswerHoldsTheDeviceAndAFailedOneIsNotRetried) {
  struct Case {
    const char* name;
    Outcome verdict;
    Outcome answer;
  };
  Outcome failed = outcome(Outcome::Kind::TransferFailed, 100);
  failed.reason = Outcome::Reason::WrongReply;
  const Case cases[] = {
      {"failed, then still names itself", failed, kNamed},
      {"failed, then answers garbage", failed, outcome(Outcome::Kind::NotIdentified, 0, "\x01")},
      {"answered without naming a device",
       outcome(Outcome::Kind::NotIdentified, 0, "OTHERDEVICE B2 1.0"),
       outcome(Outcome::Kind::NotIdentified, 0, "OTHERDEVICE B2 1.0")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Line line;
    line.connect();
    line.t += 1;
    line.watch.updateEnded(c.verdict, line.t);
    ASSERT_EQ(line.events, std::vector<Event>{Event::Verdict});
    // Silent now and then, but never for seconds in a row.
    for (int round = 0; round < 10; ++round) {
      line.answerAsks(kSilent, line.t + 2.0);
      line.answerAsks(c.answer, line.t + 1.0);
    }
    EXPECT_EQ(line.events.size(), 1u);
    EXPECT_EQ(line.watch.phase(), WatchPort::Phase::WaitingForDeparture);
  }
}

TEST(WatchPort, AsksAtAModestPaceAndLooksWithoutOpening) {
  Line line;
  line.connect();
  const double first = line.t;
  line.t += 0.5;  // the run's identification time-out
  line.watch.updateEnded(kSilent, line.t);
  EXPECT_EQ(line.events, std::vector<Event>{});
  EXPECT_EQ(line.nextAction(), Action::Update);
  EXPECT_NEAR(line.t - first, 0.75, 0.06) << "from the start of one VERS to the next";

  // The port goes away: it is only looked at, at the look's pace, and told about once.
  line.watch.updateEnded(outcome(Outcome::Kind::NotOpened), line.t);
  int looks = 0;
  const double goneAt = line.t;
  for (Action a; (a = line.nextActionBefore(goneAt + 10)) != Action::None;) {
    ASSERT_EQ(a, Action::LookAtPort);
    ++looks;
    line.watch.looked(PortPresence::Absent, line.t);
  }
  EXPECT_GE(looks, 10);
  EXPECT_LE(looks, 21);
  EXPECT_EQ(line.events, std::vector<Event>{Event::PortVanished});
  // Held by another program: looked at, never opened.
  ASSERT_EQ(line.nextAction(), Action::LookAtPort);
  line.watch.looked(PortPresence::Held, line.t);
  ASSERT_EQ(line.nextAction(), Action::LookAtPort);
  line.watch.looked(PortPresence::Free, line.t);
  EXPECT_EQ(line.events, (std::vector<Event>{Event::PortVanished, Event::PortAppeared}));
  EXPECT_EQ(line.nextAction(), Action::Update);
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
  EXPECT_EQ(line.nextAction(), Action::Update);
  // The line went away only for a moment and the port is still there: the same device may
  // still be on it, so it has to go before the next one counts.
  Line blip;
  blip.connect();
  blip.watch.updateEnded(gone, blip.t);
  ASSERT_EQ(blip.nextAction(), Action::LookAtPort);
  blip.watch.looked(PortPresence::Free, blip.t);
  EXPECT_EQ(blip.nextAction(), Action::Ask);
  // A line gone before any device named itself is no verdict.
  Line early;
  early.connect();
  early.watch.updateEnded(outcome(Outcome::Kind::LineGone, -1), early.t);
  EXPECT_EQ(early.events, std::vector<Event>{});
}

// Where the system keeps listing a port whose device has gone (a built-in port, Wine's ports),
// the port cannot be opened but looks free: that counts as no answer, at the asking pace.
TEST(WatchPort, AListedPortThatCannotBeOpenedIsAskedAtThePaceAndItsDeviceSeenGone) {
  for (const bool updated : {true, false}) {
    SCOPED_TRACE(updated ? "after an update" : "while waiting for a device");
    Line line;
    line.connect();
    if (updated) {
      line.watch.updateEnded(kUpdated, line.t);
      ASSERT_EQ(line.nextAction(), Action::Ask);
    }
    std::vector<double> asks;
    for (int round = 0; round < 12; ++round) {
      asks.push_back(line.t);
      const Outcome notOpened = outcome(Outcome::Kind::NotOpened);
      if (line.watch.phase() == WatchPort::Phase::WaitingForDeparture) {
        line.watch.askEnded(notOpened, line.t);
      } else {
        line.watch.updateEnded(notOpened, line.t);
      }
      ASSERT_EQ(line.nextAction(), Action::LookAtPort);
      line.watch.looked(PortPresence::Free, line.t);
      const Action a = line.nextAction();
      ASSERT_TRUE(a == Action::Ask || a == Action::Update);
    }
    for (std::size_t i = 1; i < asks.size(); ++i) EXPECT_GE(asks[i] - asks[i - 1], 0.7);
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

TEST(RunRecord, IsOneLineOfTheSourceThenTheVerdictAsJsonWordsIt) {
  using namespace std::chrono;
  const auto at =
      sys_days{year{2026} / 12 / 16} + hours{9} + minutes{5} + seconds{7} + milliseconds{42};
  EXPECT_EQ(cli::utcTimestamp(at), "2026-12-16T09:05:07.042Z");
  Outcome o = outcome(Outcome::Kind::TransferFailed, 12);
  o.reason = Outcome::Reason::WrongReply;
  o.expectedHex = "1234";
  o.receivedHex = "1235";
  o.device = "A\n1";
  const std::string line = cli::runRecord({"host\"1", "updater-guard-cli", "1.0.0", "Версия", "ab"},
                                          {"0403:6001", "FT1"}, o, at);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  const std::string json = cli::toJson(o);
  EXPECT_EQ(line,
            "{\"time\":\"2026-12-16T09:05:07.042Z\",\"host\":\"host\\\"1\",\"program\":"
            "\"updater-guard-cli\",\"program_version\":\"1.0.0\",\"edition_label\":\"Версия\","
            "\"image_sha256\":\"ab\",\"usb_id\":\"0403:6001\",\"usb_serial\":\"FT1\"," +
                json.substr(1));
  const std::string noUsb = cli::runRecord({}, {}, o, at);
  EXPECT_NE(noUsb.find("\"usb_id\":null,\"usb_serial\":null,"), std::string::npos);
}

TEST(Sha256, KnownDigests) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits the first tail block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
  };
  for (const auto& [text, digest] : cases) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    EXPECT_EQ(cli::sha256Hex({bytes, text.size()}), digest) << text.size() << " bytes";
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
