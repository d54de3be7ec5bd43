// A single run with --confirm as a technician meets it: the real program against the simulator
// on a pseudo-terminal, the device slow to boot, silent, naming the old version, taking its port
// away as it restarts, the port gone before the device named itself, the run stopped during
// the wait. Judged at the device (its image file and report), by the exit code, the JSON and
// the log.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/cli/outcome_words.h"
#include "cli_process.h"
#include "json_line.h"
#include "line/confirmed_update.h"
#include "support/open_watch.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using cli_tests::CliProcess;
using integration::SimProcess;
using integration::SimReport;
using integration::TempDir;
using Strings = std::vector<std::string>;

const std::string kCli = UPDATER_CLI;
const std::string kSim = DEVICE_SIM;
const std::string kImageFile = GUARD_IMAGE_FILE;
const std::string kOld = "QUORVANDELL A1 8.4";
const std::string kNew = "QUORVANDELL A1 8.5";

// The simulator's pty published as COM7. With `countOpens` the test makes the port's link
// itself, so that every open of the pty is counted from before the run can see it; a device
// whose port goes away needs the simulator's own link, which it removes and makes anew.
struct Bench {
  TempDir dir;
  std::string ports = dir.file("ports");
  std::string log = dir.file("line.log");
  std::string report = dir.file("sim.json");
  std::string image = dir.file("sim.bin");
  std::unique_ptr<SimProcess> sim;
  std::unique_ptr<integration::OpenWatch> opens;

  explicit Bench(const Strings& device, bool countOpens = true) {
    Strings options = {"--image-out", image, "--report", report};
    options.insert(options.end(), device.begin(), device.end());
    sim = std::make_unique<SimProcess>(kSim, countOpens ? dir.file("unseen") : ports, "COM7",
                                       options);
    if (countOpens) {
      opens = std::make_unique<integration::OpenWatch>(Strings{sim->slavePath()});
      std::filesystem::create_directories(ports);
      std::filesystem::create_symlink(sim->slavePath(), ports + "/COM7");
    }
  }
  std::unique_ptr<CliProcess> confirm(const std::string& bootWait) const {
    return std::make_unique<CliProcess>(
        kCli,
        Strings{"--port", "COM7", "--confirm", "--boot-wait", bootWait, "--json", "--log", log},
        ports);
  }

  // The device restarts and its port goes away for `ms`, coming back as a new pty under the
  // same name, as a native USB device re-enumerates. Told once "PUSK" has arrived rather than
  // by --reenumerate-after-pusk: a port gone within microseconds of "PUSK" can fail its drain,
  // and the run would end before any restart.
  void awayAtPusk(const std::string& ms) {
    ASSERT_TRUE(sim->waitForLine("PUSK", 30s)) << "no PUSK";
    ASSERT_TRUE(sim->command("hangup " + ms)) << sim->commandError();
  }
  SimReport device() const { return SimReport::read(report + ".dev1"); }
  // Proof of an update at the device: exactly the image after a single "VERS", then "PUSK",
  // then only "VERS".
  void expectUpdated() const {
    const SimReport r = device();
    EXPECT_TRUE(integration::readFile(image + ".dev1") == integration::readFile(kImageFile))
        << "the device did not get exactly the image";
    EXPECT_EQ(r.number("queries"), 1) << "asked again before the image";
    EXPECT_TRUE(r.flag("pusk_seen"));
    EXPECT_EQ(r.number("bytes_after_image"), 0);
    EXPECT_EQ(static_cast<long>(r.number("bytes_after_pusk")) % 4, 0)
        << "something other than VERS came after PUSK";
  }
  std::vector<std::map<std::string, std::string>> records() const {
    return cli_tests::logRecords(log);
  }
};

// The run's one JSON line; empty when it is not one whole object.
std::map<std::string, std::string> result(const CliProcess& run) {
  return cli_tests::parseJsonObject(run.out().substr(0, run.out().find('\n')))
      .value_or(std::map<std::string, std::string>{});
}

