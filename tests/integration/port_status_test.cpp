// The port classifier: what a port table entry leads to and whether it may be used, decided
// without opening any device; and the link's listing and claim, which rest on it.
#include "link/posix/port_status.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "link/chain_loop.h"
#include "link/posix/posix_backend.h"
#include "link/serial_port.h"
#include "run/refusal_words.h"
#include "support/holder_process.h"
#include "support/open_watch.h"
#include "support/pty_pair.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using elements::Value;
using integration::HolderProcess;
using integration::OpenWatch;
using integration::PtyPair;
using integration::TempDir;
using State = serial::PortState;

// A serial port element over the Linux link on a port folder, for listing and opening.
struct Link {
  serial::ChainLoop loop;
  serial::PosixBackend* backend;
  serial::SerialPort port;
  std::vector<std::string> listed;
  std::vector<int> opened;
  std::string name;

  explicit Link(const std::string& folder)
      : port([&] {
          auto owned = std::make_unique<serial::PosixBackend>(serial::PortTable::fromFolder(folder),
                                                              loop.poster());
          backend = owned.get();
          return owned;
        }()) {
    port.onPortName.link([this](const Value& v) { listed.push_back(v.text()); });
    port.onPortOpened.link([this](const Value& v) { opened.push_back(v.toInteger()); });
    port.PortName.link([this] { return Value::string(name); });
  }
  std::vector<std::string> list() {
    listed.clear();
    port.doEnumPorts(Value());
    return listed;
  }
  int open(const std::string& portName) {
    name = portName;
    opened.clear();
    port.doOpenPort(Value());
    return opened.size() == 1 ? opened[0] : -1;
  }
};

using Cause = serial::PortRefusal::Cause;

struct NotAPortCase {
  const char* name;
  // Makes the thing the port link points at, in the test's folder; returns its path.
  std::function<std::string(const TempDir&)> make;
  Cause what;               // what the classifier finds there instead
  std::string driver = {};  // the driver the kernel names for another device
};

class NotASerialPort : public ::testing::TestWithParam<NotAPortCase> {};

