// The production line's machine per port, on a fake clock, against a scripted far end: the
// adapter stays plugged (or blinks, or vanishes) while devices change behind it. Each case says
// how many times a device was written, what was recorded and how often the port was opened.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "line/boot_confirmation.h"
#include "line/port_machine.h"

namespace {

using line::PortMachine;
using run::Outcome;
using Action = PortMachine::Action;
using Event = PortMachine::Event;
using Boot = Outcome::Boot;

constexpr double kStep = 0.05;

// Held by a program the system names, as the port table's classifier finds it.
serial::PortRefusal heldBy(const std::string& command, long pid) {
  serial::PortRefusal r;
  r.cause = serial::PortRefusal::Cause::HeldBy;
  r.node = "/dev/ttyUSB0";
  r.holders = {{pid, command}};
  return r;
}

// An open that Windows refused at `step` with `code`: a port that is listed but only opening
// tells why it cannot be had.
serial::PortRefusal windowsRefused(serial::PortRefusal::Cause cause, const char* step, long code) {
  serial::PortRefusal r;
  r.cause = cause;
  r.node = "\\\\.\\COM7";
  r.step = step;
  r.code = code;
  return r;
}

// What is at the far end of the port at a moment.
struct FarEnd {
  bool portThere = true;
  // The port is there but held by another program.
  std::optional<serial::PortRefusal> holder;
  // The port looks free, but the claim refuses it for this reason.
  std::optional<serial::PortRefusal> refusal;
  // The reply to a "VERS" asked now, and how long it takes; nullopt: silence.
  std::optional<std::string> answer;
  double answerAfter = 0.02;
  bool cut = false;     // the answer never went quiet: the link cut it
  std::string unasked;  // bytes that come now without being asked for
};

// The bench: plays the shell for the machine (looks, opens, asks, updates) against a scripted
// far end, and notes everything a line engineer would count.
struct Bench {
  using Script = std::function<FarEnd(double t, const Bench& b)>;

  explicit Bench(Script s, PortMachine::Timing timing = {})
      : machine("COM7", "8.5", timing), script(std::move(s)) {
    machine.onEvent = [this](Event e) {
      events.push_back(e);
      if (e == Event::Verdict) verdicts.push_back(*machine.lastVerdict());
    };
  }

  PortMachine machine;
  Script script;
  // What an update does to the device it writes, and how long it takes.
  std::function<Outcome::Kind(const std::string& id)> updateResult = [](const std::string&) {
    return Outcome::Kind::Updated;
  };
  double updateTakes = 1.0;

  double t = 0;
  int opens = 0;
  int openTries = 0;
  int asks = 0;
  std::vector<std::string> updated;  // the identification each update started from
  std::vector<double> updatedAt;
  std::vector<Outcome> verdicts;
  std::vector<Event> events;
  bool lineOpen = false;
  struct Reply {
    double at;
    std::string bytes;
    bool cut;
  };
  std::vector<Reply> replies;
  bool askedSinceReply = false;
  std::optional<double> updateEndsAt;
  std::string updateFrom;

  void run(double until) {
    for (; t < until; t += kStep) {
      const FarEnd far = script(t, *this);
      if (lineOpen && !far.portThere) {
        lineOpen = false;
        replies.clear();
        if (updateEndsAt) {
          updateEndsAt.reset();
          Outcome o = outcome(Outcome::Kind::LineGone, updateFrom);
          machine.updateEnded(o, t);
        } else {
          machine.lineGone(t);
        }
      }
      if (updateEndsAt && t >= *updateEndsAt) {
        updateEndsAt.reset();
        machine.updateEnded(outcome(updateResult(updateFrom), updateFrom), t);
      }
      if (lineOpen && !updateEndsAt) {
        if (!far.unasked.empty()) replies.insert(replies.begin(), {t, far.unasked, false});
        for (auto it = replies.begin(); it != replies.end();) {
          if (it->at > t) {
            ++it;
            continue;
          }
          machine.heard(it->bytes, it->cut, std::exchange(askedSinceReply, false), t);
          it = replies.erase(it);
        }
      }
      for (Action a; (a = machine.next(t)) != Action::None;) act(a, far);
    }
  }

