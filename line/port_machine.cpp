#include "line/port_machine.h"

#include <algorithm>
#include <utility>

#include "line/boot_confirmation.h"

namespace line {

using run::Outcome;

PortMachine::PortMachine(std::string port, std::string editionVersion, Timing timing)
    : port_(std::move(port)), editionVersion_(std::move(editionVersion)), timing_(timing) {}

PortMachine::Stage PortMachine::stage() const {
  if (out_ == Action::Update || updateDue_) return Stage::Updating;
  if (halt_ != Halt::None) return Stage::Halted;
  // A restart judged silent while a question is still out: whoever answers it may be the next
  // board, so the port does not say "done" before it knows.
  if (occupant_ == Occupant::Booting || (askedAt_ && askedAt_ == questionAtBootEnd_))
    return Stage::AwaitingBoot;
  if (claimRefused_) return Stage::PortUnusable;
  if (away_) return unusableTold_ ? Stage::PortUnusable : Stage::WaitingForPort;
  if (!answeredSinceOpen_ && occupant_ != Occupant::Nobody) {
    return Stage::WaitingForDevice;
  }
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
  if (bootUntil_ && now >= *bootUntil_) judgeBoot(nullptr);
  if (away_) {
    // Away longer than a loose contact: whoever was there has gone. A restarting device
    // may take the whole boot wait.
    if (awaySince_ && occupant_ != Occupant::Booting && now - *awaySince_ >= timing_.looseContact) {
      awaySince_.reset();
      departed(!awayInRestart_);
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
  // A halted port keeps its line (a hang-up still tells that the device went) but sends
  // nothing: the device on it may be a bootloader waiting for its image.
  if (halt_ != Halt::None) return Action::None;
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
    if (now - *askedAt_ < timing_.answerWithin) return Action::None;
    unanswered(now);
    if (halt_ != Halt::None) return Action::None;
  }
  if (now < nextAskAt_) return Action::None;
  // A failed bootloader may take every question as image data: it is asked at its slow pace
  // from the last question, answered or not, however short the line's patience.
  if (occupant_ == Occupant::Failed && now < lastAskAt_ + timing_.failedAskEvery) {
    return Action::None;
  }
  askedAt_ = now;
  lastAskAt_ = now;
  askWentOut_ = false;
  answerSoFar_.clear();
  return Action::Ask;
}

void PortMachine::unanswered(double now) {
  askedAt_.reset();
  // A device of ours began its answer and never finished it within the patience: whatever it
  // is, it is neither written on a guess nor asked again.
  if (readAnswer(std::exchange(answerSoFar_, {}), false).ourWord) {
    if (pending_) bootInDoubt();
    stopSending(Halt::AnswerNotWhole);
    return;
  }
  gaveUpAt_ = now;
  oddAnswersInARow_ = 0;
  ++unansweredInARow_;
  nextAskAt_ = std::max(nextAskAt_, now);
  // A restarting device may be silent for the whole boot wait, a failed bootloader takes
  // "VERS" as image data without a word, and firmware that never answers stays silent: only
  // a device that answered before has gone when it stops answering.
  if (unansweredInARow_ >= 2 && answeredBefore_ &&
      (occupant_ == Occupant::Ours || occupant_ == Occupant::NotOurs)) {
    departed(true);
  }
}

void PortMachine::looked(Presence presence, const serial::PortRefusal& reason, double now) {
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
        reason_ = {};
      }
      away_ = false;
      // Away since the held line was lost: that ends only when the line is held again (a port
      // listed all along whose open fails is still away).
      if (awaySince_ && occupant_ != Occupant::Booting &&
          now - *awaySince_ >= timing_.looseContact) {
        awaySince_.reset();
        departed(!awayInRestart_);
      }
      nextAskAt_ = now;
      return;
    case Presence::Unusable:
      seen_ = true;
      claimRefused_ = false;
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
        reason_ = {};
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
    reason_ = {};
    tell(Event::PortBack);
  }
  askedAt_.reset();
  askWentOut_ = false;
  answeredSinceOpen_ = false;
  unansweredInARow_ = 0;
  nextAskAt_ = now;
}

