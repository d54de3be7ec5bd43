#pragma once

#include <vector>

#include "line/station_snapshot.h"
#include "run/outcome.h"

namespace app::line_window {

// The verdicts a line window has not sounded yet. A window looks at the station's snapshots at
// its own pace, so it may see one verdict in several snapshots, or (rarely) two verdicts of a
// port between two looks: each port sounds once per look at most, with its last verdict.
class NewVerdicts {
 public:
  // The last verdict of each port given a verdict since the snapshot looked at before.
  std::vector<run::Outcome> in(const line::StationSnapshot& snapshot);

 private:
  std::vector<int> heard_;  // per port: the verdicts counted at the last look
};

}  // namespace app::line_window
