#include "run/progress.h"

#include <algorithm>
#include <cmath>

#include "firmware/firmware_image.h"
#include "writer/firmware_writer.h"

namespace run {

namespace {
constexpr int kBlockBytes = writer::FirmwareWriter::kBlockSize;
}  // namespace

ProgressFigures progressFigures(const Progress& p, double now) {
  ProgressFigures f;
  const int blocks = std::clamp(p.blocks, 0, firmware::kImageBlocks);
  if (!p.writing || blocks >= firmware::kImageBlocks) return f;
  const double still = now - p.lastBlockAt;
  if (still >= kStalledAfterSeconds) {
    f.stalledSeconds = still;
    return f;
  }
  // Measured up to the last block, not up to now: between two blocks the rate would sag.
  const double elapsed = p.lastBlockAt - p.rateFromAt;
  const int measured = blocks - p.rateFromBlocks;
  if (p.rateOrigin && measured >= kRateSteadyAfter && elapsed > 0) {
    f.bytesPerSecond = measured * kBlockBytes / elapsed;
    f.secondsLeft = (firmware::kImageBlocks - blocks) * kBlockBytes / *f.bytesPerSecond;
  }
  return f;
}

void followRun(Progress& p, bool identified, int blocks, bool finished, bool writes, double now) {
  p.identified = identified;
  if (!p.writing && identified && writes) {
    p.writing = true;
    p.lastBlockAt = now;  // a line silent from block 0 on shows as stalled too
  }
  if (blocks != p.blocks) p.lastBlockAt = now;
  p.blocks = blocks;
  if (p.writing && !p.rateOrigin && blocks >= kRateFromBlock) {
    p.rateOrigin = true;
    p.rateFromBlocks = blocks;
    p.rateFromAt = now;
  }
  p.finished = finished;
}

}  // namespace run