void PortMachine::lineNotOpened(const std::optional<serial::PortRefusal>& reason, double now) {
  if (out_ != Action::OpenLine) return;
  out_ = Action::None;
  line_ = Line::Closed;
  goAway(now);
  // An open that fails may still have raised the modem lines: the next try waits.
  nextOpenAt_ = now + timing_.reopenAfterRefusal;
  // The claim's reason is the one to show until a look says otherwise, or an open succeeds.
  if (reason) {
    claimRefused_ = true;
    if (*reason != reason_ || !unusableTold_) {
      reason_ = *reason;
      unusableTold_ = true;
      vanishedTold_ = false;
      tell(Event::PortUnusable);
    }
  }
}

void PortMachine::goAway(double now) {
  away_ = true;
  if (!awaySince_) {
    awaySince_ = now;
    awayInRestart_ = occupant_ == Occupant::Booting;
  }
  askedAt_.reset();
  unansweredInARow_ = 0;
  oddAnswersInARow_ = 0;
  nextLookAt_ = now;
}

void PortMachine::lineGone(double now) {
  if (line_ != Line::Open || out_ == Action::Update) return;
  // An update asked for in the same breath as the line went: nothing was written, and the
  // device is asked afresh when the port is back.
  if (updateDue_) {
    updateDue_ = false;
    --writesInARow_;
  }
  letGo_ = true;
  goAway(now);
}

void PortMachine::heard(const std::string& bytes, bool cut, bool asked, double now) {
  if (line_ != Line::Open || letGo_ || updateDue_ || out_ != Action::None || bytes.empty()) {
    return;
  }
  if (halt_ != Halt::None) {
    unasked_ += bytes.size();
    return;
  }
  // A line that says when each question left is believed on that alone: its "asked" mark says
  // only that some question left since the reply before, which may be the one given up on.
  if (asked && askedAt_ && !lineSaysWhenAsked_) askWentOut_ = true;
  // A reply that came before our question left (a break on plugging in, a boot banner, a late
  // answer to a question given up on) answers nothing.
  if (!askedAt_ || !askWentOut_) {
    unaskedAnswer(readAnswer(bytes, cut), bytes.size());
    return;
  }
  // The answer may come in pieces: what came for this question so far is read whole. Line
  // noise between the pieces is no part of it.
  const bool onlyNoise = std::all_of(bytes.begin(), bytes.end(), [](char c) {
    return isLineNoise(static_cast<unsigned char>(c));
  });
  if (onlyNoise && !answerSoFar_.empty()) {
    unasked_ += bytes.size();
    return;
  }
  answerSoFar_ += bytes;
  HeardAnswer a = readAnswer(answerSoFar_, cut);
  // Noise answers nothing either: the question stays in flight, its answer may follow.
  if (a.kind == HeardAnswer::Kind::Noise) {
    unasked_ += bytes.size();
    return;
  }
  if (a.kind == HeardAnswer::Kind::Other && a.ourWord) {
    // A device that names the edition's version and then goes on talking is running what it
    // should: nothing is written either way.
    if (!cut || a.meant.designation.empty() || !namesVersion(a.meant.version, editionVersion_)) {
      halfAnswer(cut);
      return;
    }
    a.kind = HeardAnswer::Kind::Ours;
  }
  answerSoFar_.clear();
  askedAt_.reset();
  unansweredInARow_ = 0;
  answeredBefore_ = true;
  answeredSinceOpen_ = true;
  nextAskAt_ = std::max(nextAskAt_, now + (occupant_ == Occupant::Failed ? timing_.failedAskEvery
                                                                         : timing_.askEvery));
  if (a.kind == HeardAnswer::Kind::Other) {
    odd(a, bytes, cut, now);
    return;
  }
  oddAnswersInARow_ = 0;
  if (!namesVersion(a.received.version, editionVersion_)) {
    oldVersion(a);
    return;
  }
  // The edition's version: never written.
  if (occupant_ == Occupant::Booting) {
    judgeBoot(&a);
    return;
  }
  // Whoever names the edition's version breaks any run of writes: the board written last took
  // its image after all, or another board is on.
  changed();
  occupant_ = Occupant::Ours;
  known_ = a.meant;
  recordedNotOurs_ = false;
}

