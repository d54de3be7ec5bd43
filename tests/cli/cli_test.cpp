#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cli_process.h"
#include "json_line.h"
#include "link/posix/port_status.h"
#include "recorder.h"
#include "released_port.h"
#include "support/holder_process.h"
#include "support/open_watch.h"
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

  // Proof of an update at the device: it saw exactly the image, then "PUSK", nothing more.
  void expectUpdated(const std::string& what = "") {
    EXPECT_TRUE(sim->waitForLine("PUSK", 10s)) << what << ": the device never saw PUSK";
    sim->stop();
    EXPECT_TRUE(integration::readFile(image) == integration::readFile(kImageFile))
        << what << ": the device did not get exactly the image";
    const SimReport r = SimReport::read(report);
    EXPECT_TRUE(r.flag("pusk_seen")) << what;
    EXPECT_EQ(r.number("bytes_after_pusk"), 0) << what;
    EXPECT_EQ(r.number("bytes_after_image"), 0) << what;
  }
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

// Nothing of the updater is left on the port: no exclusive use, no lock, nobody holding it.
void expectReleased(const Port& p) {
  cli_tests::expectReleased(p.sim->slavePath());
}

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
  const std::string node = p.sim->slavePath();
  p.expectUpdated();
  const auto out = cli_tests::lines(cli.out());
  ASSERT_EQ(out.size(), 1u) << cli.out();
  EXPECT_EQ(out[0].rfind("{\"port\":\"com7\",\"node\":\"" + node + "\",\"outcome\":\"updated\"", 0),
            0u)
      << out[0];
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
                  "{\"kind\":\"final-mark-missing\",\"after_block\":507}"},
        // The last block's reply is the CRC and "FZ": the expectation shows both.
        FaultCase{"wrong_reply_to_the_last_block",
                  {"--wrong-crc-at", "507"},
                  "COM7",
                  1,
                  "{\"kind\":\"wrong-reply\",\"block\":507,\"expected\":\"" +
                      expectedCrcAfterBlocks(508) + "465A\""},
        // The device goes away after answering block 5, as the host sends block 6.
        FaultCase{"line_gone",
                  {"--hangup-after", "5"},
                  "COM7",
                  1,
                  "\"outcome\":\"line-gone\",\"device\":\"A1\",\"version\":\"8.5\","
                  "\"blocks_acknowledged\":6,\"seconds\":"},
        FaultCase{"port_missing", {}, "COM9", 3, "{\"kind\":\"not-opened\""},
        // A device that keeps talking is judged on what came within the limits (64 KiB, 1 s),
        // not on the first read buffer's worth, and the reason says that it never went quiet.
        FaultCase{"banner_of_1_MiB_without_a_pause",
                  {"--banner-bytes", "1048576"},
                  "COM7",
                  2,
                  "\"never_quiet\":true}"},
        FaultCase{"stream_that_never_pauses",
                  {"--banner-bytes", "200000", "--byte-paced"},
                  "COM7",
                  2,
                  "\"never_quiet\":true}"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Cli, TwoPortsInParallelEachGetTheirImage) {
  Tray tray;
  Port a = tray.add("COM7");
  Port b = tray.add("COM8");
  CliProcess cli(kCli, {"--port", "COM7", "--port", "COM8"}, tray.ports);
  ASSERT_EQ(cli.wait(), 0) << cli.err();
  EXPECT_NE(cli.out().find("COM7 (" + a.sim->slavePath() + "): updated"), std::string::npos)
      << cli.out();
  EXPECT_NE(cli.out().find("COM8 (" + b.sim->slavePath() + "): updated"), std::string::npos)
      << cli.out();
  a.expectUpdated("COM7");
  b.expectUpdated("COM8");
}

