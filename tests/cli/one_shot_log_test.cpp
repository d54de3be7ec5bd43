// --log without --watch, as a tray of ports meets it: each port's verdict is in the log as soon
// as that port has ended, so a run stopped later (the terminal closed, a crash) loses none of
// the verdicts already given.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>

#include "cli_process.h"
#include "json_line.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace {

using cli_tests::CliProcess;
using integration::SimProcess;
using namespace std::chrono_literals;

const std::string kCli = UPDATER_CLI;
const std::string kSim = DEVICE_SIM;

TEST(OneShotLog, EachPortIsRecordedAsItEndsNotWhenTheLastOneDoes) {
  integration::TempDir dir;
  const std::string ports = dir.file("ports");
  const std::string log = dir.file("line.log");
  // Something that answers without naming a device of ours ends at once; the slow device
  // takes about 40 s for its image.
  SimProcess foreign(kSim, ports, "COM7", {"--foreign-id"});
  const std::string slowReport = dir.file("slow.json");
  SimProcess slow(kSim, ports, "COM8", {"--slow-ms", "8", "--report", slowReport});
  CliProcess cli(kCli, {"--port", "COM7", "--port", "COM8", "--log", log}, ports);

  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (integration::readFile(log).empty() && std::chrono::steady_clock::now() < deadline) {
    cli.pump(50ms);
  }
  // A crash while the slow device is still being written.
  cli.signal(SIGKILL);
  cli.wait();
  slow.stop();
  EXPECT_FALSE(integration::SimReport::read(slowReport).flag("pusk_seen"))
      << "the run over both ports had ended";
  const auto lines = cli_tests::lines(integration::readFile(log));
  ASSERT_EQ(lines.size(), 1u) << integration::readFile(log) << cli.err();
  const auto record = cli_tests::parseJsonObject(lines[0]);
  ASSERT_TRUE(record) << lines[0];
  EXPECT_EQ(record->at("port"), "COM7");
  EXPECT_EQ(record->at("outcome"), "not-identified");
}

}  // namespace
