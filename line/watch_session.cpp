#include "line/watch_session.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>

#include "app/cli/cli_platform.h"
#include "app/cli/console_output.h"
#include "app/cli/interrupt_signals.h"
#include "app/cli/result_output.h"
#include "app/cli/terminal_text.h"
#include "app/cli/watch_view.h"
#include "elements/cp1251.h"
#include "firmware/firmware_image.h"
#include "line/held_line.h"
#include "line/port_machine.h"
#include "line/run_record.h"
#include "link/port_name.h"
#include "link/port_presence.h"
#include "link/system_backend.h"
#include "link/usb_adapter.h"

namespace line {

using cli::Outcome;

namespace {

// How often the main thread looks at the lines, the signals and the port list.
constexpr std::chrono::milliseconds kLoopPeriod(100);
constexpr double kDiscoverEvery = 0.5;

struct Watched {
  Watched(const std::string& port, PortMachine::Timing timing)
      : machine(port, firmware::editionVersion(), timing) {}
  PortMachine machine;
  std::unique_ptr<HeldLine> line;  // the port held open: asking, updating, watching
  // The USB adapter behind the port, read when the line was opened: a record of a device whose
  // adapter was pulled still names it.
  serial::PortAdapter adapter;
};

bool samePort(const std::string& a, const std::string& b) {
  return serial::portNumber(a, serial::PortNameRule::Strict) ==
         serial::portNumber(b, serial::PortNameRule::Strict);
}

PortMachine::Presence presenceOf(serial::PortPresence p) {
  switch (p) {
    case serial::PortPresence::Absent:
      return PortMachine::Presence::Absent;
    case serial::PortPresence::Held:
      return PortMachine::Presence::Unusable;
    case serial::PortPresence::Free:
      break;
  }
  return PortMachine::Presence::Free;
}

class WatchSession {
 public:
  explicit WatchSession(const WatchSettings& s)
      : s_(s), view_(stderr, cli::standardErrorIsTerminal()), discover_(s.ports.empty()) {
    timing_.bootWait = s.bootWait;
    for (const std::string& port : s.ports) add(port);
    // Opening a port can reset what is connected to it: one that is there at the start is
    // left alone unless named, until it has gone away and come back.
    if (discover_) {
      for (const std::string& port : serial::presentPortNames()) untouchable_.insert(port);
      view_.event("watching every port that appears from now on");
    }
  }

  int run();

 private:
  void add(const std::string& port);
  void discover();
  void serve(Watched& w, double now);
  void hear(Watched& w, double now);
  void onEvent(Watched& w, PortMachine::Event e);
  void stopTouching(const std::string& why);
  std::vector<cli::WatchLine> lines() const;
  bool anyUpdateOut() const;
  int summary();

