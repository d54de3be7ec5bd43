#include "app/cli/watch_session.h"

#include <chrono>
#include <string>
#include <vector>

#include "app/cli/cli_platform.h"
#include "app/cli/console_output.h"
#include "app/cli/interrupt_signals.h"
#include "app/cli/operator_keys.h"
#include "app/cli/outcome_words.h"
#include "app/cli/result_output.h"
#include "app/cli/terminal_text.h"
#include "app/cli/watch_view.h"
#include "line/station.h"
#include "run/refusal_words.h"

namespace line {

using run::Outcome;

namespace {

// How often the main thread looks at the lines, the signals and the port list.
constexpr std::chrono::milliseconds kLoopPeriod(100);

// The watch in a terminal: the station's events as lines, its ports as a redrawn block,
// Ctrl+C as the stop.
class WatchSession {
 public:
  explicit WatchSession(const WatchSettings& s)
      : s_(s),
        view_(stderr, cli::standardErrorIsTerminal()),
        station_({s.ports, s.recorder, s.bootWait, s.now, s.answerWithin}) {
    station_.onEvent = [this](const Station::Port& p, PortMachine::Event e) { told(p, e); };
    station_.onPortAdded = [this](const Station::Port& p) {
      view_.event(p.machine.port() + ": port appeared; watching it");
    };
    if (station_.discovering()) view_.event("watching every port that appears from now on");
  }

  int run();

 private:
  void told(const Station::Port& p, PortMachine::Event e);
  std::vector<cli::WatchLine> lines() const;
  int summary();

  const WatchSettings& s_;
  cli::WatchView view_;
  Station station_;
  cli::Interrupt interrupted_ = cli::Interrupt::None;
  bool stopTold_ = false;  // every port has said that the line stopped
};

void WatchSession::told(const Station::Port& p, PortMachine::Event e) {
  const std::string& port = p.machine.port();
  switch (e) {
    case PortMachine::Event::PortAppeared:
      if (!station_.discovering()) view_.event(port + ": port found; waiting for a device");
      break;
    case PortMachine::Event::PortBack:
      view_.event(port + ": port is back");
      break;
    case PortMachine::Event::PortVanished:
      view_.event(port + ": port not there; waiting for it");
      break;
    case PortMachine::Event::PortUnusable:
      view_.event(port + ": cannot use the port: " +
                  cli::terminalText(run::refusalText(p.machine.reason())));
      break;
    case PortMachine::Event::DeviceIdentified:
      view_.event(port + ": device identified; updating");
      break;
    case PortMachine::Event::DeviceGone:
      view_.event(port + ": device disconnected; waiting for the next one");
      break;
    case PortMachine::Event::Verdict:
      view_.event(cli::describe(*p.machine.lastVerdict()));
      break;
    case PortMachine::Event::Halted:
      view_.event(port + ": CHECK: " + cli::haltText(p.machine.halt()));
      break;
  }
}

std::vector<cli::WatchLine> WatchSession::lines() const {
  std::vector<cli::WatchLine> out;
  for (const auto& p : station_.ports()) {
    out.push_back({&p->machine, station_.progress(*p), station_.logFailure()});
  }
  return out;
}

int WatchSession::run() {
  cli::InterruptSignals signals;  // before any thread, so that all of them leave it to us
  cli::OperatorKeys keys;
  for (;;) {
    if (keys.enterPressed()) station_.goOn();
    station_.step();
    if (!station_.logFailure().empty() && !stopTold_) {
      stopTold_ = true;
      for (const auto& p : station_.ports()) {
        view_.event(p->machine.port() + ": LINE STOPPED: " +
                    cli::terminalText(station_.logFailure()) + "; no device is touched any more");
      }
    }
    view_.show(lines(), station_.updated(), station_.failed() + station_.notOurs(), s_.now(),
               cli::standardErrorColumns());
    if (station_.stopped()) break;
    const cli::Interrupt came = signals.wait(kLoopPeriod);
    if (came != cli::Interrupt::None && interrupted_ == cli::Interrupt::None) {
      interrupted_ = came;
      station_.interrupt();
    }
  }
  return summary();
}

int WatchSession::summary() {
  const std::vector<run::Outcome> last = station_.lastVerdicts();
  const int updated = station_.updated();
  const int failed = station_.failed() + station_.notOurs();
  std::string text;
  if (s_.json) {
    text = "{\"updated\":" + std::to_string(updated) + ",\"failed\":" + std::to_string(failed) +
           ",\"last\":[";
    for (std::size_t i = 0; i < last.size(); ++i) text += (i ? "," : "") + run::toJson(last[i]);
    text += "]}\n";
  } else {
    text = std::to_string(updated) + " updated, " + std::to_string(failed) + " failed; ";
    text += last.empty() ? "no device met\n" : "last verdict per port:\n";
    for (const run::Outcome& o : last) text += cli::describe(o) + "\n";
  }
  int code = cli::exitCodeFor(last);
  if (!station_.logFailure().empty()) {
    cli::printText(stderr, "%s: watch stopped: %s; no further device was touched\n",
                   s_.program.c_str(), station_.logFailure().c_str());
    code = cli::kOutputFailedExit;
  }
  if (interrupted_ != cli::Interrupt::None) code = cli::exitCodeFor(interrupted_);
  std::string why;
  if (!cli::writeResult(text, why)) {
    const int failedCode = cli::resultNotWritten(s_.program, why, text);
    return interrupted_ != cli::Interrupt::None ? code : failedCode;
  }
  return code;
}

}  // namespace

int watchPorts(const WatchSettings& settings) {
  WatchSession session(settings);
  return session.run();
}

}  // namespace line