// Every state --list knows, each decided without opening a device: the kernel notes every
// open of the watched nodes, and there is none.
TEST(Cli, ListShowsEveryPortWithItsStateAndOpensNothing) {
  Tray tray;
  Port freePort = tray.add("COM7");
  Port lockedPort = tray.add("COM8");
  Port heldPort = tray.add("COM10");
  std::filesystem::create_symlink("/dev/pts/no-such-terminal", tray.ports + "/COM9");
  const std::string file = tray.dir.file("image.bin");
  std::ofstream(file) << "a file";
  const std::string fifo = tray.dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::pair<const char*, std::string> notPorts[] = {{"COM11", "/dev/null"},
                                                          {"COM12", "/dev/zero"},
                                                          {"COM13", file},
                                                          {"COM14", fifo},
                                                          {"COM15", "/dev/tty"}};
  for (const auto& [name, target] : notPorts) {
    std::filesystem::create_symlink(target, tray.ports + "/" + name);
  }
  // Held the way this program holds a port: an advisory lock, which root cannot ignore.
  const int locked = ::open(lockedPort.sim->slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(locked, 0);
  ASSERT_EQ(::flock(locked, LOCK_EX | LOCK_NB), 0);
  // Held as `cat /dev/ttyUSB0` or a terminal program would: open, no lock.
  integration::HolderProcess holder(heldPort.sim->slavePath());
  integration::OpenWatch watch({freePort.sim->slavePath(), lockedPort.sim->slavePath(),
                                heldPort.sim->slavePath(), file, fifo});

  CliProcess cli(kCli, {"--list", "--json"}, tray.ports);
  ASSERT_EQ(cli.wait(), 0) << cli.err();
  CliProcess text(kCli, {"--list"}, tray.ports);
  ASSERT_EQ(text.wait(), 0) << text.err();
  for (const auto& [node, opens] : watch.takeOpens()) EXPECT_EQ(opens, 0) << node << " was opened";
  ::close(locked);

  const auto out = cli_tests::lines(cli.out());
  struct Expected {
    std::string port, node, state, detail;
  };
  const Expected expected[] = {
      {"COM7", freePort.sim->slavePath(), "free", ""},
      {"COM8", lockedPort.sim->slavePath(), "busy", "cli_tests"},
      {"COM9", tray.ports + "/COM9", "not-present", "leads to /dev/pts/no-such-terminal"},
      {"COM10", heldPort.sim->slavePath(), "busy",
       "held by " + integration::HolderProcess::helperPath() + " " + heldPort.sim->slavePath() +
           " (pid " + std::to_string(holder.pid()) + ")"},
      {"COM11", "/dev/null", "not-a-port", "mem driver"},
      {"COM12", "/dev/zero", "not-a-port", "mem driver"},
      {"COM13", file, "not-a-port", "regular file"},
      {"COM14", fifo, "not-a-port", "FIFO"},
      {"COM15", "/dev/tty", "not-a-port", "/dev/tty"},
  };
  ASSERT_EQ(out.size(), std::size(expected)) << cli.out();
  const auto textLines = cli_tests::lines(text.out());
  ASSERT_EQ(textLines.size(), std::size(expected)) << text.out();
  for (std::size_t i = 0; i < out.size(); ++i) {
    const Expected& e = expected[i];
    EXPECT_EQ(out[i].rfind("{\"port\":\"" + e.port + "\",\"device\":\"" + e.node +
                               "\",\"state\":\"" + e.state + "\"",
                           0),
              0u)
        << out[i];
    EXPECT_NE(out[i].find(e.detail), std::string::npos) << out[i];
    EXPECT_EQ(textLines[i].rfind(e.port + "  " + e.node + "  " + e.state, 0), 0u) << textLines[i];
  }
}

// The claim uses the very classifier --list uses: a port --list would not call free is never
// opened, and the reason names what is there.
TEST(Cli, APortThatIsNotFreeIsRefusedWithTheReason) {
  struct Case {
    const char* name;
    std::string says;
  };
  Tray tray;
  Port held = tray.add("COM7");
  integration::HolderProcess holder(held.sim->slavePath());
  const std::string fifo = tray.dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink(fifo, tray.ports + "/COM8");
  std::filesystem::create_symlink("/dev/tty", tray.ports + "/COM9");
  std::filesystem::create_symlink("/dev/null", tray.ports + "/COM10");
  integration::OpenWatch watch({held.sim->slavePath(), fifo});
  for (const Case& c :
       {Case{"COM7", "busy: held by " + integration::HolderProcess::helperPath() + " " +
                         held.sim->slavePath() + " (pid " + std::to_string(holder.pid()) + ")"},
        Case{"COM8", "not-a-port: " + fifo + " is a FIFO"},
        Case{"COM9", "not-a-port: /dev/tty is the terminal of whichever program opens it"},
        Case{"COM10", "not-a-port: /dev/null is a character device of the kernel's mem driver"}}) {
    CliProcess cli(kCli, {"--port", c.name, "--json"}, tray.ports);
    EXPECT_EQ(cli.wait(), 3) << c.name << ": " << cli.err();
    EXPECT_NE(cli.out().find("\"system_reason\":\"" + c.says), std::string::npos) << cli.out();
  }
  for (const auto& [node, opens] : watch.takeOpens()) EXPECT_EQ(opens, 0) << node << " was opened";
  held.sim->stop();
  EXPECT_EQ(SimReport::read(held.report).number("queries"), 0) << "the held device was asked";
}

// Whether every line of `text` is one JSON object that a strict reader takes (valid UTF-8).
bool strictJsonLines(const std::string& text) {
  const auto all = cli_tests::lines(text);
  return !all.empty() && std::all_of(all.begin(), all.end(), [](const std::string& line) {
    return cli_tests::parseJsonObject(line).has_value();
  });
}

// A holder whose command line is not UTF-8 (a program name in code page 1251, Latin-1) is
// named in the reason; the JSON stays valid UTF-8, the terminal line shows the bytes escaped.
TEST(Cli, AHolderNamedInBytesThatAreNotUtf8GivesValidJson) {
  Tray tray;
  Port held = tray.add("COM7");
  const std::string oddName = tray.dir.file("holder-\xCF\xCE-caf\xE9-\x80\xFF");
  std::filesystem::copy_file(integration::HolderProcess::helperPath(), oddName);
  std::filesystem::permissions(oddName, std::filesystem::perms::owner_all);
  integration::HolderProcess holder(held.sim->slavePath(), {}, oddName);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--port", "COM7", "--json"},
                                               std::vector<std::string>{"--list", "--json"}}) {
    CliProcess cli(kCli, args, tray.ports);
    EXPECT_EQ(cli.wait(), args[0] == "--list" ? 0 : 3) << cli.err();
    EXPECT_NE(cli.out().find("holder-\\uFFFD\\uFFFD-caf\\uFFFD-\\uFFFD\\uFFFD"), std::string::npos)
        << cli.out();
    EXPECT_TRUE(strictJsonLines(cli.out())) << cli.out();
  }
  CliProcess plain(kCli, {"--port", "COM7"}, tray.ports);
  EXPECT_EQ(plain.wait(), 3);
  EXPECT_NE(plain.out().find("holder-\\xcf\\xce-caf\\xe9-\\x80\\xff"), std::string::npos)
      << plain.out();
}

