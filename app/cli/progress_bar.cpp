/*
 * Formats one port's progress snapshot as text without a newline: bar, block count, then either
 * the length of a stall or the rate and time left.
 */
#include "app/cli/progress_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "firmware/firmware_image.h"

namespace cli {

std::string formatBar(const run::Progress& p, double now, int width) {
  const int blocks = std::clamp(p.blocks, 0, firmware::kImageBlocks);
  // Rounds down, so the last cell fills only at the full count: with 508 blocks and width 30, 254
  // gives 15 cells and 507 gives 29.
  const int filled = blocks * width / firmware::kImageBlocks;
  std::string out = "[" + std::string(filled, '#') + std::string(width - filled, '.') + "] ";
  char buf[96];
  std::snprintf(buf, sizeof buf, "%3d/%d blocks", blocks, firmware::kImageBlocks);
  out += buf;
  const run::ProgressFigures f = run::progressFigures(p, now);
  if (f.stalledSeconds) {
    std::snprintf(buf, sizeof buf, "  no reply for %.0f s", std::floor(*f.stalledSeconds));
    out += buf;
  } else if (f.secondsLeft) {
    std::snprintf(buf, sizeof buf, "  %5.1f kB/s  %3.0f s left", *f.bytesPerSecond / 1000.0,
                  std::ceil(*f.secondsLeft));
    out += buf;
  }
  return out;
}

}  // namespace cli
