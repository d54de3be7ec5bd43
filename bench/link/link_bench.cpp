// Times whole updates over the real Linux link against the device simulator, side by side
// with a reference host that does the least any host can (reference_host.h): once with the
// answers at once (what the program itself costs), once with the line modelled at 38462 bit/s
// (how close an update comes to what the line allows). Prints the times, their ratios, the
// simulator's median time from a block reply to the next block's first byte, and the CPU this
// process used; the last line holds the figures against their goals.
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "firmware/firmware_image.h"
#include "reference_host.h"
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

std::optional<RunResult> referenceRun(const std::vector<std::string>& simOptions,
                                      std::string& why) {
  integration::TempDir dir;
  std::vector<std::string> options = simOptions;
  options.insert(options.end(), {"--report", dir.file("report.json")});
  integration::SimProcess sim(DEVICE_SIM_PATH, dir.file("ports"), "COM7", options);
  const double cpu0 = integration::processCpuSeconds();
  const auto seconds = bench::referenceUpdate(sim.slavePath(), firmware::image(), why);
  if (!seconds) return std::nullopt;
  RunResult result;
  result.seconds = *seconds;
  result.cpuSeconds = integration::processCpuSeconds() - cpu0;
  if (!sim.waitForLine("PUSK", 10s)) {
    why = "the device saw no PUSK";
    return std::nullopt;
  }
  sim.stop();
  result.replyToNextBlockUs =
      integration::SimReport::read(dir.file("report.json")).number("reply_to_next_block_us");
  return result;
}

std::optional<RunResult> report(const char* what, std::optional<RunResult> result,
                                const std::string& why) {
  if (!result) {
    std::printf("%s: failed: %s\n", what, why.c_str());
    return result;
  }
  std::printf("%s: %.3f s, CPU %.3f s (%.1f %% of a core), reply-to-next-block median %.0f us\n",
              what, result->seconds, result->cpuSeconds, 100 * result->cpuSeconds / result->seconds,
              result->replyToNextBlockUs);
  return result;
}

std::optional<RunResult> updater(const char* what, const std::vector<std::string>& simOptions) {
  std::string why;
  auto result = oneUpdate(simOptions, why);
  return report(what, result, why);
}

std::optional<RunResult> reference(const char* what, const std::vector<std::string>& simOptions) {
  std::string why;
  auto result = referenceRun(simOptions, why);
  return report(what, result, why);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> paced = {"--paced"};
  const auto unpacedReference = reference("unpaced, reference host", {});
  const auto unpaced = updater("unpaced, updater", {});
  // "--unpaced" alone: the quick half, for trying a change.
  if (argc > 1 && std::string(argv[1]) == "--unpaced") {
    if (!unpacedReference || !unpaced) return 1;
    std::printf("unpaced %.3f s = %.2f x reference (goal <= 2)\n", unpaced->seconds,
                unpaced->seconds / unpacedReference->seconds);
    return 0;
  }
  const auto pacedReference = reference("paced, reference host", paced);
  const auto pacedUpdater = updater("paced, updater", paced);
  if (!unpacedReference || !unpaced || !pacedReference || !pacedUpdater) {
    std::printf("no result\n");
    return 1;
  }
  std::printf("line floor %.2f s; paced overhead over the reference %.3f ms per block\n",
              kLineFloorSeconds, (pacedUpdater->seconds - pacedReference->seconds) * 1e3 / 508);
  const double pacedRatio = pacedUpdater->seconds / pacedReference->seconds;
  const double unpacedRatio = unpaced->seconds / unpacedReference->seconds;
  const double replyUs = pacedUpdater->replyToNextBlockUs;
  const bool met = pacedRatio <= 1.005 && unpacedRatio <= 2.0 && replyUs < 300;
  std::printf(
      "paced %.3f s = %.4f x reference (goal <= 1.005); unpaced %.3f s = %.2f x reference "
      "(goal <= 2); reply-to-next-block median %.0f us (goal < 300): %s\n",
      pacedUpdater->seconds, pacedRatio, unpaced->seconds, unpacedRatio, replyUs,
      met ? "goals met" : "GOALS MISSED");
  return met ? 0 : 2;
}