// A program killed while it had the port in exclusive use leaves the mark on a line whose other
// end stays open. Nothing holds the port, so the listing calls it free; the claim, which finds
// the mark, says what happened instead of naming nobody.
TEST(Cli, AnExclusiveMarkLeftByAKilledProgramIsExplained) {
  Tray tray;
  Port p = tray.add("COM7");
  {
    integration::HolderProcess holder(p.sim->slavePath(), {"--exclusive"});
    holder.kill();
  }
  CliProcess list(kCli, {"--list"}, tray.ports);
  ASSERT_EQ(list.wait(), 0) << list.err();
  EXPECT_EQ(list.out(), "COM7  " + p.sim->slavePath() + "  free\n");
  CliProcess cli(kCli, {"--port", "COM7"}, tray.ports);
  EXPECT_EQ(cli.wait(), 3) << cli.err();
  EXPECT_NE(cli.out().find("could not open the port: busy: " + p.sim->slavePath() +
                           " is marked for exclusive use, but no running program holds it"),
            std::string::npos)
      << cli.out();
  p.sim->stop();
  EXPECT_EQ(SimReport::read(p.report).number("queries"), 0);
}

// An update of one port touches no other device of the table.
TEST(Cli, AnUpdateOpensOnlyItsOwnPort) {
  Tray tray;
  Port chosen = tray.add("COM7");
  Port other = tray.add("COM8");
  integration::OpenWatch watch({chosen.sim->slavePath(), other.sim->slavePath()});
  CliProcess cli(kCli, {"--port", "COM7"}, tray.ports);
  ASSERT_EQ(cli.wait(), 0) << cli.err();
  auto opens = watch.takeOpens();
  EXPECT_EQ(opens[chosen.sim->slavePath()], 1);
  EXPECT_EQ(opens[other.sim->slavePath()], 0);
  chosen.expectUpdated();
}

