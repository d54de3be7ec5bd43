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
  const double elapsed = now - p.rateFromAt;
  const int measured = blocks - p.rateFromBlocks;
  if (p.writing && p.rateOrigin && measured >= kRateSteadyAfter && elapsed > 0) {
    const double rate = measured * kBlockBytes / elapsed;
    const double left = (firmware::kImageBlocks - blocks) * kBlockBytes / rate;
    std::snprintf(buf, sizeof buf, "  %5.1f kB/s  %3.0f s left", rate / 1000.0, std::ceil(left));
    out += buf;
  }
  return out;
}

}  // namespace cli
