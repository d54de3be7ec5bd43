// The watch's view: on a terminal the block of port lines and the count is redrawn in place,
// with events kept as lines above it; elsewhere only the events, one plain line each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/cli/watch_view.h"

namespace {

struct Capture {
  std::FILE* file = std::tmpfile();
  ~Capture() { std::fclose(file); }
  std::string text() {
    std::fflush(file);
    std::rewind(file);
    std::string out;
    for (int c; (c = std::fgetc(file)) != EOF;) out += static_cast<char>(c);
    return out;
  }
};

run::Outcome updated() {
  run::Outcome o;
  o.port = "COM7";
  o.node = "/dev/ttyUSB0";
  o.kind = run::Outcome::Kind::Updated;
  o.device = "A1\x1b[2J";  // a device's text never reaches the terminal raw
  o.version = "8.4";
  o.blocksAcknowledged = 508;
  o.seconds = 34.3;
  return o;
}

TEST(WatchView, OnATerminalRedrawsItsBlockInPlaceWithEventsAbove) {
  line::PortMachine com7("COM7", "8.5");
  line::PortMachine com8("COM8", "8.5");
  // Seen, found on its held line, updated there, confirmed after its restart.
  using Action = line::PortMachine::Action;
  ASSERT_EQ(com7.next(0), Action::LookAtPort);
  com7.looked(line::PortMachine::Presence::Free, {}, 0);
  ASSERT_EQ(com7.next(0), Action::OpenLine);
  com7.lineOpened("/dev/ttyUSB0", 0);
  ASSERT_EQ(com7.next(0), Action::Ask);
  com7.heard("QUORVANDELL A1\x1b[2J 8.4", false, true, 0.1);
  ASSERT_EQ(com7.next(0.1), Action::Update);
  com7.updateEnded(updated(), 34.3);
  ASSERT_EQ(com7.next(35.1), Action::Ask);
  com7.heard("QUORVANDELL A1\x1b[2J 8.5", false, true, 35.2);
  for (line::PortMachine* m : {&com8}) {
    ASSERT_EQ(m->next(0), Action::LookAtPort);
    m->looked(line::PortMachine::Presence::Free, {}, 0);
    ASSERT_EQ(m->next(0), Action::OpenLine);
    m->lineOpened("/dev/ttyUSB1", 0);
    ASSERT_EQ(m->next(0), Action::Ask);
    m->heard("QUORVANDELL A1 8.4", false, true, 0.1);
    ASSERT_EQ(m->next(0.1), Action::Update);
  }
  run::Progress writing;
  writing.identified = writing.writing = true;
  writing.blocks = 254;
  writing.lastBlockAt = 40;  // blocks still moving: no stall to show
  const std::vector<cli::WatchLine> lines = {{&com7, {}, {}}, {&com8, writing, {}}};

  Capture out;
  cli::WatchView view(out.file, true);
  view.show(lines, 1, 0, 40);
  view.event("COM8: device identified; updating");
  view.show(lines, 1, 0, 41);
  const std::string text = out.text();
  const std::string first = text.substr(0, text.find("\x1b[3A"));
  EXPECT_EQ(first.find("\x1b[2J"), std::string::npos) << "device text reached the terminal raw";
  EXPECT_NE(first.find("COM7  done: disconnect the device  (last: updated, runs 8.5 (device "
                       "A1\\x1b[2J, firmware 8.4 before), 508 blocks in 34.3 s)\n"),
            std::string::npos)
      << first;
  EXPECT_NE(first.find("COM8  updating [###############...............] 254/508 blocks\n"),
            std::string::npos)
      << first;
  EXPECT_NE(first.find("1 updated, 0 failed\n"), std::string::npos) << first;
  // The second drawing goes back over the three lines of the first, puts the event above and
  // draws the block again below it.
  const std::string second = text.substr(first.size());
  ASSERT_EQ(second.rfind("\x1b[3A\r\x1b[JCOM8: device identified; updating\n", 0), 0u) << second;
  EXPECT_EQ(std::count(second.begin(), second.end(), '\n'), 4);
}

// A line of the block as wide as the terminal would wrap onto a second row, and the redraw
// would climb one row short of its block: every such line stays a column short of the edge.
// Event lines above the block are the only trace without --log: they are kept whole.
TEST(WatchView, LinesAreCutToTheTerminalsWidth) {
  const std::pair<std::string, std::string> cases[] = {
      {"COM7  waiting", "COM7  wait"},
      {"short", "short"},
      {"Версия ПО 8.5", "Версия ПО "},  // characters, not bytes
  };
  for (const auto& [text, cut] : cases) EXPECT_EQ(cli::fitted(text, 11), cut) << text;
  EXPECT_EQ(cli::fitted("COM7  waiting", 0), "COM7  waiting");
  line::PortMachine com7("COM7", "8.5");
  Capture out;
  cli::WatchView view(out.file, true);
  view.event("COM7: port not there; waiting for it");
  view.show({{&com7, {}, {}}}, 0, 0, 1, 16);
  EXPECT_EQ(out.text(),
            "\r\x1b[JCOM7: port not there; waiting for it\n\r\x1b[2KCOM7  waiting f\n"
            "\r\x1b[2K0 updated, 0 fa\n");
}

// A line whose log cannot be written stops: every port's line says so instead of its state, and
// no verdict of before stands as if the line still worked.
TEST(WatchView, AStoppedLineIsSaidOnEveryPortsLine) {
  line::PortMachine com7("COM7", "8.5");
  const std::string stopped = "the log could not be written: No space left on device";
  EXPECT_EQ(cli::watchLineText({&com7, {}, stopped}, 1),
            "COM7  LINE STOPPED: the log could not be written: No space left on device; no "
            "device is touched any more");
  EXPECT_EQ(cli::watchLineText({&com7, {}, {}}, 1), "COM7  waiting for the port");
}

TEST(WatchView, ElsewhereOnlyThePlainEvents) {
  line::PortMachine com7("COM7", "8.5");
  Capture out;
  cli::WatchView view(out.file, false);
  view.show({{&com7, {}, {}}}, 0, 0, 1);
  view.event("COM7: port not there; waiting for it");
  view.show({{&com7, {}, {}}}, 0, 0, 2);
  EXPECT_EQ(out.text(), "COM7: port not there; waiting for it\n");
}

}  // namespace
