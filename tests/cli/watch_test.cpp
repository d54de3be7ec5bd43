// --watch and --log as a production line meets them: the real program against simulators that
// are connected and disconnected (started and stopped, their port links created and removed)
// on real pseudo-terminals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>

#include "cli_process.h"
#include "json_line.h"
#include "link/posix/port_status.h"
#include "released_port.h"
#include "support/open_watch.h"
#include "support/pty_pair.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace {

using cli_tests::CliProcess;
using cli_tests::expectReleased;
using cli_tests::Streams;
using integration::OpenWatch;
using integration::PtyPair;
using integration::SimProcess;
using integration::SimReport;
using integration::TempDir;
using namespace std::chrono_literals;

const std::string kCli = UPDATER_CLI;
const std::string kSim = DEVICE_SIM;
const std::string kImageFile = GUARD_IMAGE_FILE;

// One device on the line: a simulator published as a port while it runs.
struct Device {
  std::unique_ptr<SimProcess> sim;
  std::string image;
  std::string report;
  std::string node;
  std::string link;  // the port's link when the test made it (see Line::connectCounted)
  std::unique_ptr<OpenWatch> opens;
  bool puskSeen = false;

  bool waitForPusk() {
    if (!puskSeen) puskSeen = sim->waitForLine("PUSK", 20s);
    return puskSeen;
  }
  // Taken away: the simulator stops and its port link goes.
  SimReport disconnect() {
    if (sim) sim->stop();
    sim.reset();
    if (!link.empty()) std::filesystem::remove(link);
    return SimReport::read(report);
  }
  // Proof of an update at the device: exactly the image, then "PUSK", then at most the watch's
  // own "VERS" queries (new firmware that stays connected is asked whether it is still there).
  void expectUpdated(const std::string& what) {
    ASSERT_TRUE(sim);
    EXPECT_TRUE(waitForPusk()) << what << ": the device never saw PUSK";
    const SimReport r = disconnect();
    EXPECT_TRUE(integration::readFile(image) == integration::readFile(kImageFile))
        << what << ": the device did not get exactly the image";
    EXPECT_TRUE(r.flag("pusk_seen")) << what;
    EXPECT_EQ(r.number("bytes_after_image"), 0) << what;
    EXPECT_EQ(r.number("bytes_after_pusk"), 4 * r.number("queries_after_pusk"))
        << what << ": something other than VERS came after PUSK";
  }
};

struct Line {
  TempDir dir;
  std::string ports = dir.file("ports");
  std::string log = dir.file("line.log");
  int devices = 0;

  Device connect(const std::string& port, std::vector<std::string> options = {}) {
    return start(port, std::move(options), ports);
  }
  // The same, with every open of the device's node counted from before the watch can see it:
  // the simulator publishes its link elsewhere, and the port appears once the count runs.
  Device connectCounted(const std::string& port, std::vector<std::string> options = {}) {
    Device d = start(port, std::move(options), dir.file("unseen"));
    d.opens = std::make_unique<OpenWatch>(std::vector{d.node});
    std::filesystem::create_directories(ports);
    d.link = ports + "/" + port;
    std::filesystem::create_symlink(d.node, d.link);
    return d;
  }
  // A simulator named `port`, its link published in `portsDir`, its record in the test's folder.
  Device start(const std::string& port, std::vector<std::string> options,
               const std::string& portsDir) {
    Device d;
    const std::string name = "dev" + std::to_string(++devices);
    d.image = dir.file(name + ".bin");
    d.report = dir.file(name + ".json");
    options.insert(options.end(), {"--image-out", d.image, "--report", d.report});
    // A board of a batch still at the old firmware, unless the test names another: one at the
    // edition's version is never written.
    if (std::find(options.begin(), options.end(), "--id") == options.end() &&
        std::find(options.begin(), options.end(), "--foreign-id") == options.end()) {
      options.insert(options.end(), {"--id", "QUORVANDELL A1 8.4"});
    }
    // New firmware names itself when asked, as the watch expects after a restart, unless the
    // test says otherwise.
    if (std::find(options.begin(), options.end(), "--after-pusk-id") == options.end()) {
      const auto id = std::find(options.begin(), options.end(), "--id");
      const std::string designation =
          id != options.end() && id + 1 != options.end() ? (id + 1)->substr(12, 2) : "A1";
      options.insert(options.end(), {"--after-pusk-id", "QUORVANDELL " + designation + " 8.5"});
    }
    d.sim = std::make_unique<SimProcess>(kSim, portsDir, port, options);
    d.node = d.sim->slavePath();
    return d;
  }
  std::vector<std::map<std::string, std::string>> records() const {
    return cli_tests::logRecords(log);
  }
};

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Reads the watch's events until `what` has come `times` times in all.
bool waitForEvents(CliProcess& cli, const std::string& what, std::size_t times,
                   std::chrono::milliseconds deadline = 20s) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (count(cli.err(), what) < times) {
    if (std::chrono::steady_clock::now() > end) return false;
    cli.pump(50ms);
  }
  return true;
}

