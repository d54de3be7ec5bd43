#include "app/cli/progress_view.h"

#include <algorithm>
#include <cmath>

#include "firmware/firmware_image.h"

namespace cli {

ProgressView::ProgressView(std::FILE* out, bool terminal, std::vector<std::string> ports)
    : out_(out), terminal_(terminal), ports_(std::move(ports)), lastTenth_(ports_.size(), -1) {}

std::string ProgressView::bar(const std::string& port, const Progress& p, double now) const {
  return port + " " + formatBar(p, now) + (p.finished || p.identified ? "" : "  identifying...");
}

void ProgressView::show(const std::vector<Progress>& progress, double now) {
  if (silenced_) return;
  if (terminal_) {
    if (drawn_) std::fprintf(out_, "\x1b[%zuA", ports_.size());
    for (std::size_t i = 0; i < ports_.size(); ++i) {
      std::fprintf(out_, "\r\x1b[2K%s\n", bar(ports_[i], progress[i], now).c_str());
    }
    drawn_ = true;
  } else {
    for (std::size_t i = 0; i < ports_.size(); ++i) {
      if (!progress[i].writing) continue;
      const int tenth =
          std::clamp(progress[i].blocks, 0, firmware::kImageBlocks) * 10 / firmware::kImageBlocks;
      if (tenth == lastTenth_[i]) continue;
      lastTenth_[i] = tenth;
      std::fprintf(out_, "%s %s\n", ports_[i].c_str(), formatBar(progress[i], now, 10).c_str());
    }
  }
  if (std::fflush(out_) != 0 || std::ferror(out_) != 0) silenced_ = true;
}

}  // namespace cli
