#include "app/cli/watch_port.h"

#include "app/cli/run_record.h"

namespace cli {

namespace {
// The port or its line went away under the run, or another program holds the port: the port
// table says which.
bool portInDoubt(const Outcome& o) {
  return o.kind == Outcome::Kind::NotOpened || o.kind == Outcome::Kind::LineGone;
}
}  // namespace

WatchPort::WatchPort(std::string port, Timing timing) : port_(std::move(port)), timing_(timing) {}

WatchPort::Action WatchPort::next(double now) {
  if (out_ != Action::None || now < nextAt_) return Action::None;
  switch (phase_) {
    case Phase::WaitingForPort:
      out_ = Action::LookAtPort;
      break;
    case Phase::WaitingForDevice:
      out_ = Action::Update;
      break;
    case Phase::WaitingForDeparture:
      out_ = Action::Ask;
      break;
  }
  askedAt_ = now;
  return out_;
}

void WatchPort::waitForPort(double now, Phase then) {
  phase_ = Phase::WaitingForPort;
  afterPort_ = then;
  nextAt_ = now;
}

void WatchPort::looked(PortPresence presence, double now) {
  if (out_ != Action::LookAtPort) return;
  out_ = Action::None;
  switch (presence) {
    case PortPresence::Free:
      if (vanishedTold_) emit(Event::PortAppeared);
      vanishedTold_ = false;
      phase_ = afterPort_;
      silentSince_.reset();
      nextAt_ = now;
      return;
    case PortPresence::Held:
      break;
    case PortPresence::Absent:
      // A port that went away took its device with it.
      if (afterPort_ == Phase::WaitingForDeparture) emit(Event::DeviceGone);
      afterPort_ = Phase::WaitingForDevice;
      if (!vanishedTold_) emit(Event::PortVanished);
      vanishedTold_ = true;
      break;
  }
  nextAt_ = now + timing_.lookEvery;
}

void WatchPort::updateEnded(const Outcome& o, double now) {
  if (out_ != Action::Update) return;
  out_ = Action::None;
  if (metDevice(o)) {
    lastVerdict_ = o;
    emit(Event::Verdict);
    if (portInDoubt(o)) {
      waitForPort(now, Phase::WaitingForDeparture);
    } else {
      phase_ = Phase::WaitingForDeparture;
      silentSince_.reset();
      nextAt_ = now + timing_.askEvery;
    }
    return;
  }
  if (portInDoubt(o)) {
    waitForPort(now, Phase::WaitingForDevice);
    return;
  }
  // Nothing answered: ask again at the pace.
  nextAt_ = askedAt_ + timing_.askEvery;
}

void WatchPort::askEnded(const Outcome& o, double now) {
  if (out_ != Action::Ask) return;
  out_ = Action::None;
  nextAt_ = askedAt_ + timing_.askEvery;
  if (portInDoubt(o)) {
    waitForPort(now, Phase::WaitingForDeparture);
    return;
  }
  const bool answered = o.kind == Outcome::Kind::Identified ||
                        (o.kind == Outcome::Kind::NotIdentified && !o.reply.empty());
  if (answered) {
    // Any answer, even one that names no device, means something is still connected.
    silentSince_.reset();
    return;
  }
  if (o.kind != Outcome::Kind::NotIdentified) return;
  if (!silentSince_) silentSince_ = askedAt_;
  if (now - *silentSince_ >= timing_.goneAfterSilence) {
    phase_ = Phase::WaitingForDevice;
    silentSince_.reset();
    emit(Event::DeviceGone);
  }
}

}  // namespace cli
