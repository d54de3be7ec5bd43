// Times whole updates over the real Linux link against the device simulator: once with the
// answers at once (what the program itself costs), once with the line modelled at 38462 bit/s
// and answers byte by byte (how close an update comes to what the line allows). Prints the
// time, the ratio to the line's floor, the simulator's median time from a block reply to the
// next block's first byte, and the CPU this process used.
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "firmware/firmware_image.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"
#include "support/updater_rig.h"

namespace {

using namespace std::chrono_literals;

// Every image byte and every reply byte (507 of 2, the final one of 4), 10 bits each.
constexpr double kLineFloorSeconds = (130048.0 + 507 * 2 + 4) * 10 / 38462;

struct RunResult {
  double seconds = 0;     // "Write" pressed to the success panel
  double cpuSeconds = 0;  // this process, all threads, over the same span
  double replyToNextBlockUs = NAN;
};

std::optional<RunResult> oneUpdate(const std::vector<std::string>& simOptions, std::string& why) {
  integration::TempDir dir;
  std::vector<std::string> options = simOptions;
  options.insert(options.end(), {"--report", dir.file("report.json")});
  integration::SimProcess sim(DEVICE_SIM_PATH, dir.file("ports"), "COM7", options);
  RunResult result;
  {
    integration::UpdaterRig rig(serial::PortTable::fromFolder(dir.file("ports")),
                                firmware::image());
    if (!rig.chooseAndIdentify("COM7", 10s)) {
      why = "not identified: " + rig.describe();
      return std::nullopt;
    }
    const auto t0 = std::chrono::steady_clock::now();
    const double cpu0 = integration::processCpuSeconds();
    rig.scheme().writeClicked();
    rig.runUntil([&] { return rig.finished(); }, 120s);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    result.cpuSeconds = integration::processCpuSeconds() - cpu0;
    if (!rig.succeeded()) {
      why = rig.describe();
      return std::nullopt;
    }
    if (!sim.waitForLine("PUSK", 10s)) {
      why = "the device saw no PUSK";
      return std::nullopt;
    }
  }
  sim.stop();
  const auto report = integration::SimReport::read(dir.file("report.json"));
  result.replyToNextBlockUs = report.number("reply_to_next_block_us");
  return result;
}

// A byte-paced answer is written by a process; on a busy or virtual machine one byte now and
// then comes late enough to split an answer, which fails that run. Such a run is tried again.
std::optional<RunResult> update(const char* what, const std::vector<std::string>& simOptions,
                                int attempts) {
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    std::string why;
    if (auto result = oneUpdate(simOptions, why)) {
      std::printf(
          "%s: %.3f s, CPU %.3f s (%.1f %% of a core), reply-to-next-block median %.0f us\n", what,
          result->seconds, result->cpuSeconds, 100 * result->cpuSeconds / result->seconds,
          result->replyToNextBlockUs);
      return result;
    }
    std::printf("%s: attempt %d failed: %s\n", what, attempt, why.c_str());
  }
  return std::nullopt;
}

}  // namespace

int main() {
  const auto unpaced = update("unpaced", {}, 3);
  auto paced = update("paced", {"--paced", "--byte-paced"}, 2);
  if (!paced) {
    // The same line model with each answer handed over whole when its last byte is due.
    std::printf(
        "paced: every byte-paced run had an answer split by a late byte; "
        "timing with whole answers instead\n");
    paced = update("paced, whole answers", {"--paced"}, 2);
  }
  if (!unpaced || !paced) {
    std::printf("no result\n");
    return 1;
  }
  std::printf("line floor %.2f s; paced overhead %.2f ms per block\n", kLineFloorSeconds,
              (paced->seconds - kLineFloorSeconds) * 1e3 / 508);
  std::printf("paced %.2f s, %.4f of floor; unpaced %.3f s; reply-to-next-block median %.0f us\n",
              paced->seconds, paced->seconds / kLineFloorSeconds, unpaced->seconds,
              paced->replyToNextBlockUs);
  return 0;
}
