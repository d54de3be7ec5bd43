#include "app/cli/watch_port.h"

#include <algorithm>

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
  if (out_ != Action::LookAtPort) lastAskAt_ = now;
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
      nextAt_ = lastAskAt_ ? std::max(now, *lastAskAt_ + timing_.askEvery) : now;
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
    silentSince_.reset();
    emit(Event::Verdict);
    if (portInDoubt(o)) {
      waitForPort(now, Phase::WaitingForDeparture);
    } else {
      phase_ = Phase::WaitingForDeparture;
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
  const bool answered = o.kind == Outcome::Kind::Identified ||
                        (o.kind == Outcome::Kind::NotIdentified && !o.reply.empty());
  if (answered) {
    // Any answer, even one that names no device, means something is still connected.
    silentSince_.reset();
    return;
  }
  // A port that cannot be opened gives no answer either: where the system keeps listing a
  // port whose device went away, that is how the device is seen gone.
  const bool doubt = portInDoubt(o);
  if (o.kind != Outcome::Kind::NotIdentified && !doubt) return;
  if (!silentSince_) silentSince_ = askedAt_;
  const bool gone = now - *silentSince_ >= timing_.goneAfterSilence;
  if (gone) {
    phase_ = Phase::WaitingForDevice;
    silentSince_.reset();
    emit(Event::DeviceGone);
  }
  // The port table says whether the port itself went too.
  if (doubt) waitForPort(now, gone ? Phase::WaitingForDevice : Phase::WaitingForDeparture);
}

}  // namespace cli
