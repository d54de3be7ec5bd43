/*
 * Decides, from times and events passed in, when to question a restarted device, when to look for
 * its port, and what the update's verdict becomes. Questions need a held line; a lost line leads
 * through looks and one opening back to a held one. The first complete answer within the wait
 * settles the verdict, and later events cannot change it. There is no locking, so calls must come
 * from one thread or be serialised by the caller.
 */
#include "line/boot_confirmation.h"

#include <algorithm>

#include "elements/cp1251.h"
#include "line/heard_answer.h"

namespace line {

using run::Outcome;

// Works on its own copy of the verdict and fills in only the restart's fields. A missing version
// means silence, while a missing designation beside a version is recorded as empty.
run::Outcome judgedBoot(Outcome updated, const std::optional<std::string>& designation,
                        const std::optional<std::string>& version,
                        const std::string& editionVersion) {
  updated.expectedVersion = editionVersion;
  if (!version) {
    updated.boot = Outcome::Boot::Silent;
    return updated;
  }
  updated.deviceAfter = elements::cp1251::toUtf8(designation.value_or(std::string()));
  updated.versionAfter = elements::cp1251::toUtf8(*version);
  // Compares meant words, so "8.5\r\n" confirms 8.5 while "8.55" counts as another version.
  updated.boot = namesVersion(*version, editionVersion) ? Outcome::Boot::Confirmed
                                                        : Outcome::Boot::OtherVersion;
  return updated;
}

// The first question waits one askEvery after since; if bootWait is no longer than that, none is
// asked and the verdict is Silent.
BootConfirmation::BootConfirmation(Outcome updated, std::string editionVersion, double since,
                                   double bootWait, double askEvery, double answerWithin,
                                   double lookEvery)
    : updated_(std::move(updated)),
      editionVersion_(std::move(editionVersion)),
      until_(since + bootWait),
      askEvery_(askEvery),
      answerWithin_(answerWithin),
      lookEvery_(lookEvery),
      nextAskAt_(since + askEvery) {}

// True also records the question as sent, so the caller must then send it. With the defaults and
// since at 0, an unanswered question at 0.75 allows the next at 4.75.
bool BootConfirmation::askNow(double now) {
  if (confirmed_ || now >= until_ || line_ != Line::Held) return false;
  if (askedAt_ && now - *askedAt_ < answerWithin_) return false;
  if (now < nextAskAt_) return false;
  askedAt_ = now;
  nextAskAt_ = now + askEvery_;
  return true;
}

void BootConfirmation::heard(const std::string& bytes, bool cut, bool asked, double now) {
  if (confirmed_ || now >= until_ || line_ != Line::Held || !asked || !askedAt_) return;
  const HeardAnswer answer = readAnswer(bytes, cut);
  // Noise answers nothing: the question stays in flight, its answer may follow.
  if (answer.kind == HeardAnswer::Kind::Noise) return;
  askedAt_.reset();
  // A reply at 1.0 to a question from 0.75 moves the next one from 1.5 to 1.75.
  nextAskAt_ = std::max(nextAskAt_, now + askEvery_);
  // A boot banner, or a reply that never went quiet, names nobody; the next question may.
  if (answer.kind != HeardAnswer::Kind::Ours) return;
  confirmed_ =
      judgedBoot(updated_, answer.received.designation, answer.received.version, editionVersion_);
}

void BootConfirmation::lineGone(double now) {
  // A question that went out on the line before stays in flight until its patience passed:
  // one question at a time, whichever line it went out on.
  line_ = Line::Away;
  nextLookAt_ = now + lookEvery_;
}

bool BootConfirmation::lookNow(double now) {
  if (confirmed_ || now >= until_ || line_ != Line::Away || now < nextLookAt_) return false;
  nextLookAt_ = now + lookEvery_;
  return true;
}

bool BootConfirmation::looked(bool free) {
  if (line_ != Line::Away || !free) return false;
  // While opening, neither questions nor looks are due; only lineOpened() or lineGone() leads out
  // of this state.
  line_ = Line::Opening;
  return true;
}

void BootConfirmation::lineOpened() {
  if (line_ == Line::Opening) line_ = Line::Held;
}

Outcome BootConfirmation::interrupted() const {
  if (confirmed_) return *confirmed_;
  Outcome o = updated_;
  o.expectedVersion = editionVersion_;
  o.boot = Outcome::Boot::NotAwaited;
  return o;
}

std::optional<Outcome> BootConfirmation::verdict(double now) const {
  // Checked before the deadline, so an answer heard in time still counts when the verdict is
  // fetched late.
  if (confirmed_) return confirmed_;
  if (now >= until_) return judgedBoot(updated_, std::nullopt, std::nullopt, editionVersion_);
  return std::nullopt;
}

}  // namespace line