// Lets the watch run this long, reading its events meanwhile.
void keepWatching(CliProcess& cli, std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  for (auto now = std::chrono::steady_clock::now(); now < end;
       now = std::chrono::steady_clock::now()) {
    cli.pump(std::chrono::duration_cast<std::chrono::milliseconds>(end - now));
  }
}

std::vector<std::string> watchArgs(const Line& line, const std::vector<std::string>& ports) {
  std::vector<std::string> args = {"--watch", "--log", line.log};
  for (const std::string& p : ports) args.insert(args.end(), {"--port", p});
  return args;
}

// Three ports, five devices on each, one after another: every device updated once, with its
// record; each next device is connected once the watch has seen the last one go.
TEST(Watch, FifteenDevicesOnThreePortsEachUpdatedAndRecordedOnce) {
  Line line;
  const std::vector<std::string> ports = {"COM7", "COM8", "COM9"};
  CliProcess cli(kCli, watchArgs(line, ports), line.ports);
  std::set<std::string> devices;  // port and firmware version: each device's own
  for (int round = 1; round <= 5; ++round) {
    std::vector<Device> tray;
    for (const std::string& port : ports) {
      const std::string version = "7." + std::to_string(round);
      tray.push_back(line.connect(port, {"--id", "QUORVANDELL A1 " + version}));
      devices.insert(port + " " + version);
    }
    for (std::size_t i = 0; i < ports.size(); ++i) {
      tray[i].expectUpdated(ports[i] + " round " + std::to_string(round));
    }
    for (const std::string& port : ports) {
      ASSERT_TRUE(waitForEvents(cli, port + ": device disconnected", round)) << cli.err();
    }
  }
  cli.signal(SIGINT);
  EXPECT_EQ(cli.wait(), 130) << cli.err();
  EXPECT_NE(cli.out().find("15 updated, 0 failed"), std::string::npos) << cli.out();

  const auto records = line.records();
  ASSERT_EQ(records.size(), 15u);
  std::set<std::string> recorded;
  for (const auto& r : records) {
    EXPECT_EQ(r.at("outcome"), "updated");
    EXPECT_EQ(r.at("reason"), "null");
    EXPECT_EQ(r.at("blocks_acknowledged"), "508");
    EXPECT_EQ(r.at("program"), "updater-guard-cli");
    EXPECT_EQ(r.at("image_sha256").size(), 64u);
    EXPECT_EQ(r.at("time").size(), 24u) << r.at("time");
    EXPECT_EQ(r.at("usb_id"), "null");  // a pseudo-terminal is on no USB
    recorded.insert(r.at("port") + " " + r.at("version"));
  }
  EXPECT_EQ(recorded, devices) << "a device recorded twice, or one missing";
}

