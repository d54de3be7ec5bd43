/*
 * Drives the command-line side without hardware: whole port runs, option parsing, and the words,
 * JSON, exit codes and progress bar made from their results. In a run, PortRun queues its work as
 * tasks, its writes reach a scripted device over a fake line, and the device's answers wait in an
 * outbox until a test delivers them. Tests either let both queues drain or pass the answers on one
 * by one to stop in the middle. No real time passes, so waits end only when a test calls tick() or
 * identifyTimedOut(). The remaining tests build an Outcome or Progress by hand and check how it is
 * shown.
 */
#include <gtest/gtest.h>

#include <deque>

#include "app/cli/cli_options.h"
#include "app/cli/outcome_words.h"
#include "app/cli/progress_bar.h"
#include "app/cli/progress_view.h"
#include "app/cli/terminal_text.h"
#include "fake_clock.h"
#include "fake_serial.h"
#include "run/port_run.h"
#include "sample_image.h"
#include "scripted_device.h"

namespace {

using run::Outcome;

struct CliRun {
  std::vector<std::uint8_t> image = testing_support::sampleImage();
  testing_support::FakeLine line;
  testing_support::FakeClock clock;
  // Built on the line, so it has to be declared after it.
  testing_support::ScriptedDevice device{line};
  // Work posted by the run waits here instead of running inside the call that posted it, which
  // lets a test stop between two steps.
  std::deque<std::function<void()>> tasks;
  double now = 0;
  // Declared last and so destroyed first, while the line, clock and task queue it was given still
  // exist.
  std::unique_ptr<run::PortRun> run;

