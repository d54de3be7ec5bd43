#pragma once

#include <optional>
#include <string>

#include "app/cli/outcome.h"

namespace line {

// After "PUSK" the device restarts into its new firmware; the first time it names itself says
// which firmware runs now. Asks "VERS" one at a time at the pace until it does, or until the
// boot wait is over. Deterministic: the shell asks when told and reports every reply with the
// time.
class BootConfirmation {
 public:
  // `updated`: the update's verdict; `editionVersion`: what the device should name.
  BootConfirmation(cli::Outcome updated, std::string editionVersion, double since, double bootWait,
                   double askEvery = 0.75, double answerWithin = 1.0);

  // Whether to ask "VERS" now.
  bool askNow(double now);
  // One reply, whole once the line went quiet; `cut` when the device never went quiet, `asked`
  // when a "VERS" went out since the reply before.
  void heard(const std::string& bytes, bool cut, bool asked, double now);
  // The verdict, once the device named itself or the boot wait is over; nothing before.
  std::optional<cli::Outcome> verdict(double now) const;

 private:
  cli::Outcome updated_;
  std::string editionVersion_;
  double until_;
  double askEvery_;
  double answerWithin_;
  double nextAskAt_;
  std::optional<double> askedAt_;
  std::optional<cli::Outcome> confirmed_;
};

// The verdict of an update once its restart was judged: what the device named after it, or
// nothing (silent), against the edition's version.
cli::Outcome judgedBoot(cli::Outcome updated, const std::optional<std::string>& designation,
                        const std::optional<std::string>& version,
                        const std::string& editionVersion);

}  // namespace line
