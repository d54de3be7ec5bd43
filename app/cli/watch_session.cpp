#include "app/cli/watch_session.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>

#include "app/cli/cli_platform.h"
#include "app/cli/interrupt_signals.h"
#include "app/cli/port_worker.h"
#include "app/cli/presence_line.h"
#include "app/cli/result_output.h"
#include "app/cli/watch_port.h"
#include "app/cli/watch_view.h"
#include "firmware/firmware_image.h"
#include "link/port_name.h"
#include "link/port_presence.h"
#include "link/system_backend.h"

namespace cli {

namespace {

// The update asks "VERS" again as every update does; the device has just answered on the held
// line and answers within milliseconds. One taken away in between is not waited for the 3 s a
// single run allows: the watch goes back to asking at its pace.
constexpr std::chrono::milliseconds kAskTimeout(500);
// How often the main thread looks at the runs, the signals and the port list.
constexpr std::chrono::milliseconds kLoopPeriod(100);
constexpr double kDiscoverEvery = 0.5;

struct Watched {
  explicit Watched(const std::string& port) : watch(port) {}
  WatchPort watch;
  std::unique_ptr<PresenceLine> line;  // the port held open while the watch waits
  std::unique_ptr<PortWorker> worker;  // an update under way
  bool identifiedTold = false;
};

bool samePort(const std::string& a, const std::string& b) {
  return serial::portNumber(a, serial::PortNameRule::Strict) ==
         serial::portNumber(b, serial::PortNameRule::Strict);
}

class WatchSession {
 public:
  explicit WatchSession(const WatchSettings& s)
      : s_(s), view_(stderr, standardErrorIsTerminal()), discover_(s.ports.empty()) {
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
  void collect(Watched& w, double now);
  void hear(Watched& w, double now);
  void start(Watched& w);
  void onEvent(Watched& w, WatchPort::Event e);
  void stopTouching(const std::string& why);
  std::vector<WatchLine> lines() const;
  bool anyRunOut() const;
  int summary();

  const WatchSettings& s_;
  WatchView view_;
  bool discover_;
  std::set<std::string> untouchable_;
  double nextDiscovery_ = 0;
  std::vector<std::unique_ptr<Watched>> ports_;
  int updated_ = 0;
  int failed_ = 0;
  // Set once the watch must touch no further device: Ctrl+C, or a log that cannot be written.
  bool stopping_ = false;
  Interrupt interrupted_ = Interrupt::None;
  std::string logFailure_;
};

void WatchSession::add(const std::string& port) {
  auto w = std::make_unique<Watched>(port);
  Watched* raw = w.get();
  w->watch.onEvent = [this, raw](WatchPort::Event e) { onEvent(*raw, e); };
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
                       std::any_of(ports_.begin(), ports_.end(),
                                   [&](const auto& w) { return samePort(w->watch.port(), port); });
    if (!known) add(port);
  }
}

void WatchSession::onEvent(Watched& w, WatchPort::Event e) {
  const std::string& port = w.watch.port();
  switch (e) {
    case WatchPort::Event::PortAppeared:
      view_.event(port + ": port is back");
      break;
    case WatchPort::Event::PortVanished:
      view_.event(port + ": port not there; waiting for it");
      break;
    case WatchPort::Event::DeviceGone:
      view_.event(port + ": device disconnected; waiting for the next one");
      break;
    case WatchPort::Event::Verdict: {
      const Outcome& o = *w.watch.lastVerdict();
      (o.kind == Outcome::Kind::Updated ? updated_ : failed_) += 1;
      view_.event(describe(o));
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
  // A run still looking for its device must not find one; a transfer under way goes on to its
  // verdict, which is shown though it cannot be recorded.
  for (auto& w : ports_) {
    w->line.reset();
    if (w->worker && !w->worker->progress().identified) w->worker->interrupt();
  }
}

void WatchSession::start(Watched& w) {
  w.worker = std::make_unique<PortWorker>(PortRun::Settings{w.watch.port(), false},
                                          firmware::image(), serial::systemBackend, s_.now);
  w.worker->setIdentifyTimeout(kAskTimeout);
  w.identifiedTold = false;
  w.worker->start();
}

void WatchSession::collect(Watched& w, double now) {
  const Progress p = w.worker->progress();
  if (p.identified && !w.identifiedTold) {
    w.identifiedTold = true;
    view_.event(w.watch.port() + ": device identified; updating");
  }
  if (!p.finished) return;
  const Outcome o = w.worker->join();
  w.worker.reset();
  w.watch.updateEnded(o, now);
}

void WatchSession::hear(Watched& w, double now) {
  using Kind = PresenceLine::Heard::Kind;
  bool notOpened = false;
  for (const PresenceLine::Heard& h : w.line->take()) {
    switch (h.kind) {
      case Kind::Opened:
        w.watch.lineOpened(h.bytes, now);
        break;
      case Kind::NotOpened:
        w.watch.lineNotOpened(now);
        notOpened = true;
        break;
      case Kind::Reply:
        w.watch.heard(h.bytes, h.cut, now);
        break;
      case Kind::Gone:
        w.watch.lineGone(now);
        break;
    }
  }
  // A line that did not open holds nothing; its thread has ended.
  if (notOpened) w.line.reset();
}

void WatchSession::serve(Watched& w, double now) {
  if (w.worker) collect(w, now);
  if (w.line) hear(w, now);
  if (stopping_) {
    w.line.reset();
    return;
  }
  if (w.worker) return;
  // A few actions can fall due together (let go of the line, then update); each one that
  // waits for a report or for its time ends the round.
  for (int step = 0; step < 8; ++step) {
    switch (w.watch.next(now)) {
      case WatchPort::Action::None:
        return;
      case WatchPort::Action::LookAtPort:
        w.watch.looked(serial::lookAtPort(w.watch.port()), now);
        break;
      case WatchPort::Action::OpenLine:
        w.line = std::make_unique<PresenceLine>(w.watch.port(), serial::systemBackend);
        return;
      case WatchPort::Action::Ask:
        if (w.line) w.line->ask();
        break;
      case WatchPort::Action::CloseLine:
        w.line.reset();
        break;
      case WatchPort::Action::Update:
        w.line.reset();
        start(w);
        return;
    }
  }
}

bool WatchSession::anyRunOut() const {
  return std::any_of(ports_.begin(), ports_.end(),
                     [](const auto& w) { return w->worker != nullptr; });
}

std::vector<WatchLine> WatchSession::lines() const {
  std::vector<WatchLine> out;
  for (const auto& w : ports_) {
    WatchLine l{&w->watch, false, {}};
    if (w->worker) {
      l.progress = w->worker->progress();
      l.updating = l.progress.identified && !l.progress.finished;
    }
    out.push_back(l);
  }
  return out;
}

int WatchSession::run() {
  InterruptSignals signals;  // before any thread, so that all of them leave it to us
  for (;;) {
    const double now = s_.now();
    if (discover_ && !stopping_ && now >= nextDiscovery_) {
      discover();
      nextDiscovery_ = now + kDiscoverEvery;
    }
    for (std::size_t i = 0; i < ports_.size(); ++i) serve(*ports_[i], now);
    view_.show(lines(), updated_, failed_, now, standardErrorColumns());
    if (stopping_ && !anyRunOut()) break;
    const Interrupt came = signals.wait(kLoopPeriod);
    if (came != Interrupt::None && interrupted_ == Interrupt::None) {
      interrupted_ = came;
      stopping_ = true;
      for (auto& w : ports_) {
        w->line.reset();
        if (w->worker) w->worker->interrupt();
      }
    }
  }
  return summary();
}

int WatchSession::summary() {
  std::vector<Outcome> last;
  std::string text;
  for (const auto& w : ports_) {
    if (w->watch.lastVerdict()) last.push_back(*w->watch.lastVerdict());
  }
  if (s_.json) {
    text = "{\"updated\":" + std::to_string(updated_) + ",\"failed\":" + std::to_string(failed_) +
           ",\"last\":[";
    for (std::size_t i = 0; i < last.size(); ++i) text += (i ? "," : "") + toJson(last[i]);
    text += "]}\n";
  } else {
    text = std::to_string(updated_) + " updated, " + std::to_string(failed_) + " failed; ";
    text += last.empty() ? "no device met\n" : "last verdict per port:\n";
    for (const Outcome& o : last) text += describe(o) + "\n";
  }
  int code = exitCodeFor(last);
  if (!logFailure_.empty()) {
    std::fprintf(stderr, "%s: watch stopped: %s; no further device was touched\n",
                 s_.program.c_str(), logFailure_.c_str());
    code = kOutputFailedExit;
  }
  if (interrupted_ == Interrupt::Stop) code = 130;
  if (interrupted_ == Interrupt::HangUp) code = kHangUpExit;
  std::string why;
  if (!writeResult(text, why)) {
    const int failedCode = resultNotWritten(s_.program, why, text);
    return interrupted_ != Interrupt::None ? code : failedCode;
  }
  return code;
}

}  // namespace

int watchPorts(const WatchSettings& settings) {
  WatchSession session(settings);
  return session.run();
}

}  // namespace cli
