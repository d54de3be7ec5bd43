// The watch of a production line under load: eight watched ports, eight devices paced at the
// real line rate connected at once. Each update's time (from the log) against one device alone
// on one watched port (before and after), and the CPU time the whole watch used against its
// wall time. The last line holds the figures against their goals.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct WatchRun {
  std::vector<double> seconds;  // each update's, from the log
  std::size_t confirmed = 0;    // records whose device named 8.5 after its restart
  double wall = 0;
  double cpu = 0;
  // Context switches of every thread of the watch: how often it woke, which a busy machine
  // changes far less than it changes the CPU time.
  long switches = 0;
};

// "seconds":34.312 out of every record of the log.
std::vector<double> updateSeconds(const std::string& log) {
  std::vector<double> out;
  const std::string text = integration::readFile(log);
  for (std::size_t at = text.find("\"seconds\":"); at != std::string::npos;
       at = text.find("\"seconds\":", at + 1)) {
    if (text.find("\"outcome\":\"updated\"", text.rfind('{', at)) < at) {
      out.push_back(std::stod(text.substr(at + 10)));
    }
  }
  return out;
}

// The watch on `ports` ports, `ports` paced devices connected together once it runs; stopped
// with SIGINT a few seconds after the last device was taken away, so that its waiting counts.
WatchRun watch(int ports) {
  integration::TempDir dir;
  const std::string portsDir = dir.file("ports");
  const std::string log = dir.file("line.log");
  std::vector<std::string> args = {UPDATER_CLI, "--watch", "--log", log};
  for (int i = 0; i < ports; ++i)
    args.insert(args.end(), {"--port", "COM" + std::to_string(i + 1)});

  const auto started = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("UPDATER_PORTS_DIR", portsDir.c_str(), 1);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  std::this_thread::sleep_for(1s);  // the watch is looking at its ports
  std::vector<std::unique_ptr<integration::SimProcess>> devices;
  for (int i = 0; i < ports; ++i) {
    devices.push_back(std::make_unique<integration::SimProcess>(
        DEVICE_SIM_PATH, portsDir, "COM" + std::to_string(i + 1),
        std::vector<std::string>{"--paced", "--id", "QUORVANDELL A1 8.4", "--after-pusk-id",
                                 "QUORVANDELL A1 8.5"}));
  }
  for (auto& d : devices) d->waitForLine("PUSK", 120s);
  // The new firmware names itself at the watch's next ask, and the record is written then.
  std::this_thread::sleep_for(2s);
  devices.clear();
  std::this_thread::sleep_for(5s);  // the devices are seen gone, the ports waited for
  ::kill(pid, SIGINT);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  WatchRun run;
  run.wall = std::chrono::duration<double>(Clock::now() - started).count();
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  run.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  run.switches = usage.ru_nvcsw + usage.ru_nivcsw;
  run.seconds = updateSeconds(log);
  const std::string text = integration::readFile(log);
  for (auto at = text.find("\"version_after\":\"8.5\",\"boot\":\"confirmed\"");
       at != std::string::npos;
       at = text.find("\"version_after\":\"8.5\",\"boot\":\"confirmed\"", at + 1)) {
    ++run.confirmed;
  }
  return run;
}

}  // namespace

int main() {
  // One device alone before and after the eight, since the machine's load drifts: the
  // reference is their mean.
  const WatchRun before = watch(1);
  const WatchRun eight = watch(8);
  const WatchRun after = watch(1);
  if (before.seconds.size() != 1 || after.seconds.size() != 1) {
    std::printf("alone: no update recorded\n");
    return 1;
  }
  const double alone = (before.seconds[0] + after.seconds[0]) / 2;
  std::printf(
      "alone: updates %.3f s before and %.3f s after; watch CPU %.2f %% of a core, %.0f context "
      "switches a second\n",
      before.seconds[0], after.seconds[0], 100 * before.cpu / before.wall,
      static_cast<double>(before.switches) / before.wall);
  if (eight.seconds.size() != 8 || eight.confirmed != 8) {
    std::printf("eight: %zu of 8 updates recorded, %zu confirmed running 8.5\n",
                eight.seconds.size(), eight.confirmed);
    return 1;
  }
  const auto [low, high] = std::minmax_element(eight.seconds.begin(), eight.seconds.end());
  const double worst = std::max(*high / alone, alone / *low) - 1;
  const double share = eight.cpu / eight.wall;
  std::printf(
      "eight: updates %.3f to %.3f s, each confirmed running 8.5; watch CPU %.3f s in %.1f s, %.0f "
      "context switches a second\n",
      *low, *high, eight.cpu, eight.wall, static_cast<double>(eight.switches) / eight.wall);
  const bool met = worst <= 0.005 && share < 0.05;
  std::printf(
      "each of eight updates within %.3f %% of one alone (goal <= 0.5 %%); the watch's CPU %.2f "
      "%% of a core (goal < 5 %%): %s\n",
      100 * worst, 100 * share, met ? "goals met" : "GOALS MISSED");
  return met ? 0 : 1;
}
