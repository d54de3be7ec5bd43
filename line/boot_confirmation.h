#pragma once

#include <optional>
#include <string>

#include "run/outcome.h"

namespace line {

// After "PUSK" the device restarts into its new firmware; the first time it names itself says
// which firmware runs now. Asks "VERS" one at a time at the pace until it does, or until the
// boot wait is over. A device that re-enumerates when it restarts takes its port away with it:
// the port is then looked at (never opened) until it is back, opened once more, and asked on
// the new line. Deterministic: the shell asks, looks and opens when told, and reports every
// reply and every change of its line with the time.
class BootConfirmation {
 public:
  // `updated`: the update's verdict; `editionVersion`: what the device should name. The line
  // the update ran on is held at `since`.
  BootConfirmation(run::Outcome updated, std::string editionVersion, double since, double bootWait,
                   double askEvery = 0.75, double answerWithin = 4.0, double lookEvery = 0.15);

  // Whether to ask "VERS" now: only on a held line, and only when no question is in flight
  // (the one before was answered, or its patience passed). The patience is longer than the
  // slowest device answers: a device back in a strict bootloader would take a question asked
  // while it prepares its answer as image data, and its answer would never come.
  bool askNow(double now);
  // One reply, whole once the line went quiet, read as the device means it; `cut` when the
  // device never went quiet, `asked` when a "VERS" went out since the reply before.
  void heard(const std::string& bytes, bool cut, bool asked, double now);

  // The held line went away (hung up, or stopped taking bytes), or an open after a look failed.
  void lineGone(double now);
  // Whether to look at the port now: only while it is away, every `lookEvery`, within the wait.
  bool lookNow(double now);
  // What the look found. True when the port is back and free: the shell opens it now and
  // reports lineOpened(), or lineGone() when the open failed.
  bool looked(bool free);
  void lineOpened();

  // The verdict, once the device named itself or the boot wait is over; nothing before.
  std::optional<run::Outcome> verdict(double now) const;
  // The verdict of a wait cut short (Ctrl+C): what the device named, or the update without
  // its restart (Boot::NotAwaited).
  run::Outcome interrupted() const;

 private:
  enum class Line { Held, Away, Opening };

  run::Outcome updated_;
  std::string editionVersion_;
  double until_;
  double askEvery_;
  double answerWithin_;
  double lookEvery_;
  double nextAskAt_;
  double nextLookAt_ = 0;
  std::optional<double> askedAt_;
  Line line_ = Line::Held;
  std::optional<run::Outcome> confirmed_;
};

// The verdict of an update once its restart was judged: what the device named after it, or
// nothing (silent), against the edition's version.
run::Outcome judgedBoot(run::Outcome updated, const std::optional<std::string>& designation,
                        const std::optional<std::string>& version,
                        const std::string& editionVersion);

}  // namespace line
