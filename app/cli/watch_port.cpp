#include "app/cli/watch_port.h"

#include <algorithm>

#include "probe/device_probe.h"

namespace cli {

using serial::PortPresence;

namespace {
// The port or its line went away under the run, or another program holds the port: the port
// table says which.
bool portInDoubt(const Outcome& o) {
  return o.kind == Outcome::Kind::NotOpened || o.kind == Outcome::Kind::LineGone;
}
}  // namespace

WatchPort::WatchPort(std::string port, Timing timing) : port_(std::move(port)), timing_(timing) {}

WatchPort::Action WatchPort::next(double now) {
  if (out_ != Action::None) return Action::None;
  if (letGo_ && line_ == Line::Open) {
    letGo_ = false;
    line_ = Line::Closed;
    return Action::CloseLine;
  }
  letGo_ = false;
  switch (phase_) {
    case Phase::WaitingForPort:
      if (now < nextLookAt_) return Action::None;
      out_ = Action::LookAtPort;
      return out_;
    case Phase::WaitingForDevice:
      if (handOver_) {
        handOver_ = false;
        updateAt_ = now;
        out_ = Action::Update;
        return out_;
      }
      return asking(now);
    case Phase::WaitingForDeparture:
      seenGoneIfSilent(now);
      return asking(now);
  }
  return Action::None;
}

WatchPort::Action WatchPort::asking(double now) {
  if (now < nextAskAt_) return Action::None;
  lastAskAt_ = now;
  if (line_ == Line::Closed) {
    // The ask goes out as soon as the line is open.
    line_ = Line::Opening;
    out_ = Action::OpenLine;
    return out_;
  }
  nextAskAt_ = now + timing_.askEvery;
  if (phase_ == Phase::WaitingForDeparture && !silentSince_) silentSince_ = now;
  return Action::Ask;
}

void WatchPort::seenGoneIfSilent(double now) {
  if (phase_ != Phase::WaitingForDeparture || !silentSince_) return;
  if (now - *silentSince_ < timing_.goneAfterSilence) return;
  phase_ = Phase::WaitingForDevice;
  silentSince_.reset();
  emit(Event::DeviceGone);
}

void WatchPort::waitForPort(double now, Phase then) {
  phase_ = Phase::WaitingForPort;
  afterPort_ = then;
  nextLookAt_ = now;
}

void WatchPort::verdict(const Outcome& o) {
  lastVerdict_ = o;
  silentSince_.reset();
  emit(Event::Verdict);
}

void WatchPort::looked(PortPresence presence, double now) {
  if (out_ != Action::LookAtPort) return;
  out_ = Action::None;
  switch (presence) {
    case PortPresence::Free:
      if (vanishedTold_) emit(Event::PortAppeared);
      vanishedTold_ = false;
      phase_ = afterPort_;
      nextAskAt_ = lastAskAt_ ? std::max(now, *lastAskAt_ + timing_.askEvery) : now;
      return;
    case PortPresence::Held:
      break;
    case PortPresence::Absent:
      // A port that went away took its device with it.
      if (afterPort_ == Phase::WaitingForDeparture) emit(Event::DeviceGone);
      afterPort_ = Phase::WaitingForDevice;
      silentSince_.reset();
      if (!vanishedTold_) emit(Event::PortVanished);
      vanishedTold_ = true;
      break;
  }
  nextLookAt_ = now + timing_.lookEvery;
}

void WatchPort::lineOpened(const std::string& node, double now) {
  if (out_ != Action::OpenLine) return;
  out_ = Action::None;
  line_ = Line::Open;
  node_ = node;
  nextAskAt_ = now;
}

void WatchPort::lineNotOpened(double now) {
  if (out_ != Action::OpenLine) return;
  out_ = Action::None;
  line_ = Line::Closed;
  // A port that cannot be opened gives no answer either: where the system keeps listing a
  // port whose device went away, that is how the device is seen gone.
  if (phase_ == Phase::WaitingForDeparture && !silentSince_) silentSince_ = lastAskAt_;
  seenGoneIfSilent(now);
  // The port table says whether the port itself went too.
  waitForPort(now, phase_);
}

void WatchPort::heard(const std::string& bytes, bool cut, double now) {
  if (line_ != Line::Open || letGo_ || handOver_ || bytes.empty()) return;
  switch (phase_) {
    case Phase::WaitingForPort:
      return;
    case Phase::WaitingForDeparture:
      // Any answer, even one that names no device (a failed device may take "VERS" for image
      // bytes and answer with a checksum), means the device is still connected; nothing more.
      silentSince_.reset();
      return;
    case Phase::WaitingForDevice:
      break;
  }
  if (probe::identification(bytes)) {
    // The update claims the port itself and asks again, as every update does.
    handOver_ = true;
    letGo_ = true;
    return;
  }
  Outcome o;
  o.port = port_;
  o.node = node_;
  o.kind = Outcome::Kind::NotIdentified;
  o.reason = Outcome::Reason::NotIdentified;
  o.reply = bytes.substr(0, kReplyShown);
  o.replyLength = bytes.size();
  o.replyNeverQuiet = cut;
  o.seconds = lastAskAt_ ? std::max(0.0, now - *lastAskAt_) : 0;
  // Recorded once: from now on whatever answers only says the device is still there.
  phase_ = Phase::WaitingForDeparture;
  verdict(o);
}

void WatchPort::lineGone(double now) {
  if (line_ != Line::Open || letGo_) return;
  letGo_ = true;
  handOver_ = false;
  if (phase_ == Phase::WaitingForDeparture && !silentSince_) silentSince_ = now;
  seenGoneIfSilent(now);
  waitForPort(now, phase_);
}

void WatchPort::updateEnded(const Outcome& o, double now) {
  if (out_ != Action::Update) return;
  out_ = Action::None;
  if (metDevice(o)) {
    phase_ = Phase::WaitingForDeparture;
    verdict(o);
    if (portInDoubt(o)) {
      waitForPort(now, Phase::WaitingForDeparture);
    } else {
      nextAskAt_ = now + timing_.askEvery;
    }
    return;
  }
  if (portInDoubt(o)) {
    waitForPort(now, Phase::WaitingForDevice);
    return;
  }
  // The device did not answer the update's own "VERS" (taken away in between): ask again at
  // the pace.
  nextAskAt_ = updateAt_ + timing_.askEvery;
}

}  // namespace cli