// Each of these would have been opened, set raw and written "VERS" into, had the check been
// "can it be opened": a FIFO and a file open fine, and /dev/tty is the operator's terminal.
TEST_P(NotASerialPort, IsClassifiedWithoutOpeningAndNeverClaimed) {
  TempDir dir;
  const std::string target = GetParam().make(dir);
  const std::string ports = dir.file("ports");
  fs::create_directory(ports);
  fs::create_symlink(target, ports + "/COM5");
  // A file and a FIFO are the test's own: nobody else opens them, so any open is the link's.
  std::unique_ptr<OpenWatch> watch;
  if (target.rfind(dir.path(), 0) == 0) watch = std::make_unique<OpenWatch>(std::vector{target});

  const serial::PortStatus status = serial::checkPort(ports + "/COM5");
  EXPECT_EQ(status.state, State::NotASerialPort) << run::refusalText(status.refusal);
  EXPECT_EQ(status.node, fs::canonical(target).string());
  EXPECT_EQ(status.refusal.cause, GetParam().what) << run::refusalText(status.refusal);
  EXPECT_EQ(status.refusal.node, status.node);
  EXPECT_EQ(status.refusal.driver, GetParam().driver);

  Link link(ports);
  EXPECT_TRUE(link.list().empty());
  EXPECT_EQ(link.open("COM5"), 0);
  EXPECT_EQ(link.backend->lastOpenError(), status.refusal)
      << run::refusalText(link.backend->lastOpenError());
  EXPECT_EQ(link.port.openError(), status.refusal) << "the element passes the refusal on";
  if (watch) {
    EXPECT_EQ(watch->takeOpens()[target], 0) << "the link opened " << target;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Things, NotASerialPort,
    ::testing::Values(NotAPortCase{"DevNull",
                                   [](const TempDir&) { return std::string("/dev/null"); },
                                   Cause::OtherDevice, "mem"},
                      NotAPortCase{"DevZero",
                                   [](const TempDir&) { return std::string("/dev/zero"); },
                                   Cause::OtherDevice, "mem"},
                      NotAPortCase{"DevTty", [](const TempDir&) { return std::string("/dev/tty"); },
                                   Cause::AnyProgramsTerminal},
                      NotAPortCase{"Ptmx", [](const TempDir&) { return std::string("/dev/ptmx"); },
                                   Cause::PtyMultiplexer},
                      NotAPortCase{"RegularFile",
                                   [](const TempDir& d) {
                                     std::ofstream(d.file("image.bin")) << "not a port";
                                     return d.file("image.bin");
                                   },
                                   Cause::RegularFile},
                      NotAPortCase{"Fifo",
                                   [](const TempDir& d) {
                                     if (::mkfifo(d.file("fifo").c_str(), 0600) != 0)
                                       throw std::runtime_error("mkfifo");
                                     return d.file("fifo");
                                   },
                                   Cause::Fifo},
                      NotAPortCase{"Folder",
                                   [](const TempDir& d) {
                                     fs::create_directory(d.file("folder"));
                                     return d.file("folder");
                                   },
                                   Cause::Folder}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(PortStatus, ALinkToNothingIsNotPresentAndSaysWhereItLeads) {
  TempDir dir;
  fs::create_symlink("/dev/pts/no-such-terminal", dir.file("COM9"));
  const serial::PortStatus status = serial::checkPort(dir.file("COM9"));
  EXPECT_EQ(status.state, State::NotPresent);
  EXPECT_EQ(std::string(serial::portStateWord(status.state)), "not-present");
  EXPECT_EQ(status.refusal.cause, Cause::LinkLeadsNowhere);
  EXPECT_EQ(status.refusal.node, dir.file("COM9"));
  EXPECT_EQ(status.refusal.target, "/dev/pts/no-such-terminal");
  EXPECT_EQ(run::refusalText(status.refusal),
            "not-present: " + dir.file("COM9") +
                " leads to /dev/pts/no-such-terminal: No such file or directory");
}

TEST(PortStatus, AFreePseudoTerminalNamesItsNodeAndNoHolder) {
  TempDir dir;
  PtyPair device;  // this process holds the master: it is the line's other end
  fs::create_symlink(device.slavePath(), dir.file("COM7"));
  const serial::PortStatus status = serial::checkPort(dir.file("COM7"));
  EXPECT_EQ(status.state, State::Free) << run::refusalText(status.refusal);
  EXPECT_EQ(status.path, dir.file("COM7"));
  EXPECT_EQ(status.node, device.slavePath());
  EXPECT_TRUE(status.holders.empty());
}

// The simulator holds the master and keeps a descriptor of the slave as well: it is the
// device's end of the line, which every port has, not a program competing for the port.
TEST(PortStatus, TheDeviceEndOfAPseudoTerminalIsNoHolder) {
  TempDir dir;
  integration::SimProcess sim(DEVICE_SIM_PATH, dir.file("ports"), "COM7", {});
  const serial::PortStatus status = serial::checkPort(dir.file("ports") + "/COM7");
  EXPECT_EQ(status.state, State::Free) << run::refusalText(status.refusal);
  // A second program on the slave is a holder, though.
  HolderProcess holder(sim.slavePath());
  const serial::PortStatus held = serial::checkPort(dir.file("ports") + "/COM7");
  EXPECT_EQ(held.state, State::Busy);
  ASSERT_EQ(held.holders.size(), 1u);
  EXPECT_EQ(held.holders[0].pid, holder.pid());
  EXPECT_EQ(held.holders[0].command, HolderProcess::helperPath() + " " + sim.slavePath());
}

TEST(PortStatus, HoldersAreNamedByTheirWholeCommandLine) {
  TempDir dir;
  PtyPair device;
  // Longer than the 15 characters the kernel keeps as a process's short name.
  const std::string longName = dir.file("a-holder-with-a-rather-long-name");
  fs::copy_file(HolderProcess::helperPath(), longName);
  fs::permissions(longName, fs::perms::owner_all);
  HolderProcess holder(device.slavePath(), {"--lock"}, longName);
  const serial::PortStatus status = serial::checkPort(device.slavePath());
  EXPECT_EQ(status.state, State::Busy);
  const std::string command = longName + " --lock " + device.slavePath();
  EXPECT_EQ(status.refusal.holders, (std::vector<serial::PortHolder>{{holder.pid(), command}}));
  EXPECT_EQ(serial::programName(status.refusal.holders.at(0)), "a-holder-with-a-rather-long-name");
  EXPECT_EQ(run::refusalText(status.refusal),
            "busy: held by " + command + " (pid " + std::to_string(holder.pid()) + ")");
}

// Listing looks at the nodes, the processes and the lock table; it opens no device, so no
// device in the table gets its modem lines raised. The kernel notes every open of a node.
TEST(PortStatus, ListingOpensNoDeviceAndOpeningOneOpensNoOther) {
  TempDir dir;
  PtyPair a, b, c;
  fs::create_symlink(a.slavePath(), dir.file("COM3"));
  fs::create_symlink(b.slavePath(), dir.file("COM4"));
  fs::create_symlink(c.slavePath(), dir.file("COM5"));
  OpenWatch watch({a.slavePath(), b.slavePath(), c.slavePath()});
  Link link(dir.path());
  EXPECT_EQ(link.list(), (std::vector<std::string>{"COM3", "COM4", "COM5"}));
  for (const auto& [node, opens] : watch.takeOpens()) EXPECT_EQ(opens, 0) << node;

  ASSERT_EQ(link.open("COM4"), 4);
  auto opens = watch.takeOpens();
  EXPECT_EQ(opens[a.slavePath()], 0);
  EXPECT_EQ(opens[b.slavePath()], 1) << "the chosen port is opened once";
  EXPECT_EQ(opens[c.slavePath()], 0);
  // A port open here is busy for a second element of this very process (its lock shows).
  Link second(dir.path());
  EXPECT_EQ(second.list(), (std::vector<std::string>{"COM3", "COM5"}));
}

}  // namespace
