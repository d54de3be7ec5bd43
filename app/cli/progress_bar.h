#pragma once

#include <string>

#include "run/progress.h"

namespace cli {

// "[#####.....] 254/508 blocks  3.7 kB/s  17 s left" for one port; the rate and the time left
// only once kRateSteadyAfter blocks have been measured, neither while no block moves ("no
// reply for 2 s" instead), and no time left once every block is confirmed.
std::string formatBar(const run::Progress& p, double now, int width = 30);

}  // namespace cli
