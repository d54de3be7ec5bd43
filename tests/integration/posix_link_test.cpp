// The serial port element over the Linux link, on real pseudo-terminals with the test playing
// the device: line settings, bytes unchanged both ways, chunks as the line delivered them,
// closing at any moment, ports held elsewhere, names that must open nothing, hang-ups.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "link/chain_loop.h"
#include "link/posix/line_settings.h"
#include "link/posix/posix_backend.h"
#include "link/serial_port.h"
#include "support/holder_process.h"
#include "support/pty_pair.h"
#include "support/temp_dir.h"
#include "support/updater_rig.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using elements::Value;
using integration::PtyPair;
using integration::TempDir;

// One serial port element over the Linux link, with its outputs recorded.
struct PortElement {
  std::string name;
  std::vector<std::string> chunks;
  std::vector<int> opened;
  std::vector<std::string> listed;
  std::vector<int> sent;
  int linesGone = 0;
  serial::PosixBackend* backend;  // owned by the element
  std::unique_ptr<serial::SerialPort> port;

  PortElement(const std::string& folder, serial::ChainLoop& loop,
              serial::PosixBackend::WriteTimeout writeTimeout = {})
      : PortElement(folder, loop.poster(), writeTimeout) {}
  PortElement(const std::string& folder, serial::PostToChainThread post,
              serial::PosixBackend::WriteTimeout writeTimeout = {}) {
    auto owned = std::make_unique<serial::PosixBackend>(serial::PortTable::fromFolder(folder),
                                                        std::move(post), writeTimeout);
    backend = owned.get();
    port = std::make_unique<serial::SerialPort>(std::move(owned));
    port->onBytesWaiting.link([this](const Value& v) { port->doRead(v); });
    port->onRead.link([this](const Value& v) { chunks.push_back(v.text()); });
    port->onPortOpened.link([this](const Value& v) { opened.push_back(v.toInteger()); });
    port->onPortName.link([this](const Value& v) { listed.push_back(v.text()); });
    port->onSent.link([this](const Value& v) { sent.push_back(v.toInteger()); });
    port->onLineGone.link([this](const Value&) { ++linesGone; });
    port->PortName.link([this] { return Value::string(name); });
  }
  // The port number reported, or -1 when nothing was reported.
  int open(const std::string& portName) {
    name = portName;
    opened.clear();
    port->doOpenPort(Value());
    return opened.size() == 1 ? opened[0] : -1;
  }
  std::vector<std::string> list() {
    listed.clear();
    port->doEnumPorts(Value());
    return listed;
  }
};

struct LinkOnPty : ::testing::Test {
  TempDir ports;
  PtyPair device;
  serial::ChainLoop loop;
  PortElement element{ports.path(), loop};

  LinkOnPty() { fs::create_symlink(device.slavePath(), ports.file("COM7")); }
  bool waitForChunks(std::size_t count) {
    return loop.runUntil([&] { return element.chunks.size() >= count; }, 10s);
  }
};

TEST_F(LinkOnPty, OpensWithTheDevicesLineSettings) {
  // Pseudo-terminals refuse the modem-line calls; the open must not fail over that.
  ASSERT_EQ(element.open("COM7"), 7);
  serial::LineSettingsReadBack line;
  ASSERT_TRUE(serial::readLineSettings(device.keptSlave(), line));
  EXPECT_EQ(line.inputRate, 38462u);
  EXPECT_EQ(line.outputRate, 38462u);
  EXPECT_TRUE(line.raw8N1);
  EXPECT_TRUE(line.noFlowControl);
  EXPECT_TRUE(line.noProcessing);
  EXPECT_TRUE(line.readsNeverWait);
  EXPECT_EQ(element.open("COM7"), -1) << "opening an open port reports nothing";
}

TEST_F(LinkOnPty, BytesCrossTheLineUnchangedBothWays) {
  ASSERT_EQ(element.open("com7"), 7);
  element.port->doSend(Value::string("VERS"));
  EXPECT_EQ(device.receive(5, 200ms), "VERS") << "exactly four bytes, nothing added";

  std::string everyByte;
  for (int b = 0; b < 256; ++b) everyByte.push_back(static_cast<char>(b));
  element.port->doSend(Value::string(everyByte));
  EXPECT_EQ(device.receive(256, 10s), everyByte);
  EXPECT_EQ(element.sent, (std::vector<int>{4, 256}));

  const std::string special("\x00\x11\x13\r\n\x7f\xff\x03\x04\x1a\x1c", 11);
  device.send(special);
  ASSERT_TRUE(waitForChunks(1));
  EXPECT_EQ(element.chunks, (std::vector<std::string>{special}));
}