// What the device names after "PUSK", on its held line or on the port it comes back on, is the
// verdict; anything but the edition's version is an update whose restart is not confirmed.
TEST(Confirm, TheRestartIsJudgedByWhatTheDeviceNames) {
  struct Case {
    const char* name;
    Strings device;
    std::string awayAtPusk;  // how long the port is away from "PUSK" on (ms), when it goes
    int exitCode;
    std::string boot;
    std::string versionAfter;
  };
  const Case cases[] = {
      {"slow boot",
       {"--id", kOld, "--after-pusk-id", kNew, "--boot-ms", "1500"},
       "",
       0,
       "confirmed",
       "8.5"},
      {"names the old version",
       {"--id", kOld, "--after-pusk-id", kOld},
       "",
       4,
       "other-version",
       "8.4"},
      {"silent", {"--id", kOld}, "", 4, "silent", "null"},
      {"port back 1.5 s after PUSK",
       {"--id", kOld, "--after-pusk-id", kNew},
       "1500",
       0,
       "confirmed",
       "8.5"},
      {"port back, naming the old version",
       {"--id", kOld, "--after-pusk-id", kOld},
       "1500",
       4,
       "other-version",
       "8.4"},
      {"port not back within the wait",
       {"--id", kOld, "--after-pusk-id", kNew},
       "8000",
       4,
       "silent",
       "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b(c.device, c.awayAtPusk.empty());
    auto run = b.confirm("6");
    if (!c.awayAtPusk.empty()) b.awayAtPusk(c.awayAtPusk);
    EXPECT_EQ(run->wait(), c.exitCode) << run->out() << run->err();
    const auto json = result(*run);
    EXPECT_EQ(json.count("outcome") ? json.at("outcome") : "-", "updated") << run->out();
    EXPECT_EQ(json.count("boot") ? json.at("boot") : "-", c.boot) << run->out();
    EXPECT_EQ(json.count("version_after") ? json.at("version_after") : "-", c.versionAfter);
    if (b.opens) {
      EXPECT_EQ(b.opens->takeOpens().at(b.sim->slavePath()), 1) << "the port was opened anew";
    }
    b.sim->stop();
    b.expectUpdated();
    if (c.boot != "silent") {
      EXPECT_GE(b.device().number("queries_after_pusk"), 1) << "never asked after PUSK";
    }
    const auto records = b.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].at("boot"), c.boot);
  }
}

// A port that hangs up as soon as it is open, before the update could begin on it (a device
// unplugged that moment): the run ends at once as line gone, whatever its boot wait. Its own
// backend, since a pseudo-terminal cannot be timed into that gap.
class VanishingBackend : public serial::SerialBackend {
 public:
  explicit VanishingBackend(serial::PostToChainThread post) : post_(std::move(post)) {}
  std::vector<std::string> listFreePorts() override { return {}; }
  bool open(const std::string&, std::function<void()> notification) override {
    post_(std::move(notification));  // the hang-up, first thing on the line
    return true;
  }
  void close() override {}
  std::optional<std::size_t> write(std::string_view) override { return std::nullopt; }
  bool drain() override { return false; }
  void setReception(serial::Reception) override {}
  void discardInput() override {}
  void abortTransfers() override {}
  std::size_t bytesWaiting() override { return 0; }
  std::optional<std::string> read(std::size_t) override { return std::nullopt; }
  std::string deviceNode() const override { return "/dev/vanishing"; }
  bool lineGone() const override { return true; }

 private:
  serial::PostToChainThread post_;
};

TEST(Confirm, APortThatHangsUpAsItOpensEndsTheRunAtOnce) {
  const std::vector<std::uint8_t> image(256, 0x5A);
  line::ConfirmedUpdate run(
      "COM7", image,
      [](serial::PostToChainThread post) { return std::make_unique<VanishingBackend>(post); },
      [] {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
      },
      "8.5", 600);
  run.start();
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (!run.progress().finished && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(10ms);
  }
  const bool ended = run.progress().finished;
  if (!ended) run.interrupt();
  const run::Outcome o = run.join();
  ASSERT_TRUE(ended) << "the run went on without its line";
  EXPECT_EQ(o.kind, run::Outcome::Kind::LineGone);
  EXPECT_EQ(o.block, -1);
  EXPECT_EQ(o.node, "/dev/vanishing");
  EXPECT_EQ(cli::exitCodeFor(std::vector{o}), 2);
}

