// The command-line updater: one command per port, a progress bar, an exit code and a clear
// reason, for a tray of devices or a production line. It drives the very flow the window
// drives; only the front end differs.
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/cli_options.h"
#include "app/cli/cli_platform.h"
#include "app/cli/console_output.h"
#include "app/cli/interrupt_signals.h"
#include "app/cli/outcome_words.h"
#include "app/cli/port_inventory.h"
#include "app/cli/progress_view.h"
#include "app/cli/result_output.h"
#include "app/cli/terminal_text.h"
#include "app/cli/watch_session.h"
#include "firmware/firmware_image.h"
#include "line/confirmed_update.h"
#include "line/host_name.h"
#include "line/run_recorder.h"
#include "link/usb_adapter.h"
#include "run/port_worker.h"
#include "updater_version.h"  // generated from project() in the top-level CMakeLists.txt

namespace {

constexpr int kUsageError = 64;

double secondsNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string programName(const std::vector<std::string>& arguments) {
  const std::string path = arguments.empty() ? "updater-cli" : arguments.front();
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Standard output carries the result; when it cannot, the exit code says so (74).
int writeOrFail(const std::string& program, const std::string& text, int code) {
  std::string why;
  return cli::writeResult(text, why) ? code : cli::resultNotWritten(program, why, text);
}

int listPorts(const std::string& program, bool json) {
  const auto ports = cli::inventoryPorts();
  std::string text;
  std::string visibility;
  for (const auto& p : ports) {
    text += (json ? cli::toJson(p) : cli::describe(p)) + "\n";
    if (visibility.empty()) visibility = p.visibility;
  }
  if (ports.empty() && !json) text = "no serial ports found\n";
  // A port held by a process that the system hides from us, without a lock, looks free.
  if (!visibility.empty()) {
    cli::printText(stderr,
                   "%s: note: %s; a port such a process holds without a lock shows as free\n",
                   program.c_str(), visibility.c_str());
  }
  return writeOrFail(program, text, 0);
}

// --log: opened before any port is touched, since a line must not update devices it cannot
// record. Null with the reason told when it cannot be opened.
std::unique_ptr<line::RunRecorder> openRecorder(const std::string& program,
                                                const cli::Options& options) {
  line::LogError why;
  const line::RecordSource source{line::hostName(), program, UPDATER_VERSION,
                                  firmware::editionLabel(), firmware::imageSha256()};
  auto recorder = line::RunRecorder::open(options.logPath, source, why);
  if (!recorder) {
    cli::printText(stderr, "%s: the log %s cannot be written (%s); no port was touched\n",
                   program.c_str(), options.logPath.c_str(), why.text.c_str());
  }
  return recorder;
}

// Read once the port is open: on Linux the link has asked the driver for low latency then.
std::optional<int> adapterLatency(const std::string& port, const std::string& node) {
  return serial::usbAdapterOf(port, node).latencyMs;
}

int updatePorts(const std::string& program, const cli::Options& options,
                line::RunRecorder* recorder) {
  cli::InterruptSignals signals;  // before any thread, so that all of them leave it to us
  std::vector<std::unique_ptr<run::PortJob>> workers;
  // Read before the port is opened, while the adapter is surely there: a run that ends because
  // it was pulled still names it in the log.
  std::vector<serial::PortAdapter> adapters(options.ports.size());
  for (std::size_t i = 0; i < options.ports.size(); ++i) {
    const std::string& port = options.ports[i];
    if (recorder != nullptr) adapters[i] = serial::adapterBehindPort(port);
    if (options.confirm) {
      workers.push_back(std::make_unique<line::ConfirmedUpdate>(
          port, firmware::image(), serial::systemBackend, secondsNow, firmware::editionVersion(),
          options.bootWaitSeconds));
    } else {
      workers.push_back(std::make_unique<run::PortWorker>(
          run::PortRun::Settings{port, options.identifyOnly, adapterLatency}, firmware::image(),
          serial::systemBackend, secondsNow));
    }
  }
  for (auto& w : workers) w->start();

  cli::ProgressView view(stderr, cli::standardErrorIsTerminal(), options.ports);
  cli::Interrupt interrupted = cli::Interrupt::None;
  std::vector<std::optional<run::Outcome>> ended(workers.size());
  std::optional<line::LogError> logFailure;
  for (;;) {
    std::vector<run::Progress> progress;
    bool allDone = true;
    for (std::size_t i = 0; i < workers.size(); ++i) {
      progress.push_back(workers[i]->progress());
      allDone = allDone && progress.back().finished;
    }
    // Each verdict is recorded as its port ends, not when the last one does: a run stopped
    // later (the terminal closed, a crash) keeps the records of the ports that had ended. The
    // join waits only for the port's release, which is bounded.
    for (std::size_t i = 0; i < workers.size(); ++i) {
      if (!progress[i].finished || ended[i]) continue;
      ended[i] = workers[i]->join();
      if (recorder == nullptr || logFailure) continue;
      line::keepAdapterReadAtStart(*ended[i], adapters[i]);
      line::LogError why;
      if (!recorder->record(*ended[i], why)) logFailure = why;
    }
    if (!options.identifyOnly) view.show(progress, secondsNow());
    if (allDone) break;
    const cli::Interrupt came = signals.wait(std::chrono::milliseconds(200));
    if (came != cli::Interrupt::None && interrupted == cli::Interrupt::None) {
      interrupted = came;
      for (auto& w : workers) w->interrupt();
    }
  }

  // Every port is closed and released by now, its verdict recorded; only the result is left
  // to deliver.
  std::vector<run::Outcome> outcomes;
  for (const auto& o : ended) outcomes.push_back(*o);
  std::string text;
  for (const auto& o : outcomes) text += (options.json ? run::toJson(o) : cli::describe(o)) + "\n";
  int code = cli::exitCodeFor(outcomes);
  // Being stopped is the run's verdict, whatever each port had reached: a device awaiting its
  // restart is recorded as updated, yet the run did not end by itself.
  if (interrupted != cli::Interrupt::None) code = cli::exitCodeFor(interrupted);
  if (logFailure) {
    cli::printText(stderr, "%s: the log could not be written (%s)\n", program.c_str(),
                   logFailure->text.c_str());
    if (interrupted == cli::Interrupt::None) code = cli::kOutputFailedExit;
  }
  const int written = writeOrFail(program, text, code);
  // Being stopped outranks a result nobody could read.
  return interrupted != cli::Interrupt::None ? code : written;
}

}  // namespace

int main(int argc, char** argv) {
  cli::prepareConsole();
  const std::vector<std::string> arguments = cli::commandLineArguments(argc, argv);
  const std::string program = programName(arguments);
  const std::vector<std::string> args(arguments.begin() + (arguments.empty() ? 0 : 1),
                                      arguments.end());
  const cli::ParseResult parsed = cli::parseOptions(args);
  if (!parsed.options) {
    // The message quotes the argument as given: escaped, like any text from outside.
    cli::printText(stderr, "%s: %s\n\n%s", program.c_str(), cli::terminalText(parsed.error).c_str(),
                   cli::usageText(program).c_str());
    return kUsageError;
  }
  const cli::Options& options = *parsed.options;
  if (options.help) return writeOrFail(program, cli::usageText(program), 0);
  if (options.version) {
    const std::string text = cli::versionText(program, UPDATER_VERSION, firmware::editionName(),
                                              firmware::editionLabel());
    return writeOrFail(program, text, 0);
  }
  if (options.list) return listPorts(program, options.json);
  std::unique_ptr<line::RunRecorder> recorder;
  if (!options.logPath.empty()) {
    recorder = openRecorder(program, options);
    if (!recorder) return cli::kOutputFailedExit;
  }
  if (options.watch) {
    return line::watchPorts({program, options.ports, options.json, recorder.get(),
                             options.bootWaitSeconds, secondsNow, options.answerWithinSeconds});
  }
  return updatePorts(program, options, recorder.get());
}