// Access as an ordinary user sees it: the advice depends on who may use the node. Joining a
// group helps only when the group may read and write it and is not root's.
TEST(Cli, ListTellsHowToGetAccessToAForbiddenPort) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to look at a port as another user";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "running as root without setpriv";
  const struct group* dialout = ::getgrnam("dialout");
  if (dialout == nullptr) GTEST_SKIP() << "no group dialout";
  const gid_t dialoutGid = dialout->gr_gid;
  struct Case {
    const char* name;
    gid_t group;
    mode_t mode;
    std::string state;
    std::string says;
  };
  const Case cases[] = {
      {"group may use it", dialoutGid, 0660, "not-permitted",
       "belongs to group dialout; join it with \"sudo usermod -aG dialout $USER\" and log in "
       "again"},
      {"only its owner", dialoutGid, 0600, "not-permitted",
       "is open only to its owner (owner root, group dialout, mode 0600); an administrator"},
      {"root's group", 0, 0660, "not-permitted",
       "is open only to root (owner root, group root, mode 0660); an administrator"},
      // Free to that user; but a port that one of root's processes held without a lock would
      // look free too, and the listing says so.
      {"everyone may use it", 0, 0666, "free",
       "note: the system does not let this account look into"},
  };
  for (const Case& c : cases) {
    Tray tray;
    Port p = tray.add("COM7");
    ASSERT_EQ(::chown(p.sim->slavePath().c_str(), 0, c.group), 0);
    ASSERT_EQ(::chmod(p.sim->slavePath().c_str(), c.mode), 0);
    // The build tree may sit where that user cannot go; a copy of the program can be reached.
    std::filesystem::permissions(tray.dir.path(), std::filesystem::perms::all);
    std::filesystem::permissions(tray.ports, std::filesystem::perms::all);
    const std::string copy = tray.dir.file("updater-cli");
    std::filesystem::copy_file(kCli, copy);
    const std::vector<std::string> asNobody = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                               copy};
    auto args = asNobody;
    args.push_back("--list");
    CliProcess list("/usr/bin/setpriv", args, tray.ports);
    ASSERT_EQ(list.wait(), 0) << list.err();
    EXPECT_EQ(list.out().rfind("COM7  " + p.sim->slavePath() + "  " + c.state, 0), 0u)
        << c.name << ": " << list.out();
    EXPECT_NE((list.out() + list.err()).find(c.says), std::string::npos)
        << c.name << ": " << list.out() << list.err();
    if (c.state == "free") continue;

    args = asNobody;
    args.insert(args.end(), {"--port", "COM7"});
    CliProcess update("/usr/bin/setpriv", args, tray.ports);
    EXPECT_EQ(update.wait(), 3) << update.err();
    EXPECT_NE(update.out().find("could not open the port: not-permitted: "), std::string::npos)
        << update.out();
  }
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
  expectReleased(p);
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
        Case{{"--frobnicate"}, 64, "unknown argument"},
        Case{{"--port", ""}, 64, "\"\" is not a port name: COM1 to COM255"},
        Case{{"--port=COM7/../x"}, 64, "\"COM7/../x\" is not a port name"},
        Case{{"--port", "COM0"}, 64, "\"COM0\" is not a port name"},
        Case{{"--port", "COM256"}, 64, "is not a port name"},
        Case{{"--port", "/dev/ttyUSB0"}, 64, "is not a port name"},
        // The argument is quoted escaped: it cannot recolour or rewrite the terminal.
        Case{
            {"--port", "\x1b[2J\x1b]0;x\x07"}, 64, "\"\\x1b[2J\\x1b]0;x\\x07\" is not a port name"},
        Case{{"--\x1b[31m"}, 64, "unknown argument: --\\x1b[31m"}}) {
    CliProcess cli(kCli, c.args, dir.path());
    EXPECT_EQ(cli.wait(), c.exitCode);
    EXPECT_NE((cli.out() + cli.err()).find(c.says), std::string::npos) << cli.out() << cli.err();
    if (c.exitCode == 64) {
      EXPECT_NE(cli.err().find("Usage: "), std::string::npos) << cli.err();
      EXPECT_EQ(cli.err().find('\x1b'), std::string::npos) << cli.err();
    }
  }
}