void PortMachine::halfAnswer(bool cut) {
  // The rest of an answer begun with our word may still come within the patience; the
  // question stays in flight until then, and nothing else is asked.
  if (!cut) return;
  // A device of ours that did not stop talking: its answer is never whole. A strict
  // bootloader takes whatever follows its answer as image data, so it gets nothing more.
  askedAt_.reset();
  answerSoFar_.clear();
  if (pending_) bootInDoubt();
  stopSending(Halt::AnswerNotWhole);
}

void PortMachine::unaskedAnswer(const HeardAnswer& a, std::size_t size) {
  unasked_ += size;
  // An old version of ours that answers out of turn may be a slow bootloader answering a
  // question given up on, which took the next one as image data: it is written neither now
  // nor later, and asking again would feed it more.
  // So is an answer of ours out of turn that does not name the edition's version as a whole.
  if (a.ourWord &&
      (a.kind != HeardAnswer::Kind::Ours || !namesVersion(a.received.version, editionVersion_))) {
    stopSending(Halt::LateAnswer);
  }
}

void PortMachine::odd(const HeardAnswer&, const std::string& bytes, bool cut, double now) {
  // A restarting device may greet with a banner: its restart is judged by a name.
  if (occupant_ == Occupant::Booting) return;
  if (++oddAnswersInARow_ < 2) {
    nextAskAt_ = now;  // one odd answer may be noise: ask again at once
    return;
  }
  oddAnswersInARow_ = 0;
  if (occupant_ == Occupant::NotOurs && recordedNotOurs_) return;
  Outcome o;
  o.port = port_;
  o.node = node_;
  o.kind = Outcome::Kind::NotIdentified;
  o.reason = Outcome::Reason::NotIdentified;
  o.reply = bytes.substr(0, run::kReplyShown);
  o.replyLength = bytes.size();
  o.replyNeverQuiet = cut;
  occupant_ = Occupant::NotOurs;
  known_.reset();
  recordedNotOurs_ = true;
  changed();
  verdict(o);
}

void PortMachine::oldVersion(const HeardAnswer& a) {
  // Within the restart's wait: the updated device's new firmware naming the old version, or
  // the next board; its restart is unconfirmed either way, and the answer is written.
  if (pending_) judgeBoot(&a);
  // The device written last names its old identity or its new version: one naming another is
  // surely another board.
  if (writesInARow_ > 0 && a.meant != updating_) changed();
  if (writesInARow_ >= kMaxWritesInARow) {
    stopSending(Halt::WrittenOverAndOver);
    return;
  }
  updating_ = a.meant;
  updateFrom_ = a.fromWord;
  updateDue_ = true;
  ++writesInARow_;
  oddAnswersInARow_ = 0;
  recordedNotOurs_ = false;
  tell(Event::DeviceIdentified);
}

void PortMachine::stopSending(Halt why) {
  halt_ = why;
  askedAt_.reset();
  tell(Event::Halted);
}

void PortMachine::goOn(double now) {
  if (halt_ == Halt::None) return;
  // The operator saw to the port during a restart's wait: whoever answers next may be another
  // board, and the updated one keeps its record.
  if (pending_) bootInDoubt();
  halt_ = Halt::None;
  changed();
  occupant_ = Occupant::Nobody;
  known_.reset();
  answeredBefore_ = false;
  askedAt_.reset();
  answerSoFar_.clear();
  nextAskAt_ = now;
}