  const WatchSettings& s_;
  PortMachine::Timing timing_;
  cli::WatchView view_;
  bool discover_;
  std::set<std::string> untouchable_;
  double nextDiscovery_ = 0;
  std::vector<std::unique_ptr<Watched>> ports_;
  int updated_ = 0;
  int failed_ = 0;
  // Set once the watch must touch no further device: Ctrl+C, or a log that cannot be written.
  bool stopping_ = false;
  cli::Interrupt interrupted_ = cli::Interrupt::None;
  std::string logFailure_;
};

void WatchSession::add(const std::string& port) {
  auto w = std::make_unique<Watched>(port, timing_);
  Watched* raw = w.get();
  w->machine.onEvent = [this, raw](PortMachine::Event e) { onEvent(*raw, e); };
  ports_.push_back(std::move(w));
  if (discover_) view_.event(port + ": port appeared; watching it");
}

void WatchSession::discover() {
  const std::vector<std::string> present = serial::presentPortNames();
  // A port that was there at the start and has gone is new when it comes back.
  for (auto it = untouchable_.begin(); it != untouchable_.end();) {
    const bool there = std::any_of(present.begin(), present.end(),
                                   [&](const std::string& p) { return samePort(p, *it); });
    it = there ? std::next(it) : untouchable_.erase(it);
  }
  for (const std::string& port : present) {
    const bool known = untouchable_.count(port) != 0 ||
                       std::any_of(ports_.begin(), ports_.end(), [&](const auto& w) {
                         return samePort(w->machine.port(), port);
                       });
    if (!known) add(port);
  }
}

void WatchSession::onEvent(Watched& w, PortMachine::Event e) {
  const std::string& port = w.machine.port();
  switch (e) {
    case PortMachine::Event::PortAppeared:
      if (!discover_) view_.event(port + ": port found; waiting for a device");
      break;
    case PortMachine::Event::PortBack:
      view_.event(port + ": port is back");
      break;
    case PortMachine::Event::PortVanished:
      view_.event(port + ": port not there; waiting for it");
      break;
    case PortMachine::Event::PortUnusable:
      view_.event(port + ": cannot use the port: " + cli::terminalText(w.machine.reason()));
      break;
    case PortMachine::Event::DeviceIdentified:
      view_.event(port + ": device identified; updating");
      break;
    case PortMachine::Event::DeviceGone:
      view_.event(port + ": device disconnected; waiting for the next one");
      break;
    case PortMachine::Event::Verdict: {
      Outcome o = *w.machine.lastVerdict();
      (o.kind == Outcome::Kind::Updated ? updated_ : failed_) += 1;
      view_.event(cli::describe(o));
      keepAdapterReadAtStart(o, w.adapter);
      std::string why;
      if (s_.recorder != nullptr && !s_.recorder->record(o, why)) {
        stopTouching("the log could not be written (" + why + ")");
      }
      break;
    }
  }
}

void WatchSession::stopTouching(const std::string& why) {
  if (logFailure_.empty()) logFailure_ = why;
  stopping_ = true;
  // A transfer under way goes on to its verdict, which is shown though it cannot be recorded;
  // every other line is let go.
  for (auto& w : ports_) {
    if (w->machine.stage() != PortMachine::Stage::Updating) w->line.reset();
  }
}

void WatchSession::hear(Watched& w, double now) {
  using Kind = HeldLine::Report::Kind;
  bool ended = false;
  for (HeldLine::Report& r : w.line->take()) {
    switch (r.kind) {
      case Kind::Opened:
        w.machine.lineOpened(r.bytes, now);
        break;
      case Kind::NotOpened:
        w.machine.lineNotOpened(r.bytes, now);
        ended = true;
        break;
      case Kind::Reply:
        w.machine.heard(r.bytes, r.cut, r.asked, now);
        break;
      case Kind::Gone:
        w.machine.lineGone(now);
        ended = true;
        break;
      case Kind::UpdateEnded:
        w.machine.updateEnded(r.outcome, now);
        break;
    }
  }
  // A line that did not open, or was let go, holds nothing; its thread has ended.
  if (ended) w.line.reset();
}

void WatchSession::serve(Watched& w, double now) {
  if (w.line) hear(w, now);
  if (stopping_) {
    // An update that ended after the stop began is given its verdict now, without its restart.
    w.machine.interrupt(now);
    if (w.machine.stage() != PortMachine::Stage::Updating) w.line.reset();
    return;
  }
  // A few actions can fall due together; each one that waits for a report or for its time
  // ends the round.
  for (int step = 0; step < 8; ++step) {
    switch (w.machine.next(now)) {
      case PortMachine::Action::None:
        return;
      case PortMachine::Action::LookAtPort: {
        std::string why;
        const serial::PortPresence p = serial::lookAtPort(w.machine.port(), &why);
        w.machine.looked(presenceOf(p), why, now);
        break;
      }
      case PortMachine::Action::OpenLine:
        w.adapter = serial::adapterBehindPort(w.machine.port());
        w.line = std::make_unique<HeldLine>(w.machine.port(), serial::systemBackend,
                                            firmware::image(), s_.now);
        return;
      case PortMachine::Action::Ask:
        if (w.line) w.line->ask();
        break;
      case PortMachine::Action::CloseLine:
        w.line.reset();
        break;
      case PortMachine::Action::Update:
        if (w.line) w.line->update(w.machine.updateFrom());
        return;
    }
  }
}

bool WatchSession::anyUpdateOut() const {
  return std::any_of(ports_.begin(), ports_.end(), [](const auto& w) {
    return w->line != nullptr && w->machine.stage() == PortMachine::Stage::Updating;
  });
}

std::vector<cli::WatchLine> WatchSession::lines() const {
  std::vector<cli::WatchLine> out;
  for (const auto& w : ports_) {
    cli::WatchLine l{&w->machine, {}};
    if (w->line && w->machine.stage() == PortMachine::Stage::Updating) {
      l.progress = w->line->progress();
    }
    out.push_back(l);
  }
  return out;
}

int WatchSession::run() {
  cli::InterruptSignals signals;  // before any thread, so that all of them leave it to us
  for (;;) {
    const double now = s_.now();
    if (discover_ && !stopping_ && now >= nextDiscovery_) {
      discover();
      nextDiscovery_ = now + kDiscoverEvery;
    }
    for (std::size_t i = 0; i < ports_.size(); ++i) serve(*ports_[i], now);
    view_.show(lines(), updated_, failed_, now, cli::standardErrorColumns());
    if (stopping_ && !anyUpdateOut()) break;
    const cli::Interrupt came = signals.wait(kLoopPeriod);
    if (came != cli::Interrupt::None && interrupted_ == cli::Interrupt::None) {
      interrupted_ = came;
      stopping_ = true;
      for (auto& w : ports_) {
        // A device updated but not yet heard after its restart is recorded as such now.
        w->machine.interrupt(s_.now());
        if (w->line) w->line->interrupt();
      }
    }
  }
  for (auto& w : ports_) w->line.reset();
  return summary();
}

int WatchSession::summary() {
  std::vector<Outcome> last;
  std::string text;
  for (const auto& w : ports_) {
    if (w->machine.lastVerdict()) last.push_back(*w->machine.lastVerdict());
  }
  if (s_.json) {
    text = "{\"updated\":" + std::to_string(updated_) + ",\"failed\":" + std::to_string(failed_) +
           ",\"last\":[";
    for (std::size_t i = 0; i < last.size(); ++i) text += (i ? "," : "") + cli::toJson(last[i]);
    text += "]}\n";
  } else {
    text = std::to_string(updated_) + " updated, " + std::to_string(failed_) + " failed; ";
    text += last.empty() ? "no device met\n" : "last verdict per port:\n";
    for (const Outcome& o : last) text += cli::describe(o) + "\n";
  }
  int code = cli::exitCodeFor(last);
  if (!logFailure_.empty()) {
    cli::printText(stderr, "%s: watch stopped: %s; no further device was touched\n",
                   s_.program.c_str(), logFailure_.c_str());
    code = cli::kOutputFailedExit;
  }
  if (interrupted_ == cli::Interrupt::Stop) code = 130;
  if (interrupted_ == cli::Interrupt::HangUp) code = cli::kHangUpExit;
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