// Where a process's descriptor leads ("/dev/null", "/dev/pts/3"); empty when it is closed.
std::string descriptorTarget(pid_t pid, int fd) {
  char target[256];
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// The descriptor through which the process holds `node`, once it does; -1 at the deadline.
int waitForDescriptorOf(pid_t pid, const std::string& node, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < end) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
      const int fd = std::stoi(entry.path().filename().string());
      if (descriptorTarget(pid, fd) == node) return fd;
    }
    std::this_thread::sleep_for(10ms);
  }
  return -1;
}

// Started with standard streams closed (`2>&-`, some launchers and service managers), the
// port would take such a descriptor and every progress line would go down the line into the
// image. The program opens them on /dev/null first; the port gets a descriptor of its own.
TEST(Cli, WithStandardStreamsClosedThePortGetsNoneOfTheirDescriptors) {
  struct Case {
    const char* name;
    bool input, output, error;
  };
  for (const Case& c :
       {Case{"standard error", false, false, true}, Case{"all three", true, true, true}}) {
    Tray tray;
    // Slowed answers keep the transfer going for a few seconds, long enough to look.
    Port p = tray.add("COM7", {"--slow-ms", "5"});
    cli_tests::Streams streams;
    streams.inputClosed = c.input;
    streams.outputClosed = c.output;
    if (c.error) streams.error = cli_tests::Streams::Error::Closed;
    CliProcess cli(kCli, {"--port", "COM7"}, tray.ports, streams);
    const int portFd = waitForDescriptorOf(cli.pid(), p.sim->slavePath(), 20s);
    EXPECT_GT(portFd, 2) << c.name;
    for (int fd = 0; fd <= 2; ++fd) {
      const bool closed = fd == 0 ? c.input : fd == 1 ? c.output : c.error;
      if (closed) {
        EXPECT_EQ(descriptorTarget(cli.pid(), fd), "/dev/null") << c.name << " " << fd;
      }
    }
    ASSERT_EQ(cli.wait(), 0) << c.name;
    if (!c.output) {
      EXPECT_NE(cli.out().find("COM7 (" + p.sim->slavePath() + "): updated"), std::string::npos)
          << cli.out();
    }
    p.expectUpdated(c.name);
  }
}

// A reader of the output that goes away, as `| head -c 10` does: progress is a courtesy and
// falls silent; the update goes on to its end and the device gets its whole image. When the
// result itself cannot be written either, the exit code says so.
TEST(Cli, AReaderThatGoesAwayDoesNotStopTheUpdate) {
  struct Case {
    const char* name;
    cli_tests::Streams::Error error;
    int exitCode;
  };
  for (const Case& c : {Case{"progress reader", cli_tests::Streams::Error::Pipe, 0},
                        Case{"reader of both", cli_tests::Streams::Error::IntoOutput, 74}}) {
    Tray tray;
    // Paced at three times the line rate: the update takes about 11 s, the reader leaves as
    // the transfer begins.
    Port p = tray.add("COM7", {"--paced", "--baud", "115386"});
    cli_tests::Streams streams;
    streams.error = c.error;
    CliProcess cli(kCli, {"--port", "COM7"}, tray.ports, streams);
    ASSERT_TRUE(cli.waitForError("/508 blocks", 20s)) << c.name << ": no progress came";
    cli.stopReadingError();
    if (c.error == cli_tests::Streams::Error::IntoOutput) cli.stopReadingOutput();
    EXPECT_EQ(cli.wait(), c.exitCode) << c.name;
    if (c.exitCode == 0) {
      EXPECT_NE(cli.out().find("COM7 (" + p.sim->slavePath() + "): updated"), std::string::npos)
          << c.name << ": " << cli.out();
    }
    p.expectUpdated(c.name);
  }
}