void PortMachine::askLeft(double at) {
  lineSaysWhenAsked_ = true;
  if (!askedAt_) return;
  askedAt_ = std::max(*askedAt_, at);
  askWentOut_ = true;
}

void PortMachine::updateEnded(const Outcome& o, double now) {
  if (out_ != Action::Update) return;
  out_ = Action::None;
  askedAt_.reset();
  unansweredInARow_ = 0;
  answeredBefore_ = false;
  // The line went between the device's answer and its first block: nothing was written, and
  // whoever is there when the port is back is asked afresh.
  if (o.kind == Outcome::Kind::NotOpened || (o.kind == Outcome::Kind::LineGone && o.block < 0)) {
    --writesInARow_;
    line_ = Line::Closed;
    goAway(now);
    return;
  }
  known_ = updating_;
  switch (o.kind) {
    case Outcome::Kind::Updated:
      // A restart still in doubt keeps its own record.
      if (pending_) bootInDoubt();
      occupant_ = Occupant::Booting;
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
  nextAskAt_ = now + timing_.failedAskEvery;
  lastAskAt_ = now;
  // The update's line went with the device, or stopped taking bytes: it is let go.
  if (o.kind == Outcome::Kind::LineGone || o.reason == Outcome::Reason::WriteFailed) {
    line_ = Line::Closed;
    goAway(now);
  }
  verdict(o);
  if (o.questionsAsImage > 0) stopSending(Halt::SlowerThanPatience);
}

void PortMachine::judgeBoot(const HeardAnswer* heard) {
  Outcome o;
  if (heard == nullptr) {
    questionAtBootEnd_ = askedAt_;
    o = judgedBoot(*pending_, std::nullopt, std::nullopt, editionVersion_);
    // Firmware that names itself a little late names the edition's version.
    known_ = Identity{updating_.designation, editionVersion_};
  } else {
    o = judgedBoot(*pending_, heard->received.designation, heard->received.version,
                   editionVersion_);
    // Only the updated board's designation with the edition's version confirms it; anything
    // else may be the next board.
    if (heard->meant.designation == updating_.designation && o.boot == Outcome::Boot::Confirmed) {
      changed();
    } else {
      o.boot = Outcome::Boot::Unconfirmed;
    }
    known_ = heard->meant;
  }
  occupant_ = Occupant::Ours;
  pending_.reset();
  bootUntil_.reset();
  verdict(o);
}

void PortMachine::bootInDoubt() {
  Outcome o = judgedBoot(*pending_, std::nullopt, std::nullopt, editionVersion_);
  o.boot = Outcome::Boot::Unconfirmed;
  if (occupant_ == Occupant::Booting) occupant_ = Occupant::Ours;
  pending_.reset();
  bootUntil_.reset();
  verdict(o);
}

void PortMachine::interrupt(double) {
  // An update asked for but not started wrote nothing: the stop ends it here.
  if (updateDue_) {
    updateDue_ = false;
    --writesInARow_;
  }
  if (!pending_) return;
  Outcome o = *pending_;
  o.boot = Outcome::Boot::NotAwaited;
  occupant_ = Occupant::Ours;
  pending_.reset();
  bootUntil_.reset();
  verdict(o);
}

void PortMachine::departed(bool changedSign) {
  const bool someone = occupant_ != Occupant::Nobody || halt_ != Halt::None;
  occupant_ = Occupant::Nobody;
  known_.reset();
  // A native USB device restarting takes its port away; one that takes longer than the boot
  // wait may be the same device, still naming the old version.
  if (changedSign) changed();
  halt_ = Halt::None;
  oddAnswersInARow_ = 0;
  unansweredInARow_ = 0;
  answeredBefore_ = false;
  recordedNotOurs_ = false;
  if (someone) tell(Event::DeviceGone);
}

void PortMachine::verdict(const Outcome& o) {
  lastVerdict_ = o;
  tell(Event::Verdict);
}

}  // namespace line