  void act(Action a, const FarEnd& far) {
    switch (a) {
      case Action::LookAtPort:
        machine.looked(!far.portThere ? PortMachine::Presence::Absent
                       : far.holder   ? PortMachine::Presence::Unusable
                                      : PortMachine::Presence::Free,
                       far.holder.value_or(serial::PortRefusal{}), t);
        break;
      case Action::OpenLine:
        ++openTries;
        if (!far.portThere || far.holder || far.refusal) {
          machine.lineNotOpened(far.holder ? far.holder : far.refusal, t);
          break;
        }
        ++opens;
        lineOpen = true;
        machine.lineOpened("/dev/ttyUSB0", t);
        break;
      case Action::Ask:
        EXPECT_TRUE(lineOpen) << "asked on a line that is not open, at " << t;
        ++asks;
        askedSinceReply = true;
        if (far.answer) replies.push_back({t + far.answerAfter, *far.answer, far.cut});
        break;
      case Action::CloseLine:
        lineOpen = false;
        break;
      case Action::Update:
        EXPECT_TRUE(lineOpen) << "an update without the held line, at " << t;
        updateFrom = machine.updateFrom();
        updated.push_back(updateFrom);
        updatedAt.push_back(t);
        updateEndsAt = t + updateTakes;
        replies.clear();
        break;
      case Action::None:
        break;
    }
  }

  static Outcome outcome(Outcome::Kind kind, const std::string& from) {
    Outcome o;
    o.port = "COM7";
    o.kind = kind;
    o.device = from;
    if (kind == Outcome::Kind::TransferFailed) o.reason = Outcome::Reason::WrongReply;
    if (kind == Outcome::Kind::LineGone) o.reason = Outcome::Reason::LineGone;
    return o;
  }

