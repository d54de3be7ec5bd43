// The port machine's rules for answers as real lines bring them (in pieces, cut, late, with a
// question that waited before it left) and for the operator's commands in the middle of a
// board's story, driven step by step on a fake clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line/heard_answer.h"
#include "line/port_machine.h"

namespace {

using namespace std::string_literals;
using line::PortMachine;
using run::Outcome;
using Action = PortMachine::Action;
using Halt = PortMachine::Halt;

const std::string kOld = "QUORVANDELL A1 8.4";
const std::string kNew = "QUORVANDELL A1 8.5";

// A machine on a held line, and what it asked for.
struct Port {
  explicit Port(double patience = 4.0)
      : machine("COM7", "8.5", PortMachine::Timing::withPatience(patience)) {
    machine.onEvent = [this](PortMachine::Event e) {
      if (e == PortMachine::Event::Verdict) verdicts.push_back(*machine.lastVerdict());
    };
    EXPECT_EQ(machine.next(t), Action::LookAtPort);
    machine.looked(PortMachine::Presence::Free, {}, t);
    EXPECT_EQ(machine.next(t), Action::OpenLine);
    machine.lineOpened("/dev/ttyUSB0", t);
  }
  // Runs the machine to `until`; each "VERS" leaves at once and is counted.
  void run(double until) {
    for (; t < until; t += 0.05) {
      for (Action a; (a = machine.next(t)) != Action::None;) {
        if (a == Action::Ask) {
          ++asks;
          machine.askLeft(t);
        } else if (a == Action::Update) {
          ++updates;
          return;
        }
      }
    }
  }
  void ended(Outcome::Kind kind, Outcome::Reason reason = Outcome::Reason::None, int k = 0) {
    Outcome o;
    o.kind = kind;
    o.reason = reason;
    o.questionsAsImage = k;
    machine.updateEnded(o, t);
  }

  PortMachine machine;
  double t = 0;
  int asks = 0;
  int updates = 0;
  std::vector<Outcome> verdicts;
};

// An answer of ours in pieces is judged once whole; one that never becomes whole is neither
// written nor asked again, and the port says why.
TEST(PortMachineAnswers, PiecesAreJoinedAndAHalfAnswerHaltsThePort) {
  const struct {
    const char* name;
    std::vector<std::string> pieces;
    bool cut;
    int updates;
    Halt halt;
  } cases[] = {
      {"split before the version", {"QUORVANDELL A1 ", "8.4"}, false, 1, Halt::None},
      {"split inside the word", {"\x00QUORV"s, "ANDELL A1 8.4\r\n"}, false, 1, Halt::None},
      {"line noise between the pieces", {"QUORVANDELL A1 ", "\r", "8.4"}, false, 1, Halt::None},
      {"the rest never comes", {"QUORVANDELL A1 "}, false, 0, Halt::AnswerNotWhole},
      {"cut by a device that does not go quiet",
       {kOld + " xxxxxxxx"},
       true,
       0,
       Halt::AnswerNotWhole},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Port p;
    p.run(0.1);
    ASSERT_EQ(p.asks, 1);
    for (const std::string& piece : c.pieces) p.machine.heard(piece, c.cut, false, p.t);
    p.run(30);
    EXPECT_EQ(p.updates, c.updates);
    EXPECT_EQ(p.machine.halt(), c.halt);
    if (c.updates == 0) {
      EXPECT_EQ(p.asks, 1) << "asked again after a half answer";
    }
  }
}

// The patience counts from when the question left, however long it waited behind the line.
TEST(PortMachineAnswers, PatienceCountsFromWhenTheQuestionLeft) {
  Port p(1.0);
  ASSERT_EQ(p.machine.next(0.1), Action::Ask);
  p.machine.askLeft(0.9);  // waited 0.8 s behind the line's work
  EXPECT_EQ(p.machine.next(1.8), Action::None);
  // A reply before it left answers nothing, whatever a question before it left behind.
  Port q;
  ASSERT_EQ(q.machine.next(0.1), Action::Ask);
  q.machine.askLeft(0.1);
  q.machine.heard("noise", false, true, 4.2);  // the first question is given up at 4.1 s...
  ASSERT_EQ(q.machine.next(4.2), Action::Ask);
  q.machine.heard(kOld, false, true, 4.25);  // ...and this came before the second left
  EXPECT_EQ(q.machine.next(4.3), Action::None);
  EXPECT_EQ(q.machine.halt(), Halt::LateAnswer);
}

// A failed board is asked no more than once a second, however short the line's patience; one
// whose reply to block 0 shows it took questions as image data is asked nothing more.
TEST(PortMachineAnswers, AFailedBoardIsAskedAtItsPaceAndASlowOneNotAtAll) {
  for (const int questionsAsImage : {0, 2}) {
    SCOPED_TRACE(questionsAsImage);
    Port p(0.3);
    p.run(0.1);
    p.machine.heard(kOld, false, true, p.t);
    p.run(1);
    ASSERT_EQ(p.updates, 1);
    p.ended(Outcome::Kind::TransferFailed, Outcome::Reason::WrongReply, questionsAsImage);
    const int before = p.asks;
    p.run(p.t + 10);
    if (questionsAsImage > 0) {
      EXPECT_EQ(p.asks, before);
      EXPECT_EQ(p.machine.halt(), Halt::SlowerThanPatience);
    } else {
      EXPECT_LE(p.asks - before, 10);
    }
  }
}

// Ctrl+C in the breath between an answer and its update ends the port's story: nothing is
// due; "go on" during a restart's wait keeps the updated board's record.
TEST(PortMachineAnswers, StopsAndGoOnInTheMiddleOfABoardsStory) {
  Port p;
  p.run(0.1);
  p.machine.heard(kOld, false, true, p.t);
  p.machine.interrupt(p.t);
  EXPECT_NE(p.machine.stage(), PortMachine::Stage::Updating);
  EXPECT_EQ(p.machine.next(p.t), Action::None);

  Port q;
  q.run(0.1);
  q.machine.heard(kOld, false, true, q.t);
  q.run(1);
  q.ended(Outcome::Kind::Updated);
  q.machine.heard(kOld, false, false, q.t + 0.1);  // unasked, in the wait: the port halts
  ASSERT_EQ(q.machine.halt(), Halt::LateAnswer);
  q.machine.goOn(q.t + 1);
  ASSERT_EQ(q.verdicts.size(), 1u);
  EXPECT_EQ(q.verdicts[0].kind, Outcome::Kind::Updated);
  EXPECT_EQ(q.verdicts[0].boot, Outcome::Boot::Unconfirmed);
}

// One reader for the watch and the update: the word must be the first word of what follows
// stray bytes; a stray byte glued before a version is no part of it.
TEST(PortMachineAnswers, TheIdentificationWordIsReadAsTheProbeReadsIt) {
  EXPECT_FALSE(line::readAnswer("QUORVANDELL-PSU B2 1.0", false).ourWord);
  EXPECT_EQ(line::readAnswer("QUORVANDELL-PSU B2 1.0", false).kind, line::HeardAnswer::Kind::Other);
  EXPECT_EQ(line::readAnswer("xQUORVANDELL A1 8.4", false).kind, line::HeardAnswer::Kind::Other);
  const line::HeardAnswer stray = line::readAnswer(
      "\xff\x00QUORVANDELL A1 \xff"
      "8.5"s,
      false);
  ASSERT_EQ(stray.kind, line::HeardAnswer::Kind::Ours);
  EXPECT_EQ(stray.meant.version, "8.5");
}

}  // namespace