// A result that cannot be written is not a success: a message on standard error, with the
// result, and exit code 74, once the update is over and the port released.
TEST(Cli, AResultThatCannotBeWrittenGivesExitCode74) {
  Tray tray;
  Port p = tray.add("COM7");
  cli_tests::Streams streams;
  streams.outputFile = "/dev/full";
  CliProcess cli(kCli, {"--port", "COM7"}, tray.ports, streams);
  EXPECT_EQ(cli.wait(), 74) << cli.err();
  EXPECT_NE(cli.err().find("the result could not be written to standard output (No space left "
                           "on device); it was:\nCOM7 (" +
                           p.sim->slavePath() + "): updated"),
            std::string::npos)
      << cli.err();
  expectReleased(p);
  p.expectUpdated();

  CliProcess list(kCli, {"--list"}, tray.ports, streams);
  EXPECT_EQ(list.wait(), 74) << list.err();
}

// The terminal that started the update goes away mid-transfer: the run ends as for SIGTERM,
// closing and releasing the port (exclusive use off, lock dropped), and says 129. A second run
// then finds the port free and updates the device.
TEST(Cli, AHangUpMidTransferReleasesThePortForTheNextRun) {
  Tray tray;
  // The device starts over once the first run has been gone for a second.
  Port p = tray.add("COM7", {"--paced", "--baud", "115386", "--restart-after-idle-ms", "1000"});
  {
    CliProcess cli(kCli, {"--port", "COM7", "--json"}, tray.ports);
    // The first tenth is through ("[#........."): the transfer has some 9 s to go.
    ASSERT_TRUE(cli.waitForError("COM7 [#", 30s)) << "no progress came: " << cli.err();
    cli.signal(SIGHUP);
    EXPECT_EQ(cli.wait(10s), 129) << cli.err();
    EXPECT_NE(cli.out().find("\"outcome\":\"interrupted\""), std::string::npos) << cli.out();
  }
  expectReleased(p);
  ASSERT_TRUE(p.sim->waitForLine("RESTART", 10s)) << "the device did not start over";
  CliProcess again(kCli, {"--port", "COM7"}, tray.ports);
  ASSERT_EQ(again.wait(), 0) << again.out() << again.err();
  p.expectUpdated();
  EXPECT_EQ(SimReport::read(p.report).number("restarts"), 1);
}

// Device text with escape sequences, a bell, a line break and a NUL in the designation: on the
// terminal every control byte shows as \xNN and the line stays one line; JSON escapes them.
TEST(Cli, ControlBytesInTheDesignationAreShownEscaped) {
  Tray tray;
  // "QUORVANDELL A<ESC>[31m1<BEL><CR><LF><NUL>X 8.5"
  Port p = tray.add("COM7", {"--id-hex",
                             "51 55 4f 52 56 41 4e 44 45 4c 4c 20 41 1b 5b 33 31 6d 31 07 0d 0a "
                             "00 58 20 38 2e 35"});
  CliProcess text(kCli, {"--port", "COM7", "--identify"}, tray.ports);
  ASSERT_EQ(text.wait(), 0) << text.out() << text.err();
  EXPECT_EQ(text.out(), "COM7 (" + p.sim->slavePath() +
                            "): identified (device A\\x1b[31m1\\x07\\x0d\\x0a\\x00X, firmware "
                            "8.5)\n");
  CliProcess json(kCli, {"--port", "COM7", "--identify", "--json"}, tray.ports);
  ASSERT_EQ(json.wait(), 0) << json.out() << json.err();
  EXPECT_NE(
      json.out().find("\"device\":\"A\\u001B[31m1\\u0007\\r\\n\\u0000X\",\"version\":\"8.5\""),
      std::string::npos)
      << json.out();
}

}  // namespace
