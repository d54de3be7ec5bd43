#include "app/cli/watch_session.h"

#include <algorithm>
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
#include "line/station_thread.h"
#include "run/refusal_words.h"

namespace line {

using run::Outcome;

namespace {

// How often the operator's keys are looked at while a port waits for the operator.
constexpr std::chrono::milliseconds kKeysPeriod(100);
// The redrawn block's transfer bars: five frames a second, as the line windows show them.
constexpr std::chrono::milliseconds kProgressPeriod(200);
// Otherwise the view wakes when the station has something to show or a signal comes; this
// only bounds a wait that nothing ends.
constexpr std::chrono::milliseconds kIdlePeriod(10000);

// The watch in a terminal: the station's news as lines, its ports as a redrawn block, Ctrl+C
// as the stop. The station runs on its own thread; this one only prints what it says, and
// wakes only when there is something to print: a line of news, on a terminal a changed
// block, or a signal.
class WatchSession {
 public:
  explicit WatchSession(const WatchSettings& s)
      : s_(s),
        terminal_(cli::standardErrorIsTerminal()),
        view_(stderr, terminal_),
        station_({s.ports, s.recorder, s.bootWait, s.now, s.answerWithin},
                 StationThread::Readers{true,
                                        // Without a terminal the view prints events alone.
                                        terminal_ ? kProgressPeriod : std::chrono::milliseconds(0),
                                        [this](bool told) {
                                          if (told || terminal_) signals_.wake();
                                        }}) {}

  int run();

 private:
  void told(const StationNews& news, bool discovering);
  static std::vector<cli::WatchLine> lines(const StationSnapshot& s);
  int summary(const StationSnapshot& s);

  const WatchSettings& s_;
  const bool terminal_;
  cli::WatchView view_;
  // Before the station's thread and the held lines' threads, so that all of them leave the
  // signals to this one.
  cli::InterruptSignals signals_;
  StationThread station_;
  cli::Interrupt interrupted_ = cli::Interrupt::None;
  bool started_ = false;
  bool stopTold_ = false;  // every port has said that the line stopped
  // A port waited for the operator in the last block shown: an Enter now is meant for it.
  bool haltShown_ = false;
};

void WatchSession::told(const StationNews& news, bool discovering) {
  const PortMachine& m = news.machine;
  const std::string& port = m.port();
  if (news.kind == StationNews::Kind::PortAdded) {
    view_.event(port + ": port appeared; watching it");
    return;
  }
  switch (news.event) {
    case PortMachine::Event::PortAppeared:
      if (!discovering) view_.event(port + ": port found; waiting for a device");
      break;
    case PortMachine::Event::PortBack:
      view_.event(port + ": port is back");
      break;
    case PortMachine::Event::PortVanished:
      view_.event(port + ": port not there; waiting for it");
      break;
    case PortMachine::Event::PortUnusable:
      view_.event(port +
                  ": cannot use the port: " + cli::terminalText(run::refusalText(m.reason())));
      break;
    case PortMachine::Event::DeviceIdentified:
      view_.event(port + ": device identified; updating");
      break;
    case PortMachine::Event::DeviceGone:
      view_.event(port + ": device disconnected; waiting for the next one");
      break;
    case PortMachine::Event::Verdict:
      view_.event(cli::describe(*m.lastVerdict()));
      break;
    case PortMachine::Event::Halted:
      view_.event(port + ": CHECK: " + cli::haltText(m.halt()));
      break;
  }
}

std::vector<cli::WatchLine> WatchSession::lines(const StationSnapshot& s) {
  std::vector<cli::WatchLine> out;
  for (const PortSnapshot& p : s.ports) out.push_back({&p.machine, p.progress, s.logFailure});
  return out;
}

int WatchSession::run() {
  cli::OperatorKeys keys;
  for (;;) {
    // An Enter typed before any port was seen waiting is not kept for a halt that comes later.
    if (keys.enterPressed() && haltShown_) station_.goOn();
    const StationThread::News news = station_.takeNews();
    const StationSnapshot& now = *news.snapshot;
    // Said once the station's first round has noted the ports there at the start: a port
    // that appears after this line is surely watched.
    if (!started_ && now.rounds > 0) {
      started_ = true;
      if (now.discovering) view_.event("watching every port that appears from now on");
    }
    for (const StationNews& n : news.told) told(n, now.discovering);
    if (!now.logFailure.empty() && !stopTold_) {
      stopTold_ = true;
      for (const PortSnapshot& p : now.ports) {
        view_.event(p.machine.port() + ": LINE STOPPED: " + cli::terminalText(now.logFailure) +
                    "; no device is touched any more");
      }
    }
    view_.show(lines(now), now.updated, now.failed + now.notOurs, s_.now(),
               cli::standardErrorColumns());
    if (now.stopped) return summary(now);
    haltShown_ = std::any_of(now.ports.begin(), now.ports.end(), [](const PortSnapshot& p) {
      return p.machine.stage() == PortMachine::Stage::Halted;
    });
    // Keys cannot wake this wait: they are looked at on a clock only while they are wanted,
    // and until the first round, which is not a round that tells.
    const cli::Interrupt came = signals_.wait(haltShown_ || !started_ ? kKeysPeriod : kIdlePeriod);
    if (came != cli::Interrupt::None && interrupted_ == cli::Interrupt::None) {
      interrupted_ = came;
      station_.interrupt();
    }
  }
}

int WatchSession::summary(const StationSnapshot& s) {
  const std::vector<run::Outcome> last = s.lastVerdicts();
  const int updated = s.updated;
  const int failed = s.failed + s.notOurs;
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
  if (!s.logFailure.empty()) {
    cli::printText(stderr, "%s: watch stopped: %s; no further device was touched\n",
                   s_.program.c_str(), s.logFailure.c_str());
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
