// The line window under load: the Qt program on the offscreen platform watching sixteen ports
// (--ports N for another count), as many devices paced at the real line rate connected at once.
// Every update must be recorded as confirmed running 8.5. The figure is what the window itself
// costs: the CPU time of the window's thread (it reads the station's snapshots, lays out and
// paints the tiles) against the updates' wall time (goal: under 2 % of a core). The transfers,
// the station and the log run on threads of their own and cost the same with no window at all:
// the whole program's share is printed beside it, and --watch runs the terminal watch on the
// same ports instead, which shows that floor.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kDefaultPorts = 16;
constexpr double kGoal = 0.02;  // of a core

// User and system time of a running process so far, from /proc/PID/stat; of its first thread
// alone (the one that runs the window, or the terminal watch's view) from its own stat.
double cpuSeconds(pid_t pid, bool firstThreadOnly = false) {
  const std::string process = "/proc/" + std::to_string(pid);
  std::ifstream in(process + (firstThreadOnly ? "/task/" + std::to_string(pid) : "") + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields after the command name in parentheses: state is field 3, utime 14, stime 15.
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i >= 14) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  int ports = kDefaultPorts;
  bool terminal = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--ports" && i + 1 < argc) {
      ports = std::atoi(argv[++i]);
    } else if (a == "--watch") {
      terminal = true;
    } else {
      std::fprintf(stderr, "usage: %s [--ports N] [--watch]\n", argv[0]);
      return 2;
    }
  }
  if (ports < 1 || ports > 64) {
    std::fprintf(stderr, "%s: --ports takes 1 to 64\n", argv[0]);
    return 2;
  }
  integration::TempDir dir;
  const std::string portsDir = dir.file("ports");
  const std::string log = dir.file("line.log");
  std::vector<std::string> args = {terminal ? UPDATER_CLI : UPDATER_GUARD,
                                   terminal ? "--watch" : "--line", "--log", log};
  for (int i = 0; i < ports; ++i)
    args.insert(args.end(), {"--port", "COM" + std::to_string(i + 1)});

  const auto started = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("UPDATER_PORTS_DIR", portsDir.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    std::vector<char*> childArgv;
    for (auto& a : args) childArgv.push_back(a.data());
    childArgv.push_back(nullptr);
    ::execv(childArgv[0], childArgv.data());
    ::_exit(127);
  }
  std::this_thread::sleep_for(1s);  // the window is up and looking at its ports
  std::vector<std::unique_ptr<integration::SimProcess>> devices;
  for (int i = 0; i < ports; ++i) {
    devices.push_back(std::make_unique<integration::SimProcess>(
        DEVICE_SIM_PATH, portsDir, "COM" + std::to_string(i + 1),
        std::vector<std::string>{"--paced", "--id", "QUORVANDELL A1 8.4", "--after-pusk-id",
                                 "QUORVANDELL A1 8.5"}));
  }
  const auto updatesFrom = Clock::now();
  const double cpuFrom = cpuSeconds(pid);
  const double threadFrom = cpuSeconds(pid, true);
  for (auto& d : devices) d->waitForLine("PUSK", 120s);
  const double cpuTo = cpuSeconds(pid);
  const double threadTo = cpuSeconds(pid, true);
  const double updatesWall = std::chrono::duration<double>(Clock::now() - updatesFrom).count();
  // The new firmware names itself at the next ask, and the record is written then.
  std::this_thread::sleep_for(2s);
  devices.clear();
  std::this_thread::sleep_for(5s);  // the devices are seen gone
  ::kill(pid, terminal ? SIGINT : SIGTERM);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const double wall = std::chrono::duration<double>(Clock::now() - started).count();
  const double cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);

  const std::string text = integration::readFile(log);
  const std::size_t confirmed =
      occurrences(text, "\"outcome\":\"updated\"") == static_cast<std::size_t>(ports)
          ? occurrences(text, "\"version_after\":\"8.5\",\"boot\":\"confirmed\"")
          : 0;
  std::printf("whole run: CPU %.3f s in %.1f s (%.2f %% of a core), exit status %d\n", cpu, wall,
              100 * cpu / wall, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  if (confirmed != static_cast<std::size_t>(ports)) {
    std::printf("%zu of %d updates recorded as confirmed running 8.5\n", confirmed, ports);
    return 1;
  }
  const double share = (cpuTo - cpuFrom) / updatesWall;
  const double own = (threadTo - threadFrom) / updatesWall;
  if (terminal) {
    std::printf("while the updates ran: the terminal view's thread %.2f %% of a core\n", 100 * own);
    std::printf("while %d paced updates ran (%.1f s): the terminal watch's CPU %.2f %% of a core\n",
                ports, updatesWall, 100 * share);
    return 0;
  }
  std::printf(
      "while the updates ran: the whole program %.2f %% of a core, the line's own work "
      "(as --watch shows it) included\n",
      100 * share);
  const bool met = own < kGoal;
  std::printf(
      "while %d paced updates ran (%.1f s): the line window's thread %.2f %% of a core (goal < "
      "%.0f %%): %s\n",
      ports, updatesWall, 100 * own, 100 * kGoal, met ? "goal met" : "GOAL MISSED");
  return met ? 0 : 1;
}
