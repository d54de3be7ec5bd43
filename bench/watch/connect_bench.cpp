// How soon a board put on a plugged adapter gets its first block: the watch holds one port
// whose simulator starts with no device; boards are connected one after another at random
// moments ("device" on the simulator's control), each answering within 50 ms, and the time
// from the connect to the device's "PUSK" is taken. Once with the default patience of a question,
// once with a line that declares its boards answer within 0.3 s (--answer-within 0.3).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

std::vector<double> connectTimes(const std::vector<std::string>& extra, int boards) {
  integration::TempDir dir;
  const std::string portsDir = dir.file("ports");
  integration::SimProcess sim(DEVICE_SIM_PATH, portsDir, "COM1", {"--control", "--absent"});
  std::vector<std::string> args = {UPDATER_CLI, "--watch", "--port", "COM1"};
  args.insert(args.end(), extra.begin(), extra.end());
  std::fflush(stdout);  // the child's own streams must not print what this one holds
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("UPDATER_PORTS_DIR", portsDir.c_str(), 1);
    std::freopen("/dev/null", "w", stderr);
    std::freopen("/dev/null", "w", stdout);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  std::this_thread::sleep_for(1500ms);  // the watch holds the port: the adapter is plugged
  std::mt19937 rng(7);
  std::vector<double> times;
  for (int n = 1; n <= boards; ++n) {
    // The operator's hands: a random moment against the watch's questions.
    std::this_thread::sleep_for(std::chrono::milliseconds(300 + rng() % 2000));
    if (!sim.command("device --id \"QUORVANDELL A1 8.4\" --after-pusk-id \"QUORVANDELL A1 "
                     "8.5\" --id-delay-ms 20")) {
      std::fprintf(stderr, "the simulator refused a device: %s\n", sim.commandError().c_str());
      break;
    }
    const auto connected = Clock::now();
    // The device's "PUSK" line comes once it has the whole image, which an unpaced pty carries
    // in a tenth of a second or so: an upper bound of the first block.
    if (!sim.waitForLine("PUSK", 30s)) {
      std::fprintf(stderr, "board %d got no image\n", n);
      break;
    }
    times.push_back(std::chrono::duration<double>(Clock::now() - connected).count());
    std::this_thread::sleep_for(1s);
    sim.command("absent");
  }
  ::kill(pid, SIGINT);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  const int boards = argc > 1 ? std::max(3, std::atoi(argv[1])) : 30;
  bool met = true;
  for (const auto& [name, extra] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"default patience (4 s)", {}}, {"--answer-within 0.3", {"--answer-within", "0.3"}}}) {
    const std::vector<double> t = connectTimes(extra, boards);
    if (t.size() < 3) return 1;
    const double median = percentile(t, 0.5);
    const double p99 = percentile(t, 0.99);
    std::printf(
        "%s: %zu boards, connect -> PUSK (the whole image, unpaced): median %.2f s, p99 %.2f s, "
        "max "
        "%.2f s\n",
        name.c_str(), t.size(), median, p99, percentile(t, 1.0));
    if (!extra.empty()) met = median < 0.5 && p99 < 1.5;
  }
  std::printf("with the boards' answer time declared: %s (goal: median < 0.5 s, p99 < 1.5 s)\n",
              met ? "goal met" : "GOAL MISSED");
  return met ? 0 : 1;
}