// Without --port every port that appears is watched; one that was there at the start is left
// alone (opening it could reset what is connected) until it has gone and come back.
TEST(Watch, WithoutPortsEveryPortThatAppearsIsWatched) {
  Line line;
  Device there = line.connect("COM7");
  CliProcess cli(kCli, {"--watch", "--log", line.log}, line.ports);
  ASSERT_TRUE(waitForEvents(cli, "watching every port that appears", 1)) << cli.err();
  Device plugged = line.connect("COM8");
  plugged.expectUpdated("a port that appeared");
  EXPECT_EQ(there.disconnect().number("queries"), 0) << "a port there at the start was opened";
  keepWatching(cli, 1500ms);  // seen gone
  Device back = line.connect("COM7");
  back.expectUpdated("a port that came back");
  cli.signal(SIGINT);
  EXPECT_EQ(cli.wait(), 130) << cli.err();
  EXPECT_EQ(count(cli.err(), "port appeared; watching it"), 2u) << cli.err();
  const auto records = line.records();
  ASSERT_EQ(records.size(), 2u) << cli.err() << integration::readFile(line.log);
  EXPECT_EQ(records[0].at("port"), "COM8");
  EXPECT_EQ(records[1].at("port"), "COM7");
}

// New firmware that still answers "VERS" stays the same device: asked, never written again.
// The port is opened once for the whole device, however often it is asked: finding it,
// writing it and watching for it to go all run on that one open (opening raises DTR and RTS,
// and many boards reset on that), and nothing but the image follows its one answer.
TEST(Watch, ADeviceThatStaysConnectedIsNotUpdatedAgain) {
  Line line;
  CliProcess cli(kCli, watchArgs(line, {"COM7"}), line.ports);
  Device d = line.connectCounted("COM7", {"--after-pusk-id", "QUORVANDELL A1 8.5"});
  ASSERT_TRUE(d.waitForPusk());
  // Longer than the silence that would count as gone.
  keepWatching(cli, 4500ms);
  const std::string node = d.node;
  const auto opens = d.opens->takeOpens();
  d.expectUpdated("COM7");
  const SimReport r = SimReport::read(d.report);
  EXPECT_GE(r.number("queries_after_pusk"), 5) << "the device was not asked whether it is there";
  EXPECT_EQ(r.number("queries"), 1) << "asked again between its answer and the image";
  EXPECT_EQ(opens.at(node), 1) << "the port was opened anew";
  EXPECT_EQ(count(cli.err(), "device disconnected"), 0u) << cli.err();
  cli.signal(SIGINT);
  EXPECT_EQ(cli.wait(), 130);
  EXPECT_EQ(line.records().size(), 1u);
}

// While the watch waits for a device the port is opened once and held, however often "VERS"
// goes out, one at a time. Something that answers two asks in a row without naming a device
// of ours is recorded once, then only counts as still there; when it stops answering it has
// gone, and the line is still the one open.
TEST(Watch, APortIsOpenedOnceForAWholeWaitHoweverOftenItIsAsked) {
  Line line;
  std::filesystem::create_directories(line.ports);
  PtyPair pair;
  OpenWatch opens({pair.slavePath()});
  std::filesystem::create_symlink(pair.slavePath(), line.ports + "/COM7");
  CliProcess cli(kCli, watchArgs(line, {"COM7"}), line.ports);
  // Seven seconds of waiting for a device, with nothing that answers: each ask is given the
  // time a single run gives a device to answer.
  const std::string asked = pair.receive(1 << 16, 7s);
  EXPECT_GE(count(asked, "VERS"), 2u) << asked;
  EXPECT_EQ(asked.size(), 4 * count(asked, "VERS")) << "something other than VERS: " << asked;
  EXPECT_EQ(opens.takeOpens().at(pair.slavePath()), 1) << "the port was opened anew for asks";

  // A byte nobody asked for is no device.
  pair.send(std::string(1, '\0'));
  const std::string foreign = "OTHERDEVICE B2 1.0";
  // It answers every ask for longer than the silence that would count as gone.
  for (int ask = 0; ask < 8; ++ask) {
    ASSERT_EQ(pair.receive(4, 4s), "VERS") << ask;
    pair.send(foreign);
  }
  ASSERT_TRUE(waitForEvents(cli, "COM7: device disconnected", 1)) << cli.err();
  EXPECT_EQ(count(cli.err(), "no device identified"), 1u) << cli.err();
  EXPECT_EQ(opens.takeOpens().at(pair.slavePath()), 0) << "the port was opened anew";
  // Unplugged: the line hangs up and the port's link goes, as the simulator's does. A link
  // left behind would name a pty number the system may give the next test's device.
  pair.hangUp();
  std::filesystem::remove(line.ports + "/COM7");
  ASSERT_TRUE(waitForEvents(cli, "COM7: port not there", 1)) << cli.err();
  cli.signal(SIGINT);
  EXPECT_EQ(cli.wait(), 130) << cli.err();
  const auto records = line.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].at("outcome"), "not-identified");
  EXPECT_EQ(records[0].at("node"), pair.slavePath());
  EXPECT_NE(records[0].at("reason").find(foreign), std::string::npos) << records[0].at("reason");
}