  // The second setting asks for identification only. Only COM7 can be opened on the fake line, so
  // a run on another name ends as not opened.
  explicit CliRun(run::PortRun::Settings s = {"COM7", false}) {
    line.openable = {"COM7"};
    run = std::make_unique<run::PortRun>(
        s, std::make_unique<testing_support::FakeBackend>(line), clock, image,
        [this](std::function<void()> t) { tasks.push_back(std::move(t)); }, [this] { return now; });
  }
  // Runs queued tasks and device answers until nothing is left.
  void settle() {
    // Tasks go first and the device answers only once the queue is empty; its answers may queue
    // new tasks, hence the loop. A device that stays silent just makes this return with the run
    // unfinished, because time is not moved here.
    for (;;) {
      if (!tasks.empty()) {
        auto t = std::move(tasks.front());
        tasks.pop_front();
        t();
      } else if (!device.outbox.empty()) {
        device.answerAll(line);
      } else {
        return;
      }
    }
  }
};

TEST(CliRun, UpdatesAndReleasesThePort) {
  CliRun r;
  r.run->begin();
  r.settle();
  ASSERT_TRUE(r.run->finished());
  const Outcome& o = r.run->outcome();
  EXPECT_EQ(o.kind, Outcome::Kind::Updated);
  EXPECT_EQ(o.device, "A1");
  EXPECT_EQ(o.version, "8.5");
  // Blocks are counted from 0, so 508 confirmed blocks end with block 507.
  EXPECT_EQ(o.blocksAcknowledged, 508);
  EXPECT_EQ(r.device.image, std::string(r.image.begin(), r.image.end()));
  EXPECT_EQ(r.device.afterFinal, "PUSK");
  EXPECT_FALSE(r.line.open);
}

TEST(CliRun, IdentifyOnlyWritesNothing) {
  CliRun r({"COM7", true});
  r.run->begin();
  r.settle();
  EXPECT_EQ(r.run->outcome().kind, Outcome::Kind::Identified);
  // The whole written stream is the identification question, so no part of the image can have gone
  // out.
  EXPECT_EQ(r.line.written, "VERS");
  EXPECT_FALSE(r.line.open);
}

TEST(CliRun, FailuresCarryTheirReasons) {
  {
    CliRun r;
    r.device.wrongCrcAt = 5;
    r.run->begin();
    r.settle();
    const Outcome& o = r.run->outcome();
    EXPECT_EQ(o.reason, Outcome::Reason::WrongReply);
    EXPECT_EQ(o.block, 5);
    // The device's image holds what it had received when the run stopped, so its CRC is the one
    // expected for block 5. The reply carried that CRC with its lowest bit flipped, hence crc ^ 1
    // below.
    const std::uint16_t crc = testing_support::referenceCrc(0xFFFF, r.device.image);
    EXPECT_EQ(o.expectedHex, writer::crcToText(crc));
    EXPECT_EQ(o.receivedHex, writer::crcToText(static_cast<std::uint16_t>(crc ^ 1)));
    EXPECT_EQ(cli::exitCodeFor({o}), 1);
  }
  {
    CliRun r;
    r.device.silentAt = 9;
    r.run->begin();
    r.settle();
    // Running out of work does not end the run: a missing block reply is given up only through
    // tick(), and three ticks are enough here.
    EXPECT_FALSE(r.run->finished());
    for (int i = 0; i < 3; ++i) r.run->tick();
    r.settle();
    EXPECT_EQ(r.run->outcome().reason, Outcome::Reason::Silence);
    EXPECT_EQ(r.run->outcome().block, 9);
    EXPECT_FALSE(r.line.open);
  }
  {
    // The image went in whole, but the device did not close its last reply with "FZ": that,
    // not a silence, is what the operator needs to hear.
    CliRun r;
    r.device.finalMark = false;
    r.run->begin();
    r.settle();
    // A last reply with the CRC but no mark could still be completed, so the run goes on waiting
    // until the ticks end it.
    for (int i = 0; i < 3; ++i) r.run->tick();
    r.settle();
    const Outcome& o = r.run->outcome();
    EXPECT_EQ(o.kind, Outcome::Kind::TransferFailed);
    EXPECT_EQ(o.reason, Outcome::Reason::FinalMarkMissing);
    EXPECT_EQ(o.block, 507);
    EXPECT_NE(cli::describe(o).find(
                  "transfer failed (device A1, firmware 8.5): the device confirmed the last block "
                  "(507) without the closing mark \"FZ\""),
              std::string::npos)
        << cli::describe(o);
    EXPECT_NE(
        run::toJson(o).find("\"reason\":{\"kind\":\"final-mark-missing\",\"after_block\":507}"),
        std::string::npos)
        << run::toJson(o);
    EXPECT_EQ(cli::exitCodeFor(o), 1);
  }
  {
    CliRun r;
    r.device.id = "OTHERDEVICE B2 1.0";
    r.run->begin();
    r.settle();
    EXPECT_EQ(r.run->outcome().kind, Outcome::Kind::NotIdentified);
    EXPECT_EQ(r.run->outcome().reply, "OTHERDEVICE B2 1.0");
    EXPECT_EQ(cli::exitCodeFor({r.run->outcome()}), 2);
  }
  {
    CliRun r;
    r.device.id = "";  // the device never answers
    r.run->begin();
    // Drops anything queued as an answer, so that settle() has no reply to deliver.
    r.device.outbox.clear();
    r.settle();
    EXPECT_FALSE(r.run->finished());
    // The wait for identification is ended by this call, not by tick(). The empty reply then tells
    // a silent device from a foreign one, whose text is kept.
    r.run->identifyTimedOut();
    r.settle();
    EXPECT_EQ(r.run->outcome().kind, Outcome::Kind::NotIdentified);
    EXPECT_EQ(r.run->outcome().reply, "");
  }
  // COM8 is a well-formed name that the fake line does not open; COM0 and LPT1 are not port names.
  // All three end as NotOpened with exit code 3, and only the cause tells them apart.
  for (const std::string name : {"COM8", "COM0", "LPT1"}) {
    CliRun r({name, false});
    r.run->begin();
    r.settle();
    EXPECT_EQ(r.run->outcome().kind, Outcome::Kind::NotOpened) << name;
    // A name that is no port's is refused before any open; the fake's refusal says nothing.
    const serial::PortRefusal& why = r.run->outcome().refusal;
    if (name == "COM8") {
      EXPECT_EQ(why.cause, serial::PortRefusal::Cause::Unknown);
    } else {
      EXPECT_EQ(why.cause, serial::PortRefusal::Cause::NotAPortName) << name;
      EXPECT_EQ(why.name, name);
    }
    EXPECT_EQ(cli::exitCodeFor({r.run->outcome()}), 3);
  }
}

TEST(CliRun, InterruptReleasesThePortMidTransfer) {
  CliRun r;
  r.run->begin();
  // Identification, «Записать», then a few block replies one at a time.
  for (int i = 0; i < 6; ++i) {
    // The run has to finish its queued work before each answer, or the question that the next
    // answer belongs to may not have been sent yet.
    while (!r.tasks.empty()) {
      auto t = std::move(r.tasks.front());
      r.tasks.pop_front();
      t();
    }
    ASSERT_FALSE(r.device.outbox.empty());
    // Copied before the pop, which destroys the element.
    const std::string chunk = r.device.outbox.front();
    r.device.outbox.pop_front();
    r.line.deliver(chunk);
  }
  // Makes sure the interrupt falls inside the transfer and not before its first confirmed block.
  EXPECT_GT(r.run->blocksAcknowledged(), 0);
  r.run->interrupt();
  // Runs what the interrupt queued and delivers any answer still in the outbox; a late answer must
  // not change the outcome.
  r.settle();
  EXPECT_EQ(r.run->outcome().kind, Outcome::Kind::Interrupted);
  EXPECT_FALSE(r.line.open);
  // 130 is the shell convention for a program ended by Ctrl+C: 128 plus signal number 2.
  EXPECT_EQ(cli::exitCodeFor({r.run->outcome()}), 130);
}

TEST(CliOptions, ParsesAndRejects) {
  auto ok = cli::parseOptions({"--port", "COM7", "--port=com8", "--json"});
  ASSERT_TRUE(ok.options);
  // Both spellings of the option add to one list, in order, and the letter case of a name is kept
  // as typed.
  EXPECT_EQ(ok.options->ports, (std::vector<std::string>{"COM7", "com8"}));
  EXPECT_TRUE(ok.options->json);
  // In turn: nothing to do, a missing value, an unknown option, --list beside a port, the same
  // port twice, and --list beside --identify. Ports are compared without regard to letter case, so
  // COM7 and com7 clash.
  for (const auto& bad : std::vector<std::vector<std::string>>{{},
                                                               {"--port"},
                                                               {"--bogus"},
                                                               {"--list", "--port", "COM1"},
                                                               {"--port", "COM7", "--port", "com7"},
                                                               {"--list", "--identify"}}) {
    // The empty argument list has no first element to print, so it must not be indexed.
    EXPECT_FALSE(cli::parseOptions(bad).options) << (bad.empty() ? "" : bad[0]);
  }
  // Help is accepted without a port, although an empty command line is refused.
  EXPECT_TRUE(cli::parseOptions({"--help"}).options->help);
}

// A name that cannot be a port is the caller's mistake (exit 64), not a port that failed to
// open (exit 3).
TEST(CliOptions, OnlyWellFormedPortNamesAreTaken) {
  // Accepted are COM in any letter case and a number from 1 to 255, without a leading zero and
  // with nothing before or after. The last name is built with a length so that its trailing NUL
  // stays part of it.
  const std::pair<std::string, bool> cases[] = {
      {"COM7", true},
      {"com7", true},
      {"CoM255", true},
      {"COM1", true},
      {"", false},
      {"COM", false},
      {"COM0", false},
      {"COM256", false},
      {"COM07", false},
      {"LPT1", false},
      {"COM7 ", false},
      {" COM7", false},
      {"COM7/../x", false},
      {"COM7x", false},
      {"/dev/ttyUSB0", false},
      {std::string("COM7\0", 5), false},
  };
  for (const auto& [name, good] : cases) {
    const cli::ParseResult parsed = cli::parseOptions({"--port", name});
    EXPECT_EQ(parsed.options.has_value(), good) << "'" << name << "'";
    if (!good) {
      // The message is checked too, so a name refused for some other reason does not pass. An
      // empty value also counts as a bad name, not as a missing one.
      EXPECT_NE(parsed.error.find("is not a port name"), std::string::npos) << parsed.error;
    }
  }
}

TEST(CliRun, TouchesOnlyItsOwnPortAndNamesItsNode) {
  CliRun r;
  // The other ports are present only to show that the run neither lists them nor opens one of them
  // first.
  r.line.ports = {"COM3", "COM7", "COM8"};
  r.run->begin();
  r.settle();
  EXPECT_EQ(r.line.lists, 0) << "the flow's start step listed the ports";
  EXPECT_EQ(r.line.log.front(), "open COM7");
  EXPECT_EQ(r.run->outcome().node, "/dev/fake-COM7");
  // rfind with position 0 matches only at the start of the text, so this checks a prefix and
  // leaves the rest free.
  EXPECT_EQ(cli::describe(r.run->outcome()).rfind("COM7 (/dev/fake-COM7): updated", 0), 0u)
      << cli::describe(r.run->outcome());
}

// A hang-up says what happened at once: no waiting out the silence rule, no "no reply".
TEST(CliRun, ALineThatHangsUpIsItsOwnOutcome) {
  struct Case {
    const char* name;
    int repliesBefore;  // the identification counts as one
    // The block whose reply was due, or -1 when no transfer had begun. Six replies are the
    // identification and those for blocks 0 to 4, which leaves block 5 waiting.
    int block;
    // The same kind of outcome has two codes: 2 while the device is still unknown, 1 once the
    // transfer is running.
    int exitCode;
    std::string json;
    std::string text;
  };
  for (const Case& c :
       {Case{"before identification", 0, -1, 2, "\"outcome\":\"line-gone\",\"device\":null",
             "COM7 (/dev/fake-COM7): line gone before the device was identified"},
        Case{"during the transfer", 6, 5, 1,
             "\"reason\":{\"kind\":\"line-gone\",\"after_block\":5}",
             "COM7 (/dev/fake-COM7): line gone after block 5 (device A1, "
             "firmware 8.5): the device or its adapter went away"}}) {
    CliRun r;
    r.run->begin();
    for (int i = 0; i < c.repliesBefore; ++i) {
      while (!r.tasks.empty()) {
        auto t = std::move(r.tasks.front());
        r.tasks.pop_front();
        t();
      }
      ASSERT_FALSE(r.device.outbox.empty()) << c.name;
      const std::string chunk = r.device.outbox.front();
      r.device.outbox.pop_front();
      r.line.deliver(chunk);
    }
    // Answers still queued are lost with the line; left here, settle() would deliver them after
    // the hang-up.
    r.device.outbox.clear();
    r.line.hangUp();
    r.settle();
    // Finished without a single tick(), unlike a silent device, which has to be waited out.
    ASSERT_TRUE(r.run->finished()) << c.name;
    const Outcome& o = r.run->outcome();
    EXPECT_EQ(o.kind, Outcome::Kind::LineGone) << c.name;
    EXPECT_EQ(o.block, c.block) << c.name;
    EXPECT_EQ(cli::exitCodeFor(o), c.exitCode) << c.name;
    EXPECT_NE(run::toJson(o).find(c.json), std::string::npos) << run::toJson(o);
    EXPECT_EQ(cli::describe(o).rfind(c.text, 0), 0u) << cli::describe(o);
    EXPECT_FALSE(r.line.open) << c.name;
  }
}

TEST(TerminalText, ControlCharactersAndBrokenBytesAreShownEscaped) {
  // Some literals are split because an escape would swallow the characters after it: "\0" followed
  // by 1 is read as octal 1, and "\x9b" followed by 2 as one longer hex number. The NUL case also
  // needs its length of 3.
  const std::pair<std::string, std::string> cases[] = {
      {"A1", "A1"},
      {"\x1b[31mA1\x1b[0m", "\\x1b[31mA1\\x1b[0m"},
      {"A\a\r\n1\t", "A\\x07\\x0d\\x0a1\\x09"},
      {std::string("A\0"
                   "1",
                   3),
       "A\\x001"},
      {"\x7f", "\\x7f"},
      {"\xc2\x9b"
       "2J",
       "\\xc2\\x9b2J"},  // the one-byte CSI of the C1 set
      {"Устройство \xe2\x84\x96 5", "Устройство \xe2\x84\x96 5"},
      {"\xff\xc3", "\\xff\\xc3"},           // not UTF-8
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate
  };
  // Valid UTF-8 passes unchanged, while control characters and malformed bytes become \x and two
  // lower-case digits, byte by byte. U+009B is valid UTF-8 but a control character, so both of its
  // bytes are escaped.
  for (const auto& [raw, shown] : cases) EXPECT_EQ(cli::terminalText(raw), shown);
}

TEST(CliOutcome, DeviceTextReachesTheTerminalEscapedAndJsonAsBefore) {
  Outcome o;
  o.kind = Outcome::Kind::Identified;
  o.port = "COM7";
  // An escape sequence that would set a terminal's window title, then CR and NUL. The length of 13
  // keeps the final NUL.
  o.device = std::string("A\x1b]0;owned\x07\r\0", 13);
  o.version = "8.5\n";
  const std::string text = cli::describe(o);
  EXPECT_EQ(text, "COM7: identified (device A\\x1b]0;owned\\x07\\x0d\\x00, firmware 8.5\\x0a)");
  // Without the cast, a byte from 0x80 up could be negative and fail the comparison although it is
  // no control character.
  for (const char c : text) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << text;
  // JSON gets the device's raw bytes in JSON's own escapes, not the text already escaped for the
  // terminal.
  EXPECT_NE(run::toJson(o).find("\"device\":\"A\\u001B]0;owned\\u0007\\r\\u0000\""),
            std::string::npos)
      << run::toJson(o);
}

// A backslash stands before every escape, so the device's own backslash is doubled wherever its
// text is shown escaped: "\x41" typed by the device is never read as the byte 0x41.
TEST(CliOutcome, TheDevicesOwnBackslashIsDoubledBesideItsEscapes) {
  Outcome identified;
  identified.kind = Outcome::Kind::Identified;
  identified.port = "COM7";
  identified.device = "A\\x41";
  // Split so that the 5 is a character of its own and not a third digit of the hex escape.
  identified.version =
      "8\x1b"
      "5";
  EXPECT_EQ(cli::describe(identified), "COM7: identified (device A\\\\x41, firmware 8\\x1b5)");

  Outcome foreign;
  foreign.kind = Outcome::Kind::NotIdentified;
  foreign.reason = Outcome::Reason::NotIdentified;
  foreign.port = "COM7";
  // Holds the four typed characters \x41 and then the real byte 0x41. They are shown as \\x41 and
  // A, so the two stay distinct.
  foreign.reply = "OK\\x41\x41\r";
  EXPECT_EQ(cli::describe(foreign), "COM7: no device identified: reply \"OK\\\\x41A\\x0d\"");
  // JSON's reply field shows the same escaped text (a JSON string, so every backslash in it is
  // written doubled once more); reply_hex keeps the exact bytes.
  EXPECT_NE(run::toJson(foreign).find("\"reply\":\"OK\\\\\\\\x41A\\\\x0D\",\"reply_hex\":"
                                      "\"4F4B5C783431410D\""),
            std::string::npos)
      << run::toJson(foreign);

  // Text that is the system's or ours keeps its backslash: a Windows device path stays one.
  EXPECT_EQ(cli::terminalText("\\\\.\\COM7"), "\\\\.\\COM7");
}

TEST(CliProgress, RateAndTimeLeftOnlyWhileBlocksMoveAtASteadyRate) {
  struct Case {
    const char* name;
    run::Progress p;
    double now;
    std::string shows;  // empty: no rate at all
  };
  // Builds a transfer in progress; the rate is measured from the origin, not from block 0. In the
  // steady case 30 blocks in 2 s make 15 a second, and the 474 blocks left of 508 need 31.6 s,
  // shown as 32. With only 15 blocks since the origin no rate is shown. A stall of 2.5 s is shown
  // as 2, so whole seconds are cut, not rounded up.
  auto at = [](int blocks, bool origin, int fromBlocks, double fromAt, double lastBlockAt) {
    run::Progress p;
    p.identified = p.writing = true;
    p.blocks = blocks;
    p.rateOrigin = origin;
    p.rateFromBlocks = fromBlocks;
    p.rateFromAt = fromAt;
    p.lastBlockAt = lastBlockAt;
    return p;
  };
  // 15 blocks a second (3.84 kB/s), as the line gives them.
  const Case cases[] = {
      {"before the origin", at(3, false, 0, 0, 10.2), 10.2, ""},
      {"origin set, too few blocks", at(19, true, 4, 10.0, 11.0), 11.0, ""},
      {"steady", at(34, true, 4, 10.0, 12.0), 12.0, "3.8 kB/s   32 s left"},
      {"steady between two blocks", at(34, true, 4, 10.0, 12.0), 12.05, "3.8 kB/s   32 s left"},
      {"stalled line", at(34, true, 4, 10.0, 12.0), 14.5, "no reply for 2 s"},
      {"silent from block 0", at(0, false, 0, 0, 3.0), 5.2, "no reply for 2 s"},
      {"every block confirmed", at(508, true, 4, 10.0, 43.6), 43.6, ""},
  };
  for (const Case& c : cases) {
    const std::string bar = cli::formatBar(c.p, c.now);
    if (c.shows.empty()) {
      EXPECT_EQ(bar.find("kB/s"), std::string::npos) << c.name << ": " << bar;
    } else {
      EXPECT_NE(bar.find(c.shows), std::string::npos) << c.name << ": " << bar;
    }
    // Time left must not appear without a rate, which also covers the stalled cases, where the
    // text is not empty.
    if (c.shows.find("left") == std::string::npos) {
      EXPECT_EQ(bar.find("left"), std::string::npos) << c.name << ": " << bar;
    }
  }
}

// Whatever bytes a holder's command line, a device or the system hands over, the JSON stays
// valid UTF-8 that a strict reader takes.
TEST(CliOutcome, JsonStringsAreValidUtf8WhateverTheBytes) {
  struct Case {
    const char* name;
    std::string in;
    std::string json;
  };
  const Case cases[] = {
      {"ascii", "picocom -b 38400", "\"picocom -b 38400\""},
      {"utf-8 kept", "\xD0\x9F\xD0\x9E \xE2\x82\xAC", "\"\xD0\x9F\xD0\x9E \xE2\x82\xAC\""},
      {"code page 1251", "\xCF\xCE", "\"\\uFFFD\\uFFFD\""},
      {"latin-1 in the middle", "caf\xE9 au lait", "\"caf\\uFFFD au lait\""},
      {"cut sequence at the end", "A\xD0", "\"A\\uFFFD\""},
      {"overlong slash", "\xC0\xAF", "\"\\uFFFD\\uFFFD\""},
      {"surrogate", "\xED\xA0\x80", "\"\\uFFFD\\uFFFD\\uFFFD\""},
      {"lone continuation", "\x80x", "\"\\uFFFDx\""},
      {"C1 control", "\xC2\x9B", "\"\\u009B\""},
      {"controls", std::string("\x1b\0\"\\", 4), "\"\\u001B\\u0000\\\"\\\\\""},
  };
  for (const Case& c : cases) EXPECT_EQ(run::jsonString(c.in), c.json) << c.name;
}

// One code stands for all ports, chosen by rank and not by size: 130 goes before 3, and a failed
// transfer's 1 before the 4 of an unconfirmed restart.
TEST(CliOutcome, ExitCodeRanksAndJsonEscapes) {
  auto make = [](Outcome::Kind k) {
    Outcome o;
    o.kind = k;
    return o;
  };
  EXPECT_EQ(cli::exitCodeFor({make(Outcome::Kind::Updated), make(Outcome::Kind::Updated)}), 0);
  EXPECT_EQ(cli::exitCodeFor({make(Outcome::Kind::TransferFailed), make(Outcome::Kind::NotOpened),
                              make(Outcome::Kind::NotIdentified)}),
            3);
  EXPECT_EQ(cli::exitCodeFor({make(Outcome::Kind::NotOpened), make(Outcome::Kind::Interrupted)}),
            130);
  // An update whose restart was awaited and not confirmed has a code of its own, below every
  // failure.
  auto updated = [&](Outcome::Boot boot) {
    Outcome u = make(Outcome::Kind::Updated);
    u.boot = boot;
    return u;
  };
  struct Run {
    std::vector<Outcome> outcomes;
    int exitCode;
  };
  const Run runs[] = {
      {{updated(Outcome::Boot::Confirmed), updated(Outcome::Boot::NotAsked)}, 0},
      {{updated(Outcome::Boot::Confirmed), updated(Outcome::Boot::Silent)}, 4},
      {{updated(Outcome::Boot::OtherVersion)}, 4},
      {{updated(Outcome::Boot::Unconfirmed)}, 4},
      {{updated(Outcome::Boot::Silent), make(Outcome::Kind::TransferFailed)}, 1},
      {{make(Outcome::Kind::NotIdentified), updated(Outcome::Boot::OtherVersion)}, 2},
      {{updated(Outcome::Boot::Silent), make(Outcome::Kind::Interrupted)}, 130},
  };
  for (const Run& r : runs) EXPECT_EQ(cli::exitCodeFor(r.outcomes), r.exitCode);
  Outcome o = make(Outcome::Kind::NotIdentified);
  o.reason = Outcome::Reason::NotIdentified;
  o.port = "COM7";
  // Four bytes: a letter, a quote, 0x01 and a line feed. In the reply field the control bytes
  // first become \x01 and \x0A, and JSON then doubles those backslashes, while reply_hex gives the
  // bytes as 4122010A.
  o.reply = std::string("A\"\x01\n", 4);
  // Compared as a whole, so the order of the fields, the three decimals of the seconds and null
  // for an empty node, device or version are fixed as well.
  EXPECT_EQ(run::toJson(o),
            "{\"port\":\"COM7\",\"node\":null,\"outcome\":\"not-identified\",\"device\":null,"
            "\"version\":null,"
            "\"blocks_acknowledged\":0,\"seconds\":0.000,\"reason\":{\"kind\":\"not-identified\","
            "\"reply\":\"A\\\"\\\\x01\\\\x0A\",\"reply_hex\":\"4122010A\",\"reply_length\":4,"
            "\"never_quiet\":false}}");
}

}  // namespace
