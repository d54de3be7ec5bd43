// The simulator's control channel as the watch's tests drive it through SimProcess: the device
// at the far end of one open port changes, and each device's report can be read on its own.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using integration::SimProcess;
using integration::SimReport;
using integration::TempDir;

// The host's end, raw, as the updater holds it.
class HostPort {
 public:
  explicit HostPort(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    termios t{};
    if (fd_ >= 0 && ::tcgetattr(fd_, &t) == 0) {
      ::cfmakeraw(&t);
      ::tcsetattr(fd_, TCSANOW, &t);
    }
  }
  ~HostPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  HostPort(const HostPort&) = delete;
  HostPort& operator=(const HostPort&) = delete;

  bool isOpen() const { return fd_ >= 0; }

  // Sends "VERS" and collects what comes until `length` bytes or the deadline.
  std::string ask(std::size_t length, std::chrono::milliseconds deadline = 10s) {
    if (::write(fd_, "VERS", 4) != 4) return "write failed";
    std::string got;
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (got.size() < length) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[64];
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  int fd_;
};

TEST(SimulatorControl, DevicesChangeBehindOnePortAndReportApart) {
  TempDir dir;
  const std::string report = dir.file("report.json");
  SimProcess sim(DEVICE_SIM_PATH, dir.file("ports"), "COM7", {"--report", report});
  HostPort port(dir.file("ports/COM7"));
  ASSERT_TRUE(port.isOpen());
  EXPECT_EQ(port.ask(18), "QUORVANDELL A1 8.5");

  ASSERT_TRUE(sim.command("device QUORVANDELL A2 8.3")) << sim.commandError();
  EXPECT_EQ(port.ask(18), "QUORVANDELL A2 8.3");
  ASSERT_TRUE(sim.command("absent")) << sim.commandError();
  // Nothing answers: only a short look, as a late answer would fail the count below anyway.
  EXPECT_EQ(port.ask(1, 200ms), "");

  EXPECT_FALSE(sim.command("device --paced"));
  EXPECT_NE(sim.commandError().find("unknown device option"), std::string::npos)
      << sim.commandError();
  ASSERT_EQ(sim.stop(), 0);

  const SimReport first = SimReport::read(report + ".dev1");
  const SimReport second = SimReport::read(report + ".dev2");
  EXPECT_EQ(first.text("identification"), "QUORVANDELL A1 8.5");
  EXPECT_EQ(second.text("identification"), "QUORVANDELL A2 8.3");
  EXPECT_EQ(first.number("queries"), 1);
  EXPECT_EQ(second.number("queries"), 1);
  EXPECT_EQ(second.number("queries_while_absent"), 1);
  EXPECT_FALSE(second.flag("present"));
  const SimReport line = SimReport::read(report);
  EXPECT_EQ(line.number("device"), 2);
  EXPECT_EQ(line.number("absent_queries"), 1);
}

TEST(SimulatorControl, PortComesBackUnderItsNameAfterAHangup) {
  TempDir dir;
  SimProcess sim(DEVICE_SIM_PATH, dir.file("ports"), "COM7", {});
  ASSERT_TRUE(sim.command("hangup 100")) << sim.commandError();
  // Said before the acknowledgement, and kept for a test that waits for it.
  EXPECT_TRUE(sim.waitForLine("GONE COM7", 1s));
  ASSERT_TRUE(sim.waitForPort(10s));
  HostPort port(dir.file("ports/COM7"));
  ASSERT_TRUE(port.isOpen());
  EXPECT_EQ(port.ask(18), "QUORVANDELL A1 8.5");
}

}  // namespace