// The port goes while the device takes its time to answer the run's "VERS": the run ends at
// once as line gone, long before any boot wait, with nothing written and nothing recorded.
TEST(Confirm, APortGoneBeforeTheTransferEndsTheRunAtOnce) {
  Bench b({"--id", kOld, "--after-pusk-id", kNew, "--id-delay-ms", "5000"});
  auto run = b.confirm("30");
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (b.opens->takeOpens()[b.sim->slavePath()] == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), end) << "the run never opened the port";
    std::this_thread::sleep_for(1ms);
  }
  // Its question is out by now; the port stays away for longer than the test waits.
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(b.sim->command("hangup 60000"));
  EXPECT_EQ(run->wait(10s), 2) << run->out() << run->err();
  const auto json = result(*run);
  EXPECT_EQ(json.count("outcome") ? json.at("outcome") : "-", "line-gone") << run->out();
  b.sim->stop();
  EXPECT_EQ(b.device().number("queries"), 1);
  EXPECT_EQ(b.device().number("bytes_received"), 0) << "written after its question";
  EXPECT_TRUE(b.records().empty());
}

// Ctrl+C or SIGTERM while the device restarts, on its held line or while its port is away: the
// update is recorded with its restart not awaited, and the exit code says the run was stopped.
TEST(Confirm, AStopDuringTheBootWaitIsTheRunsExitCode) {
  struct Case {
    const char* name;
    Strings device;
    std::string awayAtPusk;
    int signal;
    int exitCode;
  };
  const Case cases[] = {
      {"Ctrl+C, silent device", {"--id", kOld}, "", SIGINT, 130},
      {"SIGTERM, silent device", {"--id", kOld}, "", SIGTERM, 143},
      {"SIGTERM, port away", {"--id", kOld, "--after-pusk-id", kNew}, "60000", SIGTERM, 143},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b(c.device, c.awayAtPusk.empty());
    auto run = b.confirm("60");
    if (c.awayAtPusk.empty()) {
      ASSERT_TRUE(b.sim->waitForLine("PUSK", 30s));
    } else {
      b.awayAtPusk(c.awayAtPusk);
    }
    std::this_thread::sleep_for(1500ms);
    run->signal(c.signal);
    EXPECT_EQ(run->wait(10s), c.exitCode) << run->out() << run->err();
    const auto json = result(*run);
    EXPECT_EQ(json.count("outcome") ? json.at("outcome") : "-", "updated") << run->out();
    EXPECT_EQ(json.count("boot") ? json.at("boot") : "-", "null") << run->out();
    b.sim->stop();
    b.expectUpdated();
    const auto records = b.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].at("boot"), "null");
  }
}

// Several ports: a failure on one outranks an unconfirmed restart on another, which outranks a
// confirmed one.
TEST(Confirm, AFailureOutranksAnUnconfirmedRestart) {
  struct Case {
    const char* name;
    Strings second;
    int exitCode;
  };
  const Case cases[] = {
      {"confirmed and silent", {"--id", kOld}, 4},
      {"failed and silent", {"--id", kOld, "--wrong-crc-at", "3"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string ports = dir.file("ports");
    SimProcess confirmed(kSim, ports, "COM7", {"--id", kOld, "--after-pusk-id", kNew});
    SimProcess silent(kSim, ports, "COM8", {"--id", kOld});
    SimProcess second(kSim, ports, "COM9", c.second);
    CliProcess run(
        kCli,
        {"--port", "COM7", "--port", "COM8", "--port", "COM9", "--confirm", "--boot-wait", "2"},
        ports);
    EXPECT_EQ(run.wait(), c.exitCode) << run.out() << run.err();
  }
}

}  // namespace