// A device that fails and restarts into its bootloader names itself again, as the next board of
// its batch would: it is written again, but a port that keeps failing stops after three writes
// and says so, sending nothing more; once the device has been taken away, the next one on the
// port is updated.
TEST(Watch, AFailedDeviceThatKeepsRestartingIsWrittenThreeTimesAtMost) {
  Line line;
  CliProcess cli(kCli, watchArgs(line, {"COM7"}), line.ports);
  Device failing = line.connect("COM7", {"--wrong-crc-at", "5", "--restart-after-idle-ms", "300"});
  ASSERT_TRUE(waitForEvents(cli, "transfer failed", 3, 40s)) << cli.err();
  ASSERT_TRUE(waitForEvents(cli, "COM7: CHECK: written 3 times", 1)) << cli.err();
  keepWatching(cli, 7000ms);
  const SimReport r = failing.disconnect();
  EXPECT_GE(r.number("queries"), 1) << "the device was not asked whether it is there";
  EXPECT_EQ(r.number("bytes_received"), 0) << "image bytes went out again after the restart";
  ASSERT_TRUE(waitForEvents(cli, "COM7: device disconnected", 1)) << cli.err();

  Device next = line.connect("COM7");
  next.expectUpdated("the next device");
  cli.signal(SIGINT);
  EXPECT_EQ(cli.wait(), 130);
  EXPECT_NE(cli.out().find("1 updated, 3 failed"), std::string::npos) << cli.out();
  const auto records = line.records();
  ASSERT_EQ(records.size(), 4u);
  for (int i : {0, 1, 2}) {
    EXPECT_EQ(records[i].at("outcome"), "transfer-failed");
    EXPECT_EQ(records[i].at("reason").rfind("{\"kind\":\"wrong-reply\",\"block\":5,", 0), 0u)
        << records[i].at("reason");
  }
  EXPECT_EQ(records[3].at("outcome"), "updated");
}

// A port that stopped for the operator sends nothing until Enter; then it asks again, and the
// device that kept restarting into its bootloader is written again.
TEST(Watch, EnterGoesOnWithAPortThatStoppedForTheOperator) {
  Line line;
  Streams typed;
  typed.inputPipe = true;
  CliProcess cli(kCli, watchArgs(line, {"COM7"}), line.ports, typed);
  Device failing = line.connect("COM7", {"--wrong-crc-at", "5", "--restart-after-idle-ms", "300"});
  ASSERT_TRUE(waitForEvents(cli, "COM7: CHECK: written 3 times", 1, 40s)) << cli.err();
  keepWatching(cli, 2000ms);
  EXPECT_EQ(count(cli.err(), "transfer failed"), 3u) << "written while it waited: " << cli.err();
  cli.type("\n");
  ASSERT_TRUE(waitForEvents(cli, "transfer failed", 4)) << "Enter did not go on: " << cli.err();
  cli.signal(SIGINT);
  EXPECT_EQ(cli.wait(), 130) << cli.err();
  EXPECT_GE(line.records().size(), 4u);
}

