#pragma once

#include <string>
#include <vector>

#include "run/outcome.h"

// How the terminal words a run's outcome, and what it makes of it as an exit code.
namespace cli {

// One line for people.
std::string describe(const run::Outcome& o);
// Updated, but its restart was awaited and not confirmed (silent, another version, an old
// version heard, or not awaited to its end).
inline constexpr int kRestartUnconfirmedExit = 4;

// The exit code of one outcome: 0 updated (its restart confirmed, when awaited) or identified,
// 1 a transfer failed (also when the line went away during it), 2 no device identified (also
// when the line went away before), 3 not opened, 4 updated but the restart not confirmed,
// 130 interrupted.
int exitCodeFor(const run::Outcome& outcome);
// The exit code of a whole run: 130, then 3, 2, 1, 4 outrank each other; 0 when all went well.
int exitCodeFor(const std::vector<run::Outcome>& outcomes);

}  // namespace cli
