#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "cli_process.h"
#include "recorder.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"
#include "writer/checksum.h"

namespace {

using cli_tests::CliProcess;
using integration::SimProcess;
using integration::SimReport;
using integration::TempDir;
using namespace std::chrono_literals;

const std::string kCli = UPDATER_CLI;
const std::string kSim = DEVICE_SIM;
const std::string kImageFile = GUARD_IMAGE_FILE;

struct Port {
  std::unique_ptr<SimProcess> sim;
  std::string image;
  std::string report;
};

// Simulators published in one port folder of the test's own.
struct Tray {
  TempDir dir;
  std::string ports = dir.file("ports");

  Port add(const std::string& name, std::vector<std::string> options = {}) {
    Port p;
    p.image = dir.file(name + ".bin");
    p.report = dir.file(name + ".json");
    options.insert(options.end(), {"--image-out", p.image, "--report", p.report});
    p.sim = std::make_unique<SimProcess>(kSim, ports, name, options);
    return p;
  }
};

std::string expectedCrcAfterBlocks(int blocks) {
  const std::string image = integration::readFile(kImageFile);
  return writer::crcToText(testing_support::referenceCrc(
      0xFFFF, image.substr(0, 256 * static_cast<std::size_t>(blocks))));
}

TEST(Cli, UpdatesADeviceAndReportsJson) {
  Tray tray;
  Port p = tray.add("COM7");
  CliProcess cli(kCli, {"--port", "com7", "--json"}, tray.ports);
  ASSERT_EQ(cli.wait(), 0) << cli.err();
  EXPECT_TRUE(p.sim->waitForLine("PUSK", 5s));
  p.sim->stop();
  EXPECT_EQ(integration::readFile(p.image), integration::readFile(kImageFile));
  const SimReport report = SimReport::read(p.report);
  EXPECT_TRUE(report.flag("pusk_seen"));
  EXPECT_EQ(report.number("bytes_after_pusk"), 0);
  const auto out = cli_tests::lines(cli.out());
  ASSERT_EQ(out.size(), 1u) << cli.out();
  EXPECT_NE(out[0].find("\"outcome\":\"updated\""), std::string::npos) << out[0];
  EXPECT_NE(out[0].find("\"device\":\"A1\",\"version\":\"8.5\",\"blocks_acknowledged\":508"),
            std::string::npos)
      << out[0];
}

struct FaultCase {
  const char* name;
  std::vector<std::string> simOptions;
  std::string port;
  int exitCode;
  std::string reasonJson;  // expected inside the JSON line
  friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

class CliFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(CliFaults, ExitCodeAndReason) {
  const FaultCase& c = GetParam();
  Tray tray;
  Port p = tray.add("COM7", c.simOptions);
  CliProcess cli(kCli, {"--port", c.port, "--json"}, tray.ports);
  EXPECT_EQ(cli.wait(), c.exitCode) << cli.err();
  EXPECT_NE(cli.out().find(c.reasonJson), std::string::npos) << cli.out();
  p.sim->stop();
  EXPECT_FALSE(SimReport::read(p.report).flag("pusk_seen"));
}

std::string wrongReplyAt(int block) {
  const std::string expected = expectedCrcAfterBlocks(block + 1);
  std::string received = expected;
  received[3] = "0123456789ABCDEF"[std::stoi(expected.substr(3), nullptr, 16) ^ 1];
  return "{\"kind\":\"wrong-reply\",\"block\":" + std::to_string(block) + ",\"expected\":\"" +
         expected + "\",\"received\":\"" + received + "\"}";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CliFaults,
    ::testing::Values(
        FaultCase{"wrong_crc", {"--wrong-crc-at", "3"}, "COM7", 1, wrongReplyAt(3)},
        FaultCase{
            "silence", {"--silent-at", "2"}, "COM7", 1, "{\"kind\":\"silence\",\"after_block\":2}"},
        FaultCase{
            "foreign_device", {"--foreign-id"}, "COM7", 2, "\"reply\":\"OTHERDEVICE B2 1.0\""},
        // A final reply is believed only after the last block; the CRC alone after the last
        // block is the start of one that never completes.
        FaultCase{"final_reply_after_block_100",
                  {"--final-at", "100"},
                  "COM7",
                  1,
                  "{\"kind\":\"wrong-reply\",\"block\":100,\"expected\":\"" +
                      expectedCrcAfterBlocks(101) + "\""},
        FaultCase{"no_final_reply",
                  {"--no-final"},
                  "COM7",
                  1,
                  "{\"kind\":\"silence\",\"after_block\":507}"},
        FaultCase{"port_missing", {}, "COM9", 3, "{\"kind\":\"not-opened\""},
        FaultCase{"bad_name", {}, "COM7/../x", 3, "is not a port name"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Cli, TwoPortsInParallelEachGetTheirImage) {
  Tray tray;
  Port a = tray.add("COM7");
  Port b = tray.add("COM8");
  CliProcess cli(kCli, {"--port", "COM7", "--port", "COM8"}, tray.ports);
  ASSERT_EQ(cli.wait(), 0) << cli.err();
  a.sim->waitForLine("PUSK", 5s);
  b.sim->waitForLine("PUSK", 5s);
  a.sim->stop();
  b.sim->stop();
  const std::string image = integration::readFile(kImageFile);
  EXPECT_EQ(integration::readFile(a.image), image);
  EXPECT_EQ(integration::readFile(b.image), image);
  EXPECT_NE(cli.out().find("COM7: updated"), std::string::npos) << cli.out();
  EXPECT_NE(cli.out().find("COM8: updated"), std::string::npos) << cli.out();
}

TEST(Cli, ListShowsEveryPortWithItsState) {
  Tray tray;
  Port freePort = tray.add("COM7");
  Port busyPort = tray.add("COM8");
  std::filesystem::create_symlink("/dev/pts/no-such-terminal", tray.ports + "/COM9");
  // Held the way this program holds a port: an advisory lock, which root cannot ignore.
  const int held = ::open(busyPort.sim->slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  CliProcess cli(kCli, {"--list", "--json"}, tray.ports);
  ASSERT_EQ(cli.wait(), 0) << cli.err();
  ::close(held);
  const auto out = cli_tests::lines(cli.out());
  ASSERT_EQ(out.size(), 3u) << cli.out();
  EXPECT_NE(out[0].find("\"port\":\"COM7\""), std::string::npos);
  EXPECT_NE(out[0].find("\"state\":\"free\""), std::string::npos) << out[0];
  EXPECT_NE(out[1].find("\"state\":\"busy\""), std::string::npos) << out[1];
  EXPECT_NE(out[1].find("cli_tests"), std::string::npos) << "names the holder: " << out[1];
  EXPECT_NE(out[2].find("\"state\":\"not-present\""), std::string::npos) << out[2];
}

TEST(Cli, ListTellsHowToGetAccessToAForbiddenPort) {
  Tray tray;
  Port p = tray.add("COM7");
  ASSERT_EQ(::chmod(p.sim->slavePath().c_str(), 0600), 0);
  std::string binary = kCli;
  std::vector<std::string> args = {"--list"};
  if (::geteuid() == 0) {
    // Root may open any device: look at the port as an ordinary user would.
    if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "running as root without setpriv";
    // The build tree may sit where that user cannot go; a copy of the program can be reached.
    std::filesystem::permissions(tray.dir.path(), std::filesystem::perms::all);
    std::filesystem::permissions(tray.ports, std::filesystem::perms::all);
    const std::string copy = tray.dir.file("updater-cli");
    std::filesystem::copy_file(kCli, copy);
    binary = "/usr/bin/setpriv";
    args = {"--reuid=65534", "--regid=65534", "--clear-groups", copy, "--list"};
  }
  CliProcess cli(binary, args, tray.ports);
  ASSERT_EQ(cli.wait(), 0) << cli.err();
  EXPECT_NE(cli.out().find("not-permitted"), std::string::npos) << cli.out();
  EXPECT_NE(cli.out().find("usermod -aG"), std::string::npos) << cli.out();
}

TEST(Cli, CtrlCStopsCleanlyAndReleasesThePort) {
  Tray tray;
  Port p = tray.add("COM7", {"--paced"});
  CliProcess cli(kCli, {"--port", "COM7", "--json"}, tray.ports);
  // Wait until the transfer is under way (a plain progress line on standard error).
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (cli.err().find("blocks") == std::string::npos && std::chrono::steady_clock::now() < end) {
    cli.pump(100ms);
  }
  ASSERT_NE(cli.err().find("blocks"), std::string::npos) << "no progress came";
  cli.signal(SIGINT);
  EXPECT_EQ(cli.wait(10s), 130) << cli.err();
  EXPECT_NE(cli.out().find("\"outcome\":\"interrupted\""), std::string::npos) << cli.out();
  const int fd = ::open(p.sim->slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the port is still held";
  ::close(fd);
}

// The device boots on "PUSK", and the program exits right after writing it: closing must
// not throw away what the other side has not read yet.
TEST(Cli, TenUnpacedRunsInARowAllDeliverPusk) {
  const std::string image = integration::readFile(kImageFile);
  for (int run = 1; run <= 10; ++run) {
    Tray tray;
    Port p = tray.add("COM7");
    CliProcess cli(kCli, {"--port", "COM7"}, tray.ports);
    ASSERT_EQ(cli.wait(), 0) << "run " << run << ": " << cli.err();
    EXPECT_TRUE(p.sim->waitForLine("PUSK", 5s)) << "run " << run;
    p.sim->stop();
    const SimReport report = SimReport::read(p.report);
    EXPECT_TRUE(report.flag("pusk_seen")) << "run " << run;
    EXPECT_EQ(report.number("bytes_after_pusk"), 0) << "run " << run;
    EXPECT_EQ(report.number("bytes_after_image"), 0) << "run " << run;
    EXPECT_TRUE(integration::readFile(p.image) == image) << "run " << run;
  }
}

// A line that stops taking bytes holds the write of the next block; Ctrl+C must not wait
// for the write's time-out (26.6 s for a block).
TEST(Cli, CtrlCEndsAWriteToAStoppedLine) {
  Tray tray;
  Port p = tray.add("COM7", {"--paced", "--stall-after", "60"});
  CliProcess cli(kCli, {"--port", "COM7", "--json"}, tray.ports);
  // The first tenth of the image (51 blocks) is through when its progress line comes.
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (cli.err().find(" 50/508 blocks") == std::string::npos &&
         cli.err().find(" 51/508 blocks") == std::string::npos &&
         std::chrono::steady_clock::now() < end) {
    cli.pump(50ms);
  }
  ASSERT_NE(cli.err().find("/508 blocks"), std::string::npos) << "no progress came";
  cli.pump(1000ms);  // about 15 blocks later the line has stopped under block 61
  const auto t0 = std::chrono::steady_clock::now();
  cli.signal(SIGINT);
  EXPECT_EQ(cli.wait(10s), 130) << cli.err();
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("Ctrl+C on a stopped line ended the program in %.0f ms\n", took * 1e3);
  EXPECT_LT(took, 5.0) << "the program waited for the write's time-out";
  EXPECT_NE(cli.out().find("\"outcome\":\"interrupted\""), std::string::npos) << cli.out();
  p.sim->stop();
  const SimReport report = SimReport::read(p.report);
  EXPECT_TRUE(report.flag("stalled"));
  EXPECT_FALSE(report.flag("pusk_seen"));
}

TEST(Cli, UsageHelpAndVersion) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string says;
  };
  for (const Case& c :
       {Case{{"--help"}, 0, "Exit codes"}, Case{{"--version"}, 0, "с защитой симисторов"},
        Case{{}, 64, "nothing to do"}, Case{{"--port"}, 64, "needs a port name"},
        Case{{"--frobnicate"}, 64, "unknown argument"}}) {
    CliProcess cli(kCli, c.args, dir.path());
    EXPECT_EQ(cli.wait(), c.exitCode);
    EXPECT_NE((cli.out() + cli.err()).find(c.says), std::string::npos) << cli.out() << cli.err();
  }
}

}  // namespace
