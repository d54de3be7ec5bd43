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

std::string formatBar(const Progress& p, double now, int width) {
  const int blocks = std::clamp(p.blocks, 0, firmware::kImageBlocks);
  const int filled = blocks * width / firmware::kImageBlocks;
  std::string out = "[" + std::string(filled, '#') + std::string(width - filled, '.') + "] ";
  char buf[96];
  std::snprintf(buf, sizeof buf, "%3d/%d blocks", blocks, firmware::kImageBlocks);
  out += buf;
  if (!p.writing || blocks >= firmware::kImageBlocks) return out;
  const double still = now - p.lastBlockAt;
  if (still >= kStalledAfterSeconds) {
    std::snprintf(buf, sizeof buf, "  no reply for %.0f s", std::floor(still));
    return out + buf;
  }
  // Measured up to the last block, not up to now: between two blocks the rate would sag.
  const double elapsed = p.lastBlockAt - p.rateFromAt;
  const int measured = blocks - p.rateFromBlocks;
  if (p.rateOrigin && measured >= kRateSteadyAfter && elapsed > 0) {
    const double rate = measured * kBlockBytes / elapsed;
    const double left = (firmware::kImageBlocks - blocks) * kBlockBytes / rate;
    std::snprintf(buf, sizeof buf, "  %5.1f kB/s  %3.0f s left", rate / 1000.0, std::ceil(left));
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