TEST_F(LinkOnPty, ClosingRightAfterAWriteLeavesTheBytesOnTheLine) {
  // "PUSK" is the last thing written before the port closes, and the device boots on it.
  // The device here reads only after the close, as a slow reader on the other side would.
  ASSERT_EQ(element.open("COM7"), 7);
  element.port->doSend(Value::string("PUSK"));
  element.port->doClosePort(Value());
  EXPECT_EQ(device.receive(4, 2s), "PUSK");
}

// Pauses inside a reply, as a USB adapter's timer makes them: while the identification is
// awaited they are bridged, once the link hands bytes over at once they are not.
struct PausedReplyCase {
  const char* name;
  bool atOnce;
  std::chrono::milliseconds pause;
  bool oneChunk;
};

class PausedReply : public LinkOnPty, public ::testing::WithParamInterface<PausedReplyCase> {};

TEST_P(PausedReply, IsDeliveredAsTheReceptionSays) {
  ASSERT_EQ(element.open("COM7"), 7);
  if (GetParam().atOnce) element.port->doReceiveAtOnce(Value());
  const std::vector<std::string> pieces = {"QUORVAN", "DELL A1", " 8.5"};
  std::thread device_([&] {
    for (const std::string& piece : pieces) {
      device.send(piece);
      std::this_thread::sleep_for(GetParam().pause);
    }
  });
  const std::string whole = "QUORVANDELL A1 8.5";
  const auto joined = [&] {
    std::string all;
    for (const auto& c : element.chunks) all += c;
    return all;
  };
  ASSERT_TRUE(loop.runUntil([&] { return joined().size() >= whole.size(); }, 10s));
  device_.join();
  EXPECT_EQ(joined(), whole);
  if (GetParam().oneChunk) {
    EXPECT_EQ(element.chunks.size(), 1u);
  } else {
    EXPECT_GE(element.chunks.size(), 2u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Receptions, PausedReply,
    ::testing::Values(PausedReplyCase{"WholeReplyBridges8ms", false, 8ms, true},
                      PausedReplyCase{"AtOnceHandsOverEachPiece", true, 30ms, false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(LinkOnPty, AbortingEndsAWriteThatTheLineDoesNotTake) {
  ASSERT_EQ(element.open("COM7"), 7);
  // The other side stops the line: nothing more can be written until it restarts.
  ASSERT_EQ(::tcflow(device.keptSlave(), TCOOFF), 0);
  std::thread stopper([&] {
    std::this_thread::sleep_for(200ms);
    element.port->abortTransfers();
  });
  element.port->doSend(Value::string(std::string(256, 'x')));
  stopper.join();
  ASSERT_EQ(element.sent.size(), 1u);
  EXPECT_LT(element.sent[0], 256) << "the write claims bytes the line never took";
  // Once aborted, a write gives up at once instead of waiting out its time-out again, and
  // the close does not wait for the stopped line either.
  element.port->doSend(Value::string(std::string(256, 'y')));
  element.port->doClosePort(Value());
  ::tcflow(device.keptSlave(), TCOON);
  EXPECT_FALSE(element.port->isOpen());
}

TEST_F(LinkOnPty, AWriteToAStoppedLineGivesUpAtItsTimeOutWithoutSpinning) {
  // The same time-out rule as on the device's line, scaled down: 1 ms a byte, 100 ms a call.
  PortElement quick(ports.path(), loop, {std::chrono::milliseconds(1), 100ms});
  ASSERT_EQ(quick.open("COM7"), 7);
  ASSERT_EQ(::tcflow(device.keptSlave(), TCOOFF), 0);
  const double cpu0 = integration::processCpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  quick.port->doSend(Value::string(std::string(256, 'x')));
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = integration::processCpuSeconds() - cpu0;
  ::tcflow(device.keptSlave(), TCOON);
  std::printf("a write to a stopped line gave up after %.3f s, CPU %.1f ms\n", took, cpu * 1e3);
  ASSERT_EQ(quick.sent.size(), 1u);
  EXPECT_LT(quick.sent[0], 256);
  EXPECT_GE(took, 0.356) << "gave up before its time-out";
  EXPECT_LT(took, 5.0) << "the time-out did not hold";
  EXPECT_LT(cpu, 0.5 * took) << "the wait spun instead of sleeping";
}

TEST_F(LinkOnPty, AReplyInterruptedLongerThanTheQuietGapComesAsTwoChunks) {
  ASSERT_EQ(element.open("COM7"), 7);
  device.send("\x12\x34\x46");
  ASSERT_TRUE(waitForChunks(1));
  // The last byte comes after the first three were read: it is a chunk of its own.
  device.send("\x5a");
  ASSERT_TRUE(waitForChunks(2));
  EXPECT_EQ(element.chunks, (std::vector<std::string>{"\x12\x34\x46", "\x5a"}));
}

TEST_F(LinkOnPty, ClosingInsideANotificationReturnsAndDeliversNothingMore) {
  ASSERT_EQ(element.open("COM7"), 7);
  element.port->onRead.link([this](const Value& v) {
    element.chunks.push_back(v.text());
    element.port->doClosePort(Value());
  });
  device.send("first");
  ASSERT_TRUE(loop.runUntil([&] { return !element.port->isOpen(); }, 10s));
  device.send("second");
  loop.runFor(50ms);
  EXPECT_EQ(element.chunks, (std::vector<std::string>{"first"}));

  // The port opens again with a receive thread of its own.
  element.port->onRead.link([this](const Value& v) { element.chunks.push_back(v.text()); });
  ASSERT_EQ(element.open("COM7"), 7);
  device.send("third");
  ASSERT_TRUE(waitForChunks(2));
  EXPECT_EQ(element.chunks.back(), "third");
}

// Posts to a chain loop and tells how many of the tasks it posted have been queued and run.
class WatchedPoster {
 public:
  explicit WatchedPoster(serial::ChainLoop& loop) : loop_(loop) {}
  serial::PostToChainThread poster() {
    return [this](std::function<void()> task) {
      loop_.post([this, task = std::move(task)] {
        task();
        ++run_;  // on the chain thread, which is the test's own
      });
      std::lock_guard lock(mutex_);
      ++posted_;
      changed_.notify_all();
    };
  }
  bool waitForPosts(int count, std::chrono::milliseconds deadline) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, deadline, [&] { return posted_ >= count; });
  }
  int posted() {
    std::lock_guard lock(mutex_);
    return posted_;
  }
  int run() const { return run_; }

 private:
  serial::ChainLoop& loop_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int posted_ = 0;
  int run_ = 0;
};

TEST_F(LinkOnPty, ClosingWhileANotificationWaitsForTheChainThreadDeliversNothing) {
  WatchedPoster poster(loop);
  PortElement watched(ports.path(), poster.poster());
  ASSERT_EQ(watched.open("COM7"), 7);
  device.send("late");
  // The receive thread has handed the notification over and waits for it; this thread is
  // the chain thread and has not run it.
  ASSERT_TRUE(poster.waitForPosts(1, 10s));
  watched.port->doClosePort(Value());
  EXPECT_FALSE(watched.port->isOpen());
  // The hand-over that was queued runs now, and must find nothing to deliver.
  ASSERT_TRUE(loop.runUntil([&] { return poster.run() == poster.posted(); }, 10s));
  EXPECT_EQ(poster.run(), 1);
  EXPECT_TRUE(watched.chunks.empty());
}

TEST_F(LinkOnPty, AHangUpIsReportedOnceThenNothingArrivesNoCpuIsSpentAndClosingWorks) {
  ASSERT_EQ(element.open("COM7"), 7);
  EXPECT_FALSE(element.backend->lineGone());
  device.hangUp();
  ASSERT_TRUE(loop.runUntil([&] { return element.linesGone > 0; }, 10s));
  EXPECT_TRUE(element.backend->lineGone());
  loop.runFor(50ms);
  const double cpuBefore = integration::processCpuSeconds();
  loop.runFor(500ms);
  const double cpuSpent = integration::processCpuSeconds() - cpuBefore;
  std::printf("CPU over 500 ms after a hang-up: %.1f ms\n", cpuSpent * 1e3);
  EXPECT_LT(cpuSpent, 0.1);
  EXPECT_TRUE(element.chunks.empty());
  element.port->doSend(Value::string("VERS"));
  EXPECT_EQ(element.sent, (std::vector<int>{0})) << "a write on a hung-up port sends nothing";
  EXPECT_EQ(element.linesGone, 1);
  element.port->doClosePort(Value());
  EXPECT_FALSE(element.port->isOpen());
}

// How another program may hold a port: the holder is a process of its own, as a terminal
// program or `cat /dev/ttyUSB0` would be.
struct HoldCase {
  const char* name;
  std::vector<std::string> options;
};

class PortHeldElsewhere : public LinkOnPty, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(PortHeldElsewhere, IsNotListedAndDoesNotOpenUntilReleased) {
  integration::HolderProcess holder(device.slavePath(), GetParam().options);

  EXPECT_TRUE(element.list().empty());
  EXPECT_EQ(element.open("COM7"), 0);
  const serial::PortRefusal why = element.backend->lastOpenError();
  EXPECT_EQ(why.cause, serial::PortRefusal::Cause::HeldBy) << static_cast<int>(why.cause);
  ASSERT_FALSE(why.holders.empty());
  EXPECT_EQ(why.holders[0].pid, holder.pid());
  EXPECT_EQ(serial::programName(why.holders[0]), "port-holder") << why.holders[0].command;
  EXPECT_EQ(why.node, device.slavePath());
  EXPECT_EQ(element.backend->deviceNode(), device.slavePath());

  holder.release();
  EXPECT_EQ(element.list(), (std::vector<std::string>{"COM7"}));
  EXPECT_EQ(element.open("COM7"), 7);
}

INSTANTIATE_TEST_SUITE_P(
    Holds, PortHeldElsewhere,
    ::testing::Values(HoldCase{"OpenWithoutALock", {}}, HoldCase{"Locked", {"--lock"}},
                      HoldCase{"InExclusiveUse", {"--exclusive"}},
                      HoldCase{"LockedAndInExclusiveUse", {"--lock", "--exclusive"}},
                      // The other end of a line of its own is no excuse for holding ours.
                      HoldCase{"ByTheMasterOfAnotherPty", {"--own-pty"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(LinkOnPty, APortOpenHereIsHeldAgainstASecondElementToo) {
  ASSERT_EQ(element.open("COM7"), 7);
  PortElement second(ports.path(), loop);
  EXPECT_TRUE(second.list().empty());
  EXPECT_EQ(second.open("COM7"), 0);
  element.port->doClosePort(Value());
  EXPECT_EQ(second.list(), (std::vector<std::string>{"COM7"}));
  EXPECT_EQ(second.open("COM7"), 7);
}

TEST(LinkManyPorts, OneProcessDrivesSeveralPortsAtOnce) {
  TempDir ports;
  PtyPair a, b;
  fs::create_symlink(a.slavePath(), ports.file("COM12"));
  fs::create_symlink(b.slavePath(), ports.file("com3"));
  serial::ChainLoop loop;
  PortElement first(ports.path(), loop), second(ports.path(), loop);
  EXPECT_EQ(first.list(), (std::vector<std::string>{"COM3", "COM12"}));
  ASSERT_EQ(first.open("COM12"), 12);
  ASSERT_EQ(second.open("COM3"), 3);
  a.send("to twelve");
  b.send("to three");
  ASSERT_TRUE(
      loop.runUntil([&] { return first.chunks.size() == 1 && second.chunks.size() == 1; }, 10s));
  EXPECT_EQ(first.chunks[0], "to twelve");
  EXPECT_EQ(second.chunks[0], "to three");
}

// Every name here either breaks the port-name rules or names no table entry. The folder
// holds decoys that a name turned into a path would reach: a symbolic link spelled exactly
// like the name, pointing at a pseudo-terminal that must stay untouched.
TEST(LinkNames, NamesOutsideTheTableOpenNothing) {
  TempDir ports;
  PtyPair real, decoy;
  fs::create_symlink(real.slavePath(), ports.file("COM8"));
  for (const char* name :
       {"COM", "COM0", "COM256", "LPT1", "COM1000", "COM7 ", "COM7x", "com07", "x", "COM9."}) {
    fs::create_symlink(decoy.slavePath(), ports.file(name));
  }
  fs::create_directory(ports.file("COM7"));  // so that "COM7/../x" would lead to the decoy
  termios before{};
  ASSERT_EQ(::tcgetattr(decoy.keptSlave(), &before), 0);

  serial::ChainLoop loop;
  PortElement element(ports.path(), loop);
  EXPECT_EQ(element.list(), (std::vector<std::string>{"COM8"}));
  const std::string names[] = {"COM",
                               "COM0",
                               "COM256",
                               "LPT1",
                               "",
                               "COM1000",
                               "COM7/../x",
                               "COM7 ",
                               "COM7x",
                               "com07",
                               "COM9.",
                               "x",
                               "COM7",
                               std::string("COM8\0", 5),
                               "COM" + std::string(297, '8')};
  for (const std::string& name : names) {
    EXPECT_EQ(element.open(name), 0) << "'" << name << "'";
    EXPECT_FALSE(element.port->isOpen());
  }
  element.open("COM9");
  EXPECT_EQ(element.backend->lastOpenError().cause, serial::PortRefusal::Cause::NotInPortTable);
  termios after{};
  ASSERT_EQ(::tcgetattr(decoy.keptSlave(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag) << "the decoy was set up as a port";
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  int exclusive = 0;
  ASSERT_EQ(::ioctl(decoy.keptSlave(), TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);

  EXPECT_EQ(element.open("cOm8"), 8) << "the table entry itself opens";
}

}  // namespace
