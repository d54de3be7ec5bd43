/*
 * Prints the progress of a fixed list of ports, as bars redrawn in place on a terminal or as plain
 * lines elsewhere. Each show() first prints the latency notes that have become due, then the bars
 * or lines, and last flushes and looks for a write error. The caller's progress vector must follow
 * the order of the constructor's port list, since both are read by one index.
 */
#include "app/cli/progress_view.h"

#include <algorithm>
#include <cmath>

#include "app/cli/cli_platform.h"
#include "app/cli/console_output.h"
#include "app/cli/latency_note.h"
#include "app/cli/progress_bar.h"
#include "firmware/firmware_image.h"

namespace cli {

// Starting at -1 lets tenth 0 print as soon as a port is writing.
ProgressView::ProgressView(std::FILE* out, bool terminal, std::vector<std::string> ports)
    : out_(out),
      terminal_(terminal),
      ports_(std::move(ports)),
      lastTenth_(ports_.size(), -1),
      latencyNoted_(ports_.size(), false) {}

std::string ProgressView::bar(const std::string& port, const run::Progress& p, double now) const {
  return port + " " + formatBar(p, now) + (p.finished || p.identified ? "" : "  identifying...");
}

void ProgressView::show(const std::vector<run::Progress>& progress, double now) {
  if (silenced_) return;
  for (std::size_t i = 0; i < ports_.size(); ++i) {
    if (latencyNoted_[i] || !progress[i].adapterLatencyMs) continue;
    // Marked even if the note turns out empty, so each port's latency is judged once.
    latencyNoted_[i] = true;
    const std::string note = latencyNote(ports_[i], progress[i].adapterLatencyMs,
                                         firmware::kImageBlocks, latencyTimerAdvice());
    if (note.empty()) continue;
    // On a terminal the note takes the bars' place and they are drawn anew below it.
    if (terminal_ && drawn_) cli::printText(out_, "\x1b[%zuA\r\x1b[J", ports_.size());
    // The cursor now stands below the note with no bars above it, so the redraw must not move up.
    drawn_ = false;
    cli::printText(out_, "%s\n", note.c_str());
  }
  if (terminal_) {
    if (drawn_) cli::printText(out_, "\x1b[%zuA", ports_.size());
    for (std::size_t i = 0; i < ports_.size(); ++i) {
      cli::printText(out_, "\r\x1b[2K%s\n", bar(ports_[i], progress[i], now).c_str());
    }
    drawn_ = true;
  } else {
    for (std::size_t i = 0; i < ports_.size(); ++i) {
      if (!progress[i].writing) continue;
      // With 508 blocks, 253 gives tenth 4 and 254 gives 5; a jump over several tenths prints one
      // line.
      const int tenth =
          std::clamp(progress[i].blocks, 0, firmware::kImageBlocks) * 10 / firmware::kImageBlocks;
      if (tenth == lastTenth_[i]) continue;
      lastTenth_[i] = tenth;
      cli::printText(out_, "%s %s\n", ports_[i].c_str(), formatBar(progress[i], now, 10).c_str());
    }
  }
  if (std::fflush(out_) != 0 || std::ferror(out_) != 0) silenced_ = true;
}

}  // namespace cli