  double lastUpdateAt() const { return updatedAt.empty() ? -1 : updatedAt.back(); }
  std::vector<Outcome::Kind> kinds() const {
    std::vector<Outcome::Kind> k;
    for (const Outcome& o : verdicts) k.push_back(o.kind);
    return k;
  }
};

const std::string kOld = "QUORVANDELL A1 8.4";
const std::string kNew = "QUORVANDELL A1 8.5";
const std::string kOlder = "QUORVANDELL A1 8.3";
const std::string kForeign = "OTHERDEVICE B2 1.0";

FarEnd answering(const std::string& reply, double after = 0.02) {
  FarEnd f;
  f.answer = reply;
  f.answerAfter = after;
  return f;
}
FarEnd silent() {
  return FarEnd{};
}
FarEnd noPort() {
  FarEnd f;
  f.portThere = false;
  return f;
}

// A device of ours behind the port: the old firmware until it is updated, then (after its
// restart) what `after` says.
struct Device {
  std::string before = kOld;
  std::function<FarEnd(double sincePusk)> after = [](double) { return answering(kNew); };
  FarEnd at(double t, const Bench& b, std::size_t index) const {
    if (b.updated.size() <= index) return answering(before);
    if (b.updatedAt[index] + b.updateTakes > t) return silent();
    return after(t - b.updatedAt[index] - b.updateTakes);
  }
};

struct Case {
  const char* name;
  Bench::Script script;
  double runFor;
  int updates;
  std::vector<Outcome::Kind> verdicts;
  std::vector<Boot> boots;  // of the updated verdicts, in order
  int maxOpens;
  std::function<Outcome::Kind(const std::string&)> result = nullptr;
};

std::vector<Case> cases() {
  using K = Outcome::Kind;
  std::vector<Case> c;
  c.push_back({"one device, confirmed",
               [](double t, const Bench& b) { return Device{}.at(t, b, 0); },
               20,
               1,
               {K::Updated},
               {Boot::Confirmed},
               1});
  c.push_back({"A updated, then B (older) behind the same open port 1 s later",
               [](double t, const Bench& b) {
                 const double swapAt = b.updated.empty() ? 1e9 : b.updatedAt[0] + 4;
                 if (t < swapAt) return Device{}.at(t, b, 0);
                 if (t < swapAt + 1) return silent();
                 return Device{kOlder}.at(t, b, 1);
               },
               30,
               2,
               {K::Updated, K::Updated},
               {Boot::Confirmed, Boot::Confirmed},
               1});
  c.push_back({"the new firmware first answers 6 s after PUSK",
               [](double t, const Bench& b) {
                 Device d;
                 d.after = [](double since) { return since < 6 ? silent() : answering(kNew); };
                 return d.at(t, b, 0);
               },
               30,
               1,
               {K::Updated},
               {Boot::Confirmed},
               1});
  c.push_back({"the port vanishes 0.3 s after PUSK and returns 2 s later",
               [](double t, const Bench& b) {
                 Device d;
                 d.after = [](double since) {
                   return since >= 0.3 && since < 2.3 ? noPort() : answering(kNew);
                 };
                 return d.at(t, b, 0);
               },
               30,
               1,
               {K::Updated},
               {Boot::Confirmed},
               2});
  c.push_back({"another board behind the port when it comes back during the restart",
               [](double t, const Bench& b) {
                 if (b.updated.empty()) return answering(kOld);
                 const double since = t - b.updatedAt[0] - b.updateTakes;
                 if (since < 0) return silent();
                 if (since >= 0.3 && since < 2.3) return noPort();
                 Device other{"QUORVANDELL A2 8.3"};
                 other.after = [](double) { return answering("QUORVANDELL A2 8.5"); };
                 return other.at(t, b, 1);
               },
               30,
               2,
               {K::Updated, K::Updated},
               {Boot::Unconfirmed, Boot::Confirmed},
               2});
  c.push_back({"the new firmware names the old version",
               [](double t, const Bench& b) {
                 Device d;
                 d.after = [](double) { return answering(kOld); };
                 return d.at(t, b, 0);
               },
               40,
               3,
               {K::Updated, K::Updated, K::Updated},
               {Boot::Unconfirmed, Boot::Unconfirmed, Boot::Unconfirmed},
               1});
  c.push_back({"the new firmware never answers; a new older device 12 s after PUSK",
               [](double t, const Bench& b) {
                 Device d;
                 d.after = [](double) { return silent(); };
                 if (b.updated.empty() || t < b.updatedAt[0] + b.updateTakes + 12) {
                   return d.at(t, b, 0);
                 }
                 return Device{kOlder}.at(t, b, 1);
               },
               50,
               2,
               {K::Updated, K::Updated},
               {Boot::Silent, Boot::Confirmed},
               1});
  c.push_back({"wrong CRC at block 5, the device stays 15 s, then a new device",
               [](double t, const Bench& b) {
                 if (b.updated.empty()) return answering(kOld);
                 const double failedAt = b.updatedAt[0] + b.updateTakes;
                 // The failed bootloader takes "VERS" as image data and, once a block's worth
                 // has come, answers with a CRC.
                 if (t < failedAt + 15) return b.asks > 40 ? answering("\x12\x34") : silent();
                 return Device{kOld}.at(t, b, 1);
               },
               60,
               2,
               {K::TransferFailed, K::Updated},
               {Boot::Confirmed},
               1,
               [](const std::string&) {
                 static int n = 0;
                 return n++ % 2 == 0 ? K::TransferFailed : K::Updated;
               }});
  c.push_back({"a NUL on connect, then a proper answer",
               [](double t, const Bench& b) {
                 FarEnd f = Device{}.at(t, b, 0);
                 if (t >= 1 && t < 1 + kStep / 2) f.unasked = std::string(1, '\0');
                 return f;
               },
               20,
               1,
               {K::Updated},
               {Boot::Confirmed},
               1});
  c.push_back({"a 200-byte banner in place of the first answer",
               [](double t, const Bench& b) {
                 if (b.asks == 0) return answering(std::string(200, 'b'));
                 return Device{}.at(t, b, 0);
               },
               20,
               1,
               {K::Updated},
               {Boot::Confirmed},
               1});
  c.push_back({"answers VERS after 600 ms",
               [](double t, const Bench& b) {
                 FarEnd f = Device{}.at(t, b, 0);
                 f.answerAfter = 0.6;
                 return f;
               },
               20,
               1,
               {K::Updated},
               {Boot::Confirmed},
               1});
  c.push_back({"a foreign device for 30 s",
               [](double, const Bench&) { return answering(kForeign); },
               30,
               0,
               {K::NotIdentified},
               {},
               1});
  c.push_back({"port held by another program, then freed",
               [](double t, const Bench& b) {
                 FarEnd f = Device{}.at(t, b, 0);
                 if (t < 5) f.holder = heldBy("picocom", 7);
                 return f;
               },
               25,
               1,
               {K::Updated},
               {Boot::Confirmed},
               1});
  c.push_back({"a single run updates the device while the watch waits for the port",
               [](double t, const Bench&) {
                 FarEnd f = answering(t < 5 ? kOld : kNew);
                 if (t < 5) f.holder = heldBy("updater-guard-cli --port COM7", 9);
                 return f;
               },
               20,
               0,
               {},
               {},
               1});
  c.push_back({"another program held the port; the old device behind it is updated",
               [](double t, const Bench& b) {
                 FarEnd f = Device{}.at(t, b, 0);
                 if (t < 5) f.holder = heldBy("picocom", 9);
                 return f;
               },
               20,
               1,
               {K::Updated},
               {Boot::Confirmed},
               1});
  c.push_back(
      {"a listed port whose open fails while no device is behind it, then a device "
       "already at the edition's version",
       [](double t, const Bench&) {
         FarEnd f = t < 5 ? silent() : answering(kNew);
         if (t < 5) {
           f.refusal = windowsRefused(serial::PortRefusal::Cause::SystemCall, "GetCommState", 1);
         }
         return f;
       },
       20,
       0,
       {},
       {},
       1});
  // Windows names no holder and lists the port all along: only the open, refused with "access
  // denied", tells that another program (a single run) has it until it is done.
  c.push_back({"a port Windows would not open while another program updated its device",
               [](double t, const Bench&) {
                 FarEnd f = answering(t < 5 ? kOld : kNew);
                 if (t < 5) {
                   f.refusal =
                       windowsRefused(serial::PortRefusal::Cause::InUseUnnamed, "CreateFile", 5);
                 }
                 return f;
               },
               20,
               0,
               {},
               {},
               1});
  c.push_back({"the line hangs up after an update; another device answers on the returned port",
               [](double t, const Bench& b) {
                 if (b.updated.empty()) return answering(kOld);
                 const double done = b.updatedAt[0] + b.updateTakes;
                 if (t < done + 3) return answering(kNew);
                 if (t < done + 3.5) return noPort();
                 return Device{kNew}.at(t, b, 1);  // the same firmware as the one before
               },
               40,
               1,
               {K::Updated},
               {Boot::Confirmed},
               2});
  c.push_back({"after an update the port vanishes 0.6 s of every second",
               [](double t, const Bench& b) {
                 FarEnd f = Device{}.at(t, b, 0);
                 if (!b.updated.empty() && t > b.updatedAt[0] + 3 && std::fmod(t, 1.0) < 0.6) {
                   return noPort();
                 }
                 return f;
               },
               40,
               1,
               {K::Updated},
               {Boot::Confirmed},
               40});
  c.push_back({"a stream that never goes quiet, beginning with the identification word",
               [](double, const Bench&) {
                 FarEnd f = answering(kOld + " " + std::string(100, 'x'), 1.0);
                 f.cut = true;
                 return f;
               },
               20,
               0,
               {},
               {},
               1});
  return c;
}

TEST(PortMachine, DecidesWhoIsOnThePortFromWhatItSays) {
  for (Case& c : cases()) {
    SCOPED_TRACE(c.name);
    Bench b(c.script);
    if (c.result) b.updateResult = c.result;
    b.run(c.runFor);
    EXPECT_EQ(static_cast<int>(b.updated.size()), c.updates);
    EXPECT_EQ(b.kinds(), c.verdicts);
    std::vector<Boot> boots;
    for (const Outcome& o : b.verdicts) {
      if (o.kind == Outcome::Kind::Updated) boots.push_back(o.boot);
    }
    EXPECT_EQ(boots, c.boots);
    EXPECT_LE(b.opens, c.maxOpens);
  }
}

// A reply of ours cut by the link (the device did not go quiet) is never whole: nothing is
// written on it, and a strict bootloader would take a further question as image data, so the
// port asks nothing more and says why. A cut reply naming no device of ours is only odd.
TEST(PortMachine, ACutReplyOfOursHaltsThePortAndAForeignOneIsOdd) {
  Bench b([](double, const Bench&) { return silent(); });
  b.run(1);
  ASSERT_EQ(b.asks, 1);
  b.machine.heard(kOld, true, true, b.t);  // cut
  const int asks = b.asks;
  b.run(b.t + 20);
  EXPECT_TRUE(b.updated.empty());
  EXPECT_TRUE(b.verdicts.empty());
  EXPECT_EQ(b.asks, asks);
  EXPECT_EQ(b.machine.halt(), PortMachine::Halt::AnswerNotWhole);

  Bench f([](double, const Bench&) { return silent(); });
  f.run(1);
  f.machine.heard("OTHERDEVICE B2 1.0", true, true, f.t);
  f.run(f.t + 0.1);
  f.machine.heard("OTHERDEVICE B2 1.0", true, true, f.t);
  EXPECT_EQ(f.kinds(), std::vector<Outcome::Kind>{Outcome::Kind::NotIdentified});
  EXPECT_TRUE(f.verdicts[0].replyNeverQuiet);
}

// Bytes nobody asked for are dropped and counted. An old version of ours among them may be a
// slow bootloader answering a question given up on, now waiting for its image: the port sends
// nothing more until the operator has seen to it.
TEST(PortMachine, UnaskedBytesAreCountedAndAnUnaskedOldVersionHaltsThePort) {
  const struct {
    std::string bytes;
    PortMachine::Stage stage;
  } cases[] = {
      {std::string(200, 'b'), PortMachine::Stage::WaitingForDevice},
      {kNew, PortMachine::Stage::WaitingForDevice},
      {kOld, PortMachine::Stage::Halted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    Bench b([](double, const Bench&) { return silent(); });
    b.run(0.5);
    b.machine.heard(c.bytes, false, false, b.t);
    b.run(b.t + 0.1);
    EXPECT_TRUE(b.updated.empty());
    EXPECT_TRUE(b.verdicts.empty());
    EXPECT_EQ(b.machine.unaskedBytes(), c.bytes.size());
    EXPECT_EQ(b.machine.stage(), c.stage);
    const int asks = b.asks;
    b.run(b.t + 20);
    if (c.stage == PortMachine::Stage::Halted) {
      EXPECT_EQ(b.asks, asks);
    }
  }
}

// A device that fails, restarts into its bootloader and names itself again is written again,
// as the next board of its batch would be, but not for ever: the port stops and says so, and
// goes on when the operator has seen to it.
TEST(PortMachine, ADeviceThatKeepsFailingIsWrittenABoundedNumberOfTimes) {
  Bench b([](double, const Bench&) { return answering(kOld); });
  b.updateResult = [](const std::string&) { return Outcome::Kind::TransferFailed; };
  b.run(120);
  const auto bound = static_cast<std::size_t>(PortMachine::kMaxWritesInARow);
  EXPECT_EQ(b.updated.size(), bound);
  EXPECT_EQ(b.kinds(), std::vector<Outcome::Kind>(bound, Outcome::Kind::TransferFailed));
  EXPECT_EQ(b.machine.stage(), PortMachine::Stage::Halted);
  EXPECT_EQ(b.machine.halt(), PortMachine::Halt::WrittenOverAndOver);
  const int asks = b.asks;
  b.run(150);
  EXPECT_EQ(b.asks, asks) << "a halted port sends nothing";
  b.machine.goOn(b.t);
  b.run(160);
  EXPECT_GT(b.updated.size(), bound);
}

// A failed bootloader is asked seldom: every "VERS" is image data to it.
TEST(PortMachine, AFailedDeviceIsAskedAtTheSlowPace) {
  Bench b([](double t, const Bench& bench) {
    return bench.updated.empty() && t < 1 ? answering(kOld) : silent();
  });
  b.updateResult = [](const std::string&) { return Outcome::Kind::TransferFailed; };
  b.run(2.5);
  const int asksAtFailure = b.asks;
  b.run(32.5);
  EXPECT_LE(b.asks - asksAtFailure, 8);  // one every 4 s
  EXPECT_EQ(b.kinds(), std::vector<Outcome::Kind>{Outcome::Kind::TransferFailed});
}

// What the operator reads: why a port cannot be used, once per reason, and "appeared" only the
// first time.
TEST(PortMachine, ReasonsAndPortEventsAreToldOnce) {
  Bench b([](double t, const Bench&) {
    if (t < 2) return noPort();
    FarEnd f = silent();
    if (t < 4) f.holder = heldBy("picocom", 7);
    if (t >= 6 && t < 7) f.portThere = false;
    return f;
  });
  b.run(3);
  EXPECT_EQ(b.machine.stage(), PortMachine::Stage::PortUnusable);
  EXPECT_EQ(b.machine.reason(), heldBy("picocom", 7));
  b.run(10);
  const std::vector<Event> expected = {Event::PortUnusable, Event::PortBack, Event::PortVanished,
                                       Event::PortBack};
  EXPECT_EQ(b.events, expected);
}

// Ctrl+C while the device restarts: the update is recorded, its restart not awaited.
TEST(PortMachine, AnInterruptedBootWaitStillRecordsTheUpdate) {
  Bench b([](double t, const Bench& bench) {
    return bench.updated.empty() && t < 5 ? answering(kOld) : silent();
  });
  b.run(3);
  ASSERT_EQ(b.machine.stage(), PortMachine::Stage::AwaitingBoot);
  b.machine.interrupt(b.t);
  ASSERT_EQ(b.verdicts.size(), 1u);
  EXPECT_EQ(b.verdicts[0].boot, Boot::NotAwaited);
}

}  // namespace

namespace {

// A single run's wait for the restart: one question at a time, a lost one given up after a
// second, the first identification judged, noise and cut replies ignored.
TEST(BootConfirmation, JudgesTheFirstIdentificationWithinTheWait) {
  struct BootCase {
    const char* name;
    double answersFrom;  // the device answers questions asked from then on
    std::string answer;
    bool cut;
    std::optional<Boot> boot;  // at the end of the wait
    int maxAsks;
  };
  const BootCase cases[] = {
      {"answers at once", 0, kNew, false, Boot::Confirmed, 1},
      {"boots in 4 s", 4, kNew, false, Boot::Confirmed, 6},
      {"names the old version", 0, kOld, false, Boot::OtherVersion, 1},
      {"never answers", 1e9, kNew, false, Boot::Silent, 10},
      {"only noise", 0, "\x01\x02", false, Boot::Silent, 14},
      {"a stream that begins like ours", 0, kNew + " xxxx", true, Boot::Silent, 14},
  };
  for (const BootCase& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome updated;
    updated.kind = Outcome::Kind::Updated;
    line::BootConfirmation boot(updated, "8.5", 0, 10);
    int asks = 0;
    std::optional<std::pair<double, bool>> reply;  // due, cut
    double t = 0;
    for (; t < 11 && !boot.verdict(t); t += kStep) {
      if (reply && t >= reply->first) {
        boot.heard(c.answer, reply->second, true, t);
        reply.reset();
      }
      if (boot.askNow(t)) {
        ++asks;
        if (t >= c.answersFrom) reply = std::make_pair(t + 0.02, c.cut);
      }
    }
    ASSERT_TRUE(boot.verdict(t));
    EXPECT_EQ(boot.verdict(t)->boot, *c.boot);
    EXPECT_LE(asks, c.maxAsks);
  }
}

}  // namespace

namespace {

// The line goes between the device's answer and its first block: nothing was written, so
// nothing is recorded, and the device is asked afresh once the port is back.
TEST(PortMachine, ALineLostBeforeTheFirstBlockIsNoVerdict) {
  // Nothing was written: the device still names the old version until its real update.
  Bench b([](double t, const Bench& bench) {
    return bench.updated.size() < 2 ? answering(kOld) : Device{}.at(t, bench, 1);
  });
  b.run(0.3);
  ASSERT_EQ(b.updated.size(), 1u);
  b.machine.updateEnded(Bench::outcome(Outcome::Kind::NotOpened, b.updateFrom), b.t);
  b.updateEndsAt.reset();
  b.lineOpen = false;
  b.run(10);
  EXPECT_EQ(b.updated.size(), 2u);
  EXPECT_EQ(b.kinds(), std::vector<Outcome::Kind>{Outcome::Kind::Updated});
}

}  // namespace

namespace {

// A port that looks free but that the claim refuses (where only opening tells, or a mark a
// killed program left): its reason is told once, it is tried again once a second at most, and
// used as soon as the claim takes it.
TEST(PortMachine, APortTheClaimRefusesIsToldOnceAndTriedAtAPace) {
  Bench b([](double t, const Bench& bench) {
    FarEnd f = Device{}.at(t, bench, 0);
    if (t < 10) {
      f.refusal = serial::PortRefusal{};
      f.refusal->cause = serial::PortRefusal::Cause::StaleExclusiveMark;
    }
    return f;
  });
  b.run(9.9);
  EXPECT_EQ(b.machine.stage(), PortMachine::Stage::PortUnusable);
  EXPECT_LE(b.openTries, 11);
  b.run(20);
  EXPECT_EQ(b.events[0], Event::PortAppeared);
  EXPECT_EQ(std::count(b.events.begin(), b.events.end(), Event::PortUnusable), 1);
  EXPECT_EQ(std::count(b.events.begin(), b.events.end(), Event::PortBack), 1);
  EXPECT_EQ(b.kinds(), std::vector<Outcome::Kind>{Outcome::Kind::Updated});
}

}  // namespace

namespace {

// The device names an old version and the line goes in the same breath, before the update was
// handed out: nothing was written, the port does not stay "updating", and the device is asked
// afresh once the port is back.
TEST(PortMachine, AnUpdateAskedForAsTheLineGoesIsNotLeftHanging) {
  PortMachine m("COM7", "8.5");
  double t = 0;
  ASSERT_EQ(m.next(t), Action::LookAtPort);
  m.looked(PortMachine::Presence::Free, {}, t);
  ASSERT_EQ(m.next(t), Action::OpenLine);
  m.lineOpened("/dev/ttyUSB0", t);
  ASSERT_EQ(m.next(t), Action::Ask);
  t += 0.05;
  m.heard(kOld, false, true, t);
  m.lineGone(t);
  EXPECT_NE(m.stage(), PortMachine::Stage::Updating);
  EXPECT_EQ(m.next(t), Action::CloseLine);
  EXPECT_EQ(m.next(t), Action::LookAtPort);
  m.looked(PortMachine::Presence::Free, {}, t);
  EXPECT_EQ(m.next(t), Action::OpenLine);
  m.lineOpened("/dev/ttyUSB0", t);
  EXPECT_EQ(m.next(t), Action::Ask);
  m.heard(kOld, false, true, t + 0.05);
  EXPECT_EQ(m.next(t + 0.05), Action::Update);
}

}  // namespace
