// The command-line updater: one command per port, a progress bar, an exit code and a clear
// reason, for a tray of devices or a production line. It drives the very flow the window
// drives; only the front end differs.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/cli/cli_options.h"
#include "app/cli/cli_platform.h"
#include "app/cli/interrupt_signals.h"
#include "app/cli/outcome.h"
#include "app/cli/port_inventory.h"
#include "app/cli/port_worker.h"
#include "app/cli/progress_view.h"
#include "firmware/firmware_image.h"
#include "updater_version.h"  // generated from project() in the top-level CMakeLists.txt

namespace {

constexpr int kUsageError = 64;

double secondsNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string programName(const char* argv0) {
  const std::string path = argv0 != nullptr ? argv0 : "updater-cli";
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int listPorts(bool json) {
  const auto ports = cli::inventoryPorts();
  for (const auto& p : ports)
    std::printf("%s\n", (json ? cli::toJson(p) : cli::describe(p)).c_str());
  if (ports.empty() && !json) std::printf("no serial ports found\n");
  return 0;
}

int updatePorts(const cli::Options& options) {
  cli::InterruptSignals signals;  // before any thread, so that all of them leave it to us
  std::vector<std::unique_ptr<cli::PortWorker>> workers;
  for (const std::string& port : options.ports) {
    workers.push_back(std::make_unique<cli::PortWorker>(
        cli::PortRun::Settings{port, options.identifyOnly}, firmware::image(),
        cli::systemBackendFactory(), secondsNow));
  }
  for (auto& w : workers) w->start();

  cli::ProgressView view(stderr, cli::standardErrorIsTerminal(), options.ports);
  std::vector<bool> reported(workers.size(), false);
  bool interrupted = false;
  for (;;) {
    std::vector<cli::Progress> progress;
    bool allDone = true;
    for (std::size_t i = 0; i < workers.size(); ++i) {
      progress.push_back(workers[i]->progress());
      allDone = allDone && progress.back().finished;
    }
    if (!options.identifyOnly) view.show(progress, secondsNow());
    if (allDone) break;
    if (signals.wait(std::chrono::milliseconds(200)) && !interrupted) {
      interrupted = true;
      for (auto& w : workers) w->interrupt();
    }
  }

  std::vector<cli::Outcome> outcomes;
  for (auto& w : workers) outcomes.push_back(w->join());
  for (const auto& o : outcomes) {
    std::printf("%s\n", (options.json ? cli::toJson(o) : cli::describe(o)).c_str());
  }
  std::fflush(stdout);
  return cli::exitCodeFor(outcomes);
}

}  // namespace

int main(int argc, char** argv) {
  cli::prepareConsole();
  const std::string program = programName(argv[0]);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const cli::ParseResult parsed = cli::parseOptions(args);
  if (!parsed.options) {
    std::fprintf(stderr, "%s: %s\n\n%s", program.c_str(), parsed.error.c_str(),
                 cli::usageText(program).c_str());
    return kUsageError;
  }
  const cli::Options& options = *parsed.options;
  if (options.help) {
    std::printf("%s", cli::usageText(program).c_str());
    return 0;
  }
  if (options.version) {
    const std::string text = cli::versionText(program, UPDATER_VERSION, firmware::editionName(),
                                              firmware::editionLabel());
    std::printf("%s", text.c_str());
    return 0;
  }
  if (options.list) return listPorts(options.json);
  return updatePorts(options);
}