// The adapter is pulled out mid-transfer: line gone, recorded, and the port watched again.
TEST(Watch, APortThatVanishesMidTransferIsRecordedAndWatchedAgain) {
  Line line;
  CliProcess cli(kCli, watchArgs(line, {"COM7"}), line.ports);
  Device pulled = line.connect("COM7", {"--hangup-after", "100"});
  ASSERT_TRUE(waitForEvents(cli, "line gone", 1)) << cli.err();
  const SimReport r = pulled.disconnect();
  EXPECT_EQ(r.number("blocks_received"), 101) << "the device got more after its line went";
  EXPECT_EQ(r.number("bytes_received"), 101 * 256);
  ASSERT_TRUE(waitForEvents(cli, "COM7: device disconnected", 1)) << cli.err();

  Device next = line.connect("COM7");
  next.expectUpdated("after the port came back");
  cli.signal(SIGINT);
  EXPECT_EQ(cli.wait(), 130);
  const auto records = line.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].at("outcome"), "line-gone");
  EXPECT_EQ(records[0].at("reason"), "{\"kind\":\"line-gone\",\"after_block\":101}");
  EXPECT_EQ(records[1].at("outcome"), "updated");
}

// Ctrl+C while one port writes and another holds an updated device: the transfer ends as
// interrupted and is recorded so, both ports are released, the summary comes, exit 130.
TEST(Watch, CtrlCMidTransferRecordsItReleasesEveryPortAndSums) {
  Line line;
  CliProcess cli(kCli, watchArgs(line, {"COM7", "COM8"}), line.ports);
  Device done = line.connect("COM8", {"--after-pusk-id", "QUORVANDELL A1 8.5"});
  ASSERT_TRUE(done.waitForPusk());
  Device writing = line.connect("COM7", {"--paced"});
  ASSERT_TRUE(waitForEvents(cli, "COM7: device identified", 1)) << cli.err();
  keepWatching(cli, 500ms);
  cli.signal(SIGINT);
  EXPECT_EQ(cli.wait(10s), 130) << cli.err();
  expectReleased(writing.node);
  expectReleased(done.node);
  EXPECT_NE(cli.out().find("1 updated, 1 failed"), std::string::npos) << cli.out();
  EXPECT_NE(cli.out().find("COM7 (" + writing.node + "): interrupted after"), std::string::npos)
      << cli.out();
  const auto records = line.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].at("outcome"), "interrupted");
  EXPECT_EQ(records[1].at("port"), "COM7");
  EXPECT_FALSE(writing.disconnect().flag("pusk_seen"));
}

// A log that cannot be written stops the watch before it touches another device; a transfer
// already under way elsewhere ends (its verdict shown, not recorded); the exit code says 74.
TEST(Watch, ALogOnAFullDiskStopsTheWatchBeforeTheNextDevice) {
  Line line;
  CliProcess cli(
      kCli, {"--watch", "--log", "/dev/full", "--port", "COM7", "--port", "COM8", "--port", "COM9"},
      line.ports);
  Device slow = line.connect("COM9", {"--slow-ms", "8"});
  ASSERT_TRUE(waitForEvents(cli, "COM9: device identified", 1)) << cli.err();
  Device first = line.connect("COM7");
  first.expectUpdated("COM7");
  ASSERT_TRUE(waitForEvents(cli, "the log could not be written", 1)) << cli.err();
  // Every watched port says that the line stopped, not only the one whose record failed.
  for (const char* port : {"COM7", "COM8", "COM9"}) {
    EXPECT_TRUE(waitForEvents(cli, std::string(port) + ": LINE STOPPED: ", 1)) << cli.err();
  }
  Device untouched = line.connect("COM8");
  EXPECT_EQ(cli.wait(30s), 74) << cli.err();
  EXPECT_NE(cli.err().find("no further device was touched"), std::string::npos) << cli.err();
  slow.expectUpdated("the transfer under way");
  const SimReport r = untouched.disconnect();
  EXPECT_EQ(r.number("queries"), 0) << "a device was touched after the log failed";
  EXPECT_EQ(r.number("bytes_received"), 0);
  // Without --watch the log is opened before any port is touched.
  Device waiting = line.connect("COM7");
  CliProcess once(kCli, {"--port", "COM7", "--log", line.dir.file("no/such/dir.log")}, line.ports);
  EXPECT_EQ(once.wait(), 74);
  EXPECT_NE(once.err().find("no port was touched"), std::string::npos) << once.err();
  EXPECT_EQ(waiting.disconnect().number("queries"), 0);
}

}  // namespace
