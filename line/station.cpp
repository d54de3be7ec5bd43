#include "line/station.h"

#include <algorithm>
#include <chrono>

#include "firmware/firmware_image.h"
#include "line/held_line.h"
#include "line/run_record.h"
#include "link/port_name.h"
#include "link/port_presence.h"
#include "link/system_backend.h"

namespace line {

using run::Outcome;

namespace {

constexpr double kDiscoverEvery = 0.5;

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

}  // namespace

Station::Port::Port(const std::string& name, PortMachine::Timing timing)
    : machine(name, firmware::editionVersion(), timing) {}

Station::Port::~Port() = default;

Station::Station(StationSettings settings) : s_(std::move(settings)), discover_(s_.ports.empty()) {
  StationPlatform& pl = s_.platform;
  if (!pl.presentPortNames) pl.presentPortNames = [] { return serial::presentPortNames(); };
  if (!pl.lookAtPort) {
    pl.lookAtPort = [](const std::string& port, serial::PortRefusal* why) {
      return serial::lookAtPort(port, why);
    };
  }
  if (!pl.adapterBehindPort) {
    pl.adapterBehindPort = [](const std::string& port) { return serial::adapterBehindPort(port); };
  }
  if (!pl.openLine) {
    pl.openLine = [now = s_.now](const std::string& port) -> std::unique_ptr<PortLine> {
      return std::make_unique<HeldLine>(port, serial::systemBackend, firmware::image(), now);
    };
  }
  if (!pl.record && s_.recorder != nullptr) {
    pl.record = [recorder = s_.recorder](const Outcome& o, LogError& why) {
      return recorder->record(o, why);
    };
  }
  timing_ = PortMachine::Timing::withPatience(s_.answerWithin);
  timing_.bootWait = s_.bootWait;
  for (const std::string& port : s_.ports) add(port);
}

Station::~Station() {
  for (auto& p : ports_) p->line.reset();
}

void Station::add(const std::string& port) {
  auto p = std::make_unique<Port>(port, timing_);
  Port* raw = p.get();
  p->machine.onEvent = [this, raw](PortMachine::Event e) { told(*raw, e); };
  ports_.push_back(std::move(p));
  if (discover_ && onPortAdded) onPortAdded(*raw);
}

void Station::discover() {
  const std::vector<std::string> present = s_.platform.presentPortNames();
  // A port that was there at the start and has gone is new when it comes back.
  for (auto it = untouchable_.begin(); it != untouchable_.end();) {
    const bool there = std::any_of(present.begin(), present.end(),
                                   [&](const std::string& p) { return samePort(p, *it); });
    it = there ? std::next(it) : untouchable_.erase(it);
  }
  for (const std::string& port : present) {
    const bool known = untouchable_.count(port) != 0 ||
                       std::any_of(ports_.begin(), ports_.end(), [&](const auto& p) {
                         return samePort(p->machine.port(), port);
                       });
    if (!known) add(port);
  }
}

void Station::told(Port& p, PortMachine::Event e) {
  if (e == PortMachine::Event::Verdict) {
    Outcome o = *p.machine.lastVerdict();
    if (o.kind == Outcome::Kind::Updated) {
      ++updated_;
    } else if (o.kind == Outcome::Kind::NotIdentified) {
      ++notOurs_;
    } else {
      ++failed_;
    }
    keepAdapterReadAtStart(o, o.kind == Outcome::Kind::NotIdentified ? p.adapter : p.updateAdapter);
    LogError why;
    if (s_.platform.record && !s_.platform.record(o, why)) {
      if (logFailure_.empty()) logError_ = why;
      stopTouching("the log could not be written (" + why.text + ")");
    }
  }
  if (onEvent) onEvent(p, e);
}

void Station::stopTouching(const std::string& why) {
  if (logFailure_.empty()) logFailure_ = why;
  stopping_ = true;
  // A transfer under way goes on to its verdict, which is shown though it cannot be recorded;
  // every other line is let go.
  for (auto& p : ports_) {
    if (p->machine.stage() != PortMachine::Stage::Updating) p->line.reset();
  }
}

void Station::interrupt() {
  if (interrupted_) return;
  interrupted_ = true;
  stopping_ = true;
  const double now = s_.now();
  for (auto& p : ports_) {
    // A device updated but not yet heard after its restart is recorded as such now.
    p->machine.interrupt(now);
    if (p->line) p->line->interrupt();
  }
}

bool Station::stopped() const {
  return stopping_ && std::none_of(ports_.begin(), ports_.end(), [](const auto& p) {
           return p->line != nullptr && p->machine.stage() == PortMachine::Stage::Updating;
         });
}

void Station::hear(Port& p, double now) {
  using Kind = LineReport::Kind;
  bool ended = false;
  for (LineReport& r : p.line->take()) {
    switch (r.kind) {
      case Kind::Opened:
        // Read once the port is held: the adapter is surely there, and its latency timer is
        // what the driver holds after the open's low-latency request.
        p.adapter = s_.platform.adapterBehindPort(p.machine.port());
        p.machine.lineOpened(r.bytes, now);
        break;
      case Kind::NotOpened:
        p.machine.lineNotOpened(r.outcome.refusal, now);
        ended = true;
        break;
      case Kind::Reply:
        p.machine.heard(r.bytes, r.cut, r.asked, now);
        break;
      case Kind::Gone:
        p.machine.lineGone(now);
        ended = true;
        break;
      case Kind::UpdateEnded:
        p.machine.updateEnded(r.outcome, now);
        break;
      case Kind::Asked:
        p.machine.askLeft(r.at);
        break;
    }
  }
  // A line that did not open, or was let go, holds nothing; its thread has ended.
  if (ended) p.line.reset();
}

void Station::serve(Port& p) {
  // The clock is read again after every call that may take its time (a look, a claim, the
  // log's sync): a port served late in a round must not stamp its question with an old time,
  // or its patience would be shorter than it says.
  double now = s_.now();
  if (p.line) {
    hear(p, now);
    now = s_.now();  // reading the adapter behind a port that opened may take its time
  }
  if (stopping_) {
    // An update that ended after the stop began is given its verdict now, without its restart.
    p.machine.interrupt(now);
    if (p.machine.stage() != PortMachine::Stage::Updating) p.line.reset();
    return;
  }
  // A few actions can fall due together; each one that waits for a report or for its time
  // ends the round.
  for (int step = 0; step < 8; ++step, now = s_.now()) {
    switch (p.machine.next(now)) {
      case PortMachine::Action::None:
        return;
      case PortMachine::Action::LookAtPort: {
        serial::PortRefusal why;
        const serial::PortPresence presence = s_.platform.lookAtPort(p.machine.port(), &why);
        p.machine.looked(presenceOf(presence), why, now);
        break;
      }
      case PortMachine::Action::OpenLine:
        // The old line lets go before the new one claims the port: an open that met our own
        // exclusive mark would take the port for another program's.
        p.line.reset();
        p.line = s_.platform.openLine(p.machine.port());
        return;
      case PortMachine::Action::Ask:
        // The question's patience starts when the line says it left: nothing more is asked of
        // this port in a round whose clock a slow record may have left behind.
        if (p.line) p.line->ask();
        return;
      case PortMachine::Action::CloseLine:
        p.line.reset();
        break;
      case PortMachine::Action::Update:
        p.updateAdapter = p.adapter;
        if (p.line) {
          p.line->update(p.machine.updateFrom());
        } else {
          // Nothing to write on: the update ends before its first block, and the port is
          // looked at again.
          Outcome o;
          o.port = p.machine.port();
          o.kind = Outcome::Kind::NotOpened;
          o.reason = Outcome::Reason::NotOpened;
          p.machine.updateEnded(o, now);
        }
        return;
    }
  }
}

void Station::step() {
  // Opening a port can reset what is connected to it: one that is there at the start is left
  // alone unless named, until it has gone away and come back. Noted at the first round rather
  // than when made, so that making a station touches nothing of the system.
  if (!started_) {
    started_ = true;
    if (discover_) {
      for (const std::string& port : s_.platform.presentPortNames()) untouchable_.insert(port);
    }
  }
  const double now = s_.now();
  if (discover_ && !stopping_ && now >= nextDiscovery_) {
    discover();
    nextDiscovery_ = now + kDiscoverEvery;
  }
  for (std::size_t i = 0; i < ports_.size(); ++i) serve(*ports_[i]);
  if (stopped()) {
    for (auto& p : ports_) p->line.reset();
  }
}

void Station::goOn() {
  const double now = s_.now();
  for (auto& p : ports_) p->machine.goOn(now);
}

void Station::goOn(const Port& port) {
  for (auto& p : ports_) {
    if (p.get() == &port) p->machine.goOn(s_.now());
  }
}

run::Progress Station::progress(const Port& p) const {
  if (p.line && p.machine.stage() == PortMachine::Stage::Updating) return p.line->progress();
  return {};
}

std::vector<Outcome> Station::lastVerdicts() const {
  std::vector<Outcome> out;
  for (const auto& p : ports_) {
    if (p->machine.lastVerdict()) out.push_back(*p->machine.lastVerdict());
  }
  return out;
}

}  // namespace line
