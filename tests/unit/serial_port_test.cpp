/*
 * Drives serial::SerialPort over a fake line and checks the exact events it reports, while a table
 * checks how portNumber reads names. The fixture gives the port a backend on the fake line and
 * links its outputs to one recorder, so a test compares values and order together. Names flow in
 * by a linked reader, so a test sets the name before it calls doOpenPort. Bytes flow in through
 * the line's notification, which the port turns into a waiting count and the fixture answers with
 * a read. What reached the system is judged by the line's log, writes and queue.
 */
#include <gtest/gtest.h>

#include <functional>

#include "fake_serial.h"
#include "link/port_name.h"
#include "link/serial_port.h"
#include "recorder.h"

namespace {

using elements::Value;
using testing_support::Emitted;
using testing_support::I;
using testing_support::S;

// The element takes a name as it may be typed; the port table and the command line take it
// only as it is written.
TEST(PortName, Rules) {
  struct Case {
    std::string name;
    int lenient;
    int strict;
  };
  // Zero means no port, and 1 to 255 is the accepted range. Both rules ignore case, so "com7"
  // gives 7 either way. The lenient rule also takes leading zeros and some trailing text, so
  // "COM007" and "COM7x" give 7, but not a path such as "COM7/../x"; the strict rule gives 0 for
  // these. Text before the name is refused by both.
  const Case cases[] = {
      {"COM1", 1, 1},
      {"com7", 7, 7},
      {"CoM12", 12, 12},
      {"COM255", 255, 255},
      {"COM", 0, 0},
      {"COM0", 0, 0},
      {"COM256", 0, 0},
      {"LPT1", 0, 0},
      {"", 0, 0},
      {"COM1000", 0, 0},
      {"COM7 ", 7, 0},
      {" COM7", 0, 0},
      {"COM7x", 7, 0},
      {"COM7/../x", 0, 0},
      {"COMX", 0, 0},
      {"COM007", 7, 0},
      {"COM07", 7, 0},
      {"COM-1", 0, 0},
      {"COM+1", 0, 0},
      {"C0M1", 0, 0},
      {"CQM1", 0, 0},
      {std::string("COM7\0", 5), 7, 0},
      {std::string(300, 'C'), 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(serial::portNumber(c.name), c.lenient) << "'" << c.name << "'";
    EXPECT_EQ(serial::portNumber(c.name, serial::PortNameRule::Strict), c.strict)
        << "'" << c.name << "'";
  }
}

struct PortFixture {
  // The line is declared before the port because the port's backend is built on it, and members
  // are destroyed in reverse, so the line outlives the port.
  testing_support::FakeLine line;
  serial::SerialPort port{std::make_unique<testing_support::FakeBackend>(line)};
  testing_support::Recorder rec;
  std::string name;
  PortFixture() {
    // The name is looked up when the port asks for it, not when it is linked, so a test can change
    // it between two opens.
    port.PortName.link([this] { return S(name); });
    port.onPortOpened.link(rec.input("opened"));
    port.onRead.link(rec.input("read"));
    // The count is recorded before the read, so "waiting" comes ahead of the "read" it causes.
    port.onBytesWaiting.link([this](const Value& v) {
      rec.events.push_back({"waiting", v});
      port.doRead(v);
    });
    port.onPortName.link(rec.input("name"));
    port.onSent.link(rec.input("sent"));
    port.onLineGone.link(rec.input("gone"));
  }
};

TEST(SerialPort, BadNamesReportZeroWithoutTouchingTheSystem) {
  // A new fixture for each name keeps the events and the log down to what that one name caused.
  for (const std::string bad : {"COM", "COM0", "COM256", "LPT1", "", "COM1000", "COM7/../x"}) {
    PortFixture f;
    f.name = bad;
    f.port.doOpenPort(Value());
    EXPECT_EQ(f.rec.events, (std::vector<Emitted>{{"opened", I(0)}})) << bad;
    EXPECT_TRUE(f.line.log.empty()) << bad;
  }
}

TEST(SerialPort, OpensTheNameAsChosenAndReportsItsNumber) {
  PortFixture f;
  // The name is listed in lower case and must reach the line in lower case: the number 7 is
  // derived for the report only.
  f.line.openable = {"com7"};
  f.name = "com7";
  f.port.doOpenPort(Value());
  EXPECT_EQ(f.rec.events, (std::vector<Emitted>{{"opened", I(7)}}));
  EXPECT_EQ(f.line.log, (std::vector<std::string>{"open com7"}));
}

TEST(SerialPort, AFailedOpenReportsZeroAndStaysClosed) {
  PortFixture f;
  // The name itself is valid, so the zero comes from the open that failed and not from the name
  // rule.
  f.name = "COM3";
  f.port.doOpenPort(Value());
  EXPECT_EQ(f.rec.events, (std::vector<Emitted>{{"opened", I(0)}}));
  EXPECT_FALSE(f.port.isOpen());
}

TEST(SerialPort, OpenWhileOpenAndCloseWhileClosedDoNothing) {
  PortFixture f;
  f.line.openable = {"COM3", "COM4"};
  // Closing first must leave no event and no log entry, which the comparisons at the end show. The
  // refused second open is silent as well: it does not even report 0.
  f.port.doClosePort(Value());
  f.name = "COM3";
  f.port.doOpenPort(Value());
  f.name = "COM4";
  f.port.doOpenPort(Value());
  EXPECT_EQ(f.rec.events, (std::vector<Emitted>{{"opened", I(3)}}));
  EXPECT_EQ(f.line.log, (std::vector<std::string>{"open COM3"}));
}

// A closed port neither writes, nor reads, nor passes on a notification that its receive
// thread left behind, even when the line underneath would still take and give bytes.
TEST(SerialPort, NothingGoesThroughAClosedPort) {
  for (const bool openedBefore : {false, true}) {
    PortFixture f;
    f.line.openable = {"COM3"};
    f.name = "COM3";
    std::function<void()> leftBehind;
    if (openedBefore) {
      f.port.doOpenPort(Value());
      // The callback is copied while the port is open, so that it can still be fired after the
      // close.
      leftBehind = f.line.notification;
      f.port.doClosePort(Value());
    }
    // Removes the "opened" event of the second pass, which would otherwise fail the check for no
    // events.
    f.rec.events.clear();
    f.line.open = true;  // the line itself would still work
    f.line.queue = "x";
    f.port.doSend(S("VERS"));
    f.port.doRead(I(1));
    f.port.doDiscardInput(Value());
    // On the pass that never opened the port this function is empty, and calling an empty
    // std::function throws.
    if (leftBehind) leftBehind();
    EXPECT_TRUE(f.rec.events.empty()) << "opened before: " << openedBefore;
    EXPECT_TRUE(f.line.writes.empty()) << "opened before: " << openedBefore;
    // The byte still in the queue shows that doRead stopped at the port and did not merely drop
    // its result.
    EXPECT_EQ(f.line.queue, "x") << "opened before: " << openedBefore;
    EXPECT_EQ(f.line.discards, 0) << "opened before: " << openedBefore;
  }
}

TEST(SerialPort, SendsAndReadsWhileOpen) {
  PortFixture f;
  f.line.openable = {"COM3"};
  f.name = "COM3";
  f.port.doOpenPort(Value());
  f.port.doSend(S("VERS"));
  // The explicit length is needed because a plain "\0" literal converts to an empty string. The
  // send must then report 1 byte.
  f.port.doSend(S(std::string("\0", 1)));
  EXPECT_EQ(f.line.writes, (std::vector<std::string>{"VERS", std::string("\0", 1)}));
  f.line.deliver(std::string("\0\x11\x13", 3));
  f.line.deliver("");  // a notification that finds the queue already empty
  EXPECT_EQ(f.rec.events, (std::vector<Emitted>{{"opened", I(3)},
                                                {"sent", I(4)},
                                                {"sent", I(1)},
                                                {"waiting", I(3)},
                                                {"read", S(std::string("\0\x11\x13", 3))},
                                                {"waiting", I(0)},
                                                {"read", S("")}}));
}

TEST(SerialPort, ListsPortsInTheSystemOrder) {
  PortFixture f;
  // This order is neither numeric nor alphabetical, so a sort anywhere on the way would show.
  f.line.ports = {"COM3", "COM1", "COM12"};
  f.port.doEnumPorts(Value());
  EXPECT_EQ(f.rec.events,
            (std::vector<Emitted>{{"name", S("COM3")}, {"name", S("COM1")}, {"name", S("COM12")}}));
}

// A hang-up is the receive thread's last notification: what came before it is read first,
// then the line's end is reported, once, with nothing as its value.
TEST(SerialPort, AHangUpIsReportedAfterTheBytesThatCameBeforeIt) {
  struct Case {
    std::string before;
    std::vector<Emitted> expected;
  };
  for (const Case& c :
       {Case{"", {{"gone", Value()}}},
        Case{"\x12\x34", {{"waiting", I(2)}, {"read", S("\x12\x34")}, {"gone", Value()}}}}) {
    PortFixture f;
    f.line.openable = {"COM7"};
    f.name = "COM7";
    f.port.doOpenPort(Value());
    f.rec.events.clear();
    // The bytes are queued without deliver(), so no notification has announced them before the
    // hang-up.
    f.line.queue = c.before;
    f.line.hangUp();
    EXPECT_EQ(f.rec.events, c.expected);
  }
}

TEST(SerialPort, AChainThatClosesThePortOnTheLastBytesHearsNoHangUp) {
  PortFixture f;
  f.line.openable = {"COM7"};
  f.name = "COM7";
  f.port.doOpenPort(Value());
  // The port is closed from inside the read that the hang-up set off, so the port has to see that
  // it is closed before it would report the line's end.
  f.port.onRead.link([&f](const Value&) { f.port.doClosePort(Value()); });
  f.port.onLineGone.link([](const Value&) { ADD_FAILURE() << "reported on a closed port"; });
  f.line.queue = "AB";
  f.line.hangUp();
  EXPECT_FALSE(f.port.isOpen());
}

}  // namespace
