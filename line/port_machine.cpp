#include "line/port_machine.h"

#include <algorithm>

#include "line/boot_confirmation.h"
#include "probe/device_probe.h"

namespace line {

using cli::Outcome;

PortMachine::PortMachine(std::string port, std::string editionVersion, Timing timing)
    : port_(std::move(port)), editionVersion_(std::move(editionVersion)), timing_(timing) {}

PortMachine::Stage PortMachine::stage() const {
  if (out_ == Action::Update || updateDue_) return Stage::Updating;
  if (occupant_ == Occupant::Booting) return Stage::AwaitingBoot;
  if (claimRefused_) return Stage::PortUnusable;
  if (away_) return unusableTold_ ? Stage::PortUnusable : Stage::WaitingForPort;
  switch (occupant_) {
    case Occupant::Ours:
      return Stage::DeviceDone;
    case Occupant::Failed:
      return Stage::DeviceFailed;
    case Occupant::NotOurs:
      return Stage::DeviceNotOurs;
    case Occupant::Nobody:
    case Occupant::Booting:
      break;
  }
  return Stage::WaitingForDevice;
}

PortMachine::Action PortMachine::next(double now) {
  if (out_ != Action::None) return Action::None;
  if (letGo_) {
    letGo_ = false;
    if (line_ == Line::Open) {
      line_ = Line::Closed;
      return Action::CloseLine;
    }
  }
  if (bootUntil_ && now >= *bootUntil_) bootOver();
  if (away_) {
    // Away longer than a loose contact: whoever was there has gone. A restarting device
    // may take the whole boot wait.
    if (awaySince_ && occupant_ != Occupant::Booting && now - *awaySince_ >= timing_.looseContact) {
      awaySince_.reset();
      departed();
    }
    if (now < nextLookAt_) return Action::None;
    out_ = Action::LookAtPort;
    return out_;
  }
  if (updateDue_) {
    updateDue_ = false;
    out_ = Action::Update;
    return out_;
  }
  return asking(now);
}

PortMachine::Action PortMachine::asking(double now) {
  if (line_ == Line::Opening) return Action::None;
  if (line_ == Line::Closed) {
    if (now < nextOpenAt_) return Action::None;
    line_ = Line::Opening;
    out_ = Action::OpenLine;
    return out_;
  }
  if (askedAt_) {
    const double within =
        occupant_ == Occupant::Booting ? timing_.bootAnswerWithin : timing_.answerWithin;
    if (now - *askedAt_ < within) return Action::None;
    unanswered(now);
  }
  if (now < nextAskAt_) return Action::None;
  askedAt_ = now;
  nextAskAt_ = now + (occupant_ == Occupant::Failed ? timing_.failedAskEvery : timing_.askEvery);
  return Action::Ask;
}

void PortMachine::unanswered(double now) {
  askedAt_.reset();
  oddAnswersInARow_ = 0;
  ++unansweredInARow_;
  nextAskAt_ = std::max(nextAskAt_, now);
  // A restarting device may be silent for the whole boot wait, and a failed bootloader takes
  // "VERS" as image data without a word: silence says nothing about either.
  if (unansweredInARow_ >= 2 && (occupant_ == Occupant::Ours || occupant_ == Occupant::NotOurs)) {
    departed();
  }
}

void PortMachine::looked(Presence presence, const std::string& reason, double now) {
  if (out_ != Action::LookAtPort) return;
  out_ = Action::None;
  nextLookAt_ = now + (awaySince_ ? timing_.lookEveryWhileAway : timing_.lookEvery);
  switch (presence) {
    case Presence::Free:
      if (!seen_) {
        tell(Event::PortAppeared);
      } else if (vanishedTold_ || (unusableTold_ && !claimRefused_)) {
        tell(Event::PortBack);
      }
      seen_ = true;
      vanishedTold_ = false;
      // A port the claim refused looks free from outside (the system shows no holder, or only
      // opening shows the reason): it stays unusable, with its reason, until an open succeeds.
      if (!claimRefused_) {
        unusableTold_ = false;
        reason_.clear();
      }
      away_ = false;
      // Away since the held line was lost: that ends only when the line is held again (a port
      // listed all along whose open fails is still away).
      if (awaySince_ && occupant_ != Occupant::Booting &&
          now - *awaySince_ >= timing_.looseContact) {
        awaySince_.reset();
        departed();
      }
      nextAskAt_ = now;
      return;
    case Presence::Unusable:
      seen_ = true;
      claimRefused_ = false;
      heldByOther_ = true;
      if (!unusableTold_ || reason != reason_) {
        reason_ = reason;
        unusableTold_ = true;
        vanishedTold_ = false;
        tell(Event::PortUnusable);
      }
      return;
    case Presence::Absent:
      if (!vanishedTold_) {
        vanishedTold_ = true;
        unusableTold_ = false;
        claimRefused_ = false;
        reason_.clear();
        if (seen_) tell(Event::PortVanished);
      }
      return;
  }
}

void PortMachine::lineOpened(const std::string& node, double now) {
  if (out_ != Action::OpenLine) return;
  out_ = Action::None;
  line_ = Line::Open;
  node_ = node;
  // Back within a loose contact (a longer absence was settled when it passed).
  awaySince_.reset();
  if (claimRefused_) {
    claimRefused_ = false;
    unusableTold_ = false;
    reason_.clear();
    tell(Event::PortBack);
  }
  askedAt_.reset();
  unansweredInARow_ = 0;
  nextAskAt_ = now;
}

void PortMachine::lineNotOpened(const std::string& reason, double now) {
  if (out_ != Action::OpenLine) return;
  out_ = Action::None;
  line_ = Line::Closed;
  goAway(now);
  // An open that fails may still have raised the modem lines: the next try waits.
  nextOpenAt_ = now + timing_.reopenAfterRefusal;
  // The claim's reason is the one to show until a look says otherwise, or an open succeeds.
  if (!reason.empty()) {
    claimRefused_ = true;
    // Only a holder the claim names (a busy port) hands a device over; an open that fails
    // because the device went away from a port the system still lists does not.
    if (reason.rfind("busy", 0) == 0) heldByOther_ = true;
    if (reason != reason_ || !unusableTold_) {
      reason_ = reason;
      unusableTold_ = true;
      vanishedTold_ = false;
      tell(Event::PortUnusable);
    }
  }
}

void PortMachine::goAway(double now) {
  away_ = true;
  if (!awaySince_) awaySince_ = now;
  askedAt_.reset();
  unansweredInARow_ = 0;
  oddAnswersInARow_ = 0;
  nextLookAt_ = now;
}

void PortMachine::lineGone(double now) {
  if (line_ != Line::Open || out_ == Action::Update) return;
  letGo_ = true;
  goAway(now);
}

void PortMachine::heard(const std::string& bytes, bool cut, bool asked, double now) {
  if (line_ != Line::Open || letGo_ || updateDue_ || out_ != Action::None || bytes.empty()) {
    return;
  }
  if (!asked || !askedAt_) {
    // A break on plugging in, a boot banner, a late answer to an ask given up on: nothing to
    // judge a device by.
    unasked_ += bytes.size();
    return;
  }
  askedAt_.reset();
  unansweredInARow_ = 0;
  nextAskAt_ = std::max(nextAskAt_, now);
  std::optional<Identity> id;
  if (!cut) {
    if (const auto found = probe::identification(bytes)) {
      id = Identity{found->designation, found->version};
    }
  }
  // The first device heard after another program let go of the port is that program's: one
  // that already runs this edition's version was just updated by it (a technician's run, a
  // second watch) and is not written again.
  const bool afterHolder = std::exchange(heldByOther_, false);
  switch (occupant_) {
    case Occupant::Nobody:
      if (id && afterHolder && id->version == editionVersion_) {
        known_ = *id;
        occupant_ = Occupant::Ours;
        return;
      }
      if (id) {
        update(*id, bytes);
        return;
      }
      if (++oddAnswersInARow_ < 2) {
        nextAskAt_ = now;  // one odd answer may be noise: ask again at once
        return;
      }
      {
        Outcome o;
        o.port = port_;
        o.node = node_;
        o.kind = Outcome::Kind::NotIdentified;
        o.reason = Outcome::Reason::NotIdentified;
        o.reply = bytes.substr(0, cli::kReplyShown);
        o.replyLength = bytes.size();
        o.replyNeverQuiet = cut;
        occupant_ = Occupant::NotOurs;
        oddAnswersInARow_ = 0;
        verdict(o);
      }
      return;
    case Occupant::NotOurs:
      if (id) update(*id, bytes);
      return;
    case Occupant::Ours:
      if (id && *id != known_) update(*id, bytes);
      return;
    case Occupant::Booting:
      if (!id) return;
      // A board of another designation is not the one restarting (it was swapped while the
      // port was away): the updated one never named itself, and this one is new.
      if (id->designation != updating_.designation) {
        bootOver();
        update(*id, bytes);
        return;
      }
      confirm(*id);
      return;
    case Occupant::Failed:
      // A device that keeps failing and restarting is not written for ever.
      if (id && !(*id == known_ && failuresInARow_ >= 2)) update(*id, bytes);
      return;
  }
}

void PortMachine::update(const Identity& id, const std::string& reply) {
  if (known_ && id != *known_) failuresInARow_ = 0;
  updating_ = id;
  updateFrom_ = reply;
  updateDue_ = true;
  oddAnswersInARow_ = 0;
  tell(Event::DeviceIdentified);
}

void PortMachine::updateEnded(const Outcome& o, double now) {
  if (out_ != Action::Update) return;
  out_ = Action::None;
  askedAt_.reset();
  unansweredInARow_ = 0;
  // The line went between the device's answer and its first block: nothing was written, and
  // whoever is there when the port is back is asked afresh.
  if (o.kind == Outcome::Kind::NotOpened || (o.kind == Outcome::Kind::LineGone && o.block < 0)) {
    line_ = Line::Closed;
    goAway(now);
    return;
  }
  known_ = updating_;
  switch (o.kind) {
    case Outcome::Kind::Updated:
      occupant_ = Occupant::Booting;
      failuresInARow_ = 0;
      pending_ = o;
      pending_->expectedVersion = editionVersion_;
      bootUntil_ = now + timing_.bootWait;
      nextAskAt_ = now + timing_.askEvery;
      return;
    case Outcome::Kind::LineGone:
    case Outcome::Kind::TransferFailed:
    case Outcome::Kind::Interrupted:
    case Outcome::Kind::NotIdentified:
    case Outcome::Kind::NotOpened:
    case Outcome::Kind::Identified:
      break;
  }
  occupant_ = Occupant::Failed;
  ++failuresInARow_;
  nextAskAt_ = now + timing_.failedAskEvery;
  // The update's line went with the device, or stopped taking bytes: it is let go.
  if (o.kind == Outcome::Kind::LineGone || o.reason == Outcome::Reason::WriteFailed) {
    line_ = Line::Closed;
    goAway(now);
  }
  verdict(o);
}

void PortMachine::confirm(const Identity& id) {
  const Outcome o = judgedBoot(*pending_, id.designation, id.version, editionVersion_);
  known_ = id;
  occupant_ = Occupant::Ours;
  pending_.reset();
  bootUntil_.reset();
  verdict(o);
}

void PortMachine::bootOver() {
  const Outcome o = judgedBoot(*pending_, std::nullopt, std::nullopt, editionVersion_);
  // A device that names the new firmware a little late is still the one just updated.
  known_ = Identity{updating_.designation, editionVersion_};
  occupant_ = Occupant::Ours;
  pending_.reset();
  bootUntil_.reset();
  verdict(o);
}

void PortMachine::interrupt(double) {
  if (!pending_) return;
  Outcome o = *pending_;
  o.boot = Outcome::Boot::NotAwaited;
  occupant_ = Occupant::Ours;
  pending_.reset();
  bootUntil_.reset();
  verdict(o);
}

void PortMachine::departed() {
  const bool someone = occupant_ != Occupant::Nobody;
  occupant_ = Occupant::Nobody;
  known_.reset();
  failuresInARow_ = 0;
  oddAnswersInARow_ = 0;
  unansweredInARow_ = 0;
  if (someone) tell(Event::DeviceGone);
}

void PortMachine::verdict(const Outcome& o) {
  lastVerdict_ = o;
  tell(Event::Verdict);
}

}  // namespace line
