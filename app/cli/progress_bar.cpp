#include "app/cli/progress_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "firmware/firmware_image.h"
#include "writer/firmware_writer.h"

namespace cli {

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

std::string formatBar(const Progress& p, double now, int width) {
  const int blocks = std::clamp(p.blocks, 0, firmware::kImageBlocks);
  const int filled = blocks * width / firmware::kImageBlocks;
  std::string out = "[" + std::string(filled, '#') + std::string(width - filled, '.') + "] ";
  char buf[96];
  std::snprintf(buf, sizeof buf, "%3d/%d blocks", blocks, firmware::kImageBlocks);
  out += buf;
  const ProgressFigures f = progressFigures(p, now);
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

}  // namespace cli
