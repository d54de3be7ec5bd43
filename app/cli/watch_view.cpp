#include "app/cli/watch_view.h"

#include "app/cli/console_output.h"
#include "app/cli/outcome_words.h"
#include "app/cli/progress_bar.h"
#include "app/cli/terminal_text.h"
#include "run/refusal_words.h"

namespace cli {

namespace {
// The verdict without the port in front (the line starts with the port already).
std::string verdictText(const run::Outcome& o) {
  const std::string full = describe(o);
  const auto colon = full.find(": ");
  return colon == std::string::npos ? full : full.substr(colon + 2);
}
}  // namespace

std::string haltText(line::PortMachine::Halt halt) {
  using Halt = line::PortMachine::Halt;
  switch (halt) {
    case Halt::WrittenOverAndOver:
      return "written " + std::to_string(line::PortMachine::kMaxWritesInARow) +
             " times in a row and the port still hears an old version (new firmware that "
             "names the old version, or a device that does not take the image); nothing more "
             "is sent: take the device away and check it, then press Enter";
    case Halt::LateAnswer:
      return "a device answered after its question was given up on and may have taken the "
             "next one as image data; nothing more is sent: take it away, put it back, then "
             "press Enter";
    case Halt::AnswerNotWhole:
      return "a device of ours began its answer and never finished it (it did not stop "
             "talking, or the rest did not come within the patience); nothing is written on a "
             "half answer and nothing more is sent: take it away, put it back, then press Enter";
    case Halt::SlowerThanPatience:
      return "the board answers slower than --answer-within and took questions as image data; "
             "nothing more is sent: give the line a longer --answer-within, put the board back, "
             "then press Enter";
    case Halt::None:
      break;
  }
  return {};
}

std::string watchLineText(const WatchLine& line, double now) {
  using Stage = line::PortMachine::Stage;
  const line::PortMachine& w = *line.machine;
  std::string state;
  switch (w.stage()) {
    case Stage::WaitingForPort:
      state = "waiting for the port";
      break;
    case Stage::PortUnusable:
      state = "cannot use the port: " + terminalText(run::refusalText(w.reason()));
      break;
    case Stage::WaitingForDevice:
      state = "waiting for a device";
      break;
    case Stage::Updating:
      state = line.progress.writing ? "updating " + formatBar(line.progress, now)
                                    : std::string("device identified; updating");
      break;
    case Stage::AwaitingBoot:
      state = "updated; waiting for the device to restart and name its firmware";
      break;
    case Stage::DeviceDone:
      state = "done: disconnect the device";
      break;
    case Stage::DeviceFailed:
      state = "FAILED: disconnect the device";
      break;
    case Stage::DeviceNotOurs:
      state = "not a device of ours: disconnect it";
      break;
    case Stage::Halted:
      state = "CHECK: " + haltText(w.halt());
      break;
  }
  if (!line.lineStopped.empty()) {
    return w.port() + "  LINE STOPPED: " + terminalText(line.lineStopped) +
           "; no device is touched any more";
  }
  std::string text = w.port() + "  " + state;
  // Bytes that came unasked are no verdict, but an engineer setting the line up should see
  // that something talks on the port.
  if (w.unaskedBytes() > 0) {
    text += "  [" + std::to_string(w.unaskedBytes()) + " unasked bytes dropped]";
  }
  if (w.lastVerdict() && w.stage() != Stage::Updating) {
    text += "  (last: " + verdictText(*w.lastVerdict()) + ")";
  }
  return text;
}

void WatchView::event(const std::string& line) {
  if (silenced_) return;
  if (terminal_) {
    pending_.push_back(line);
    return;
  }
  cli::printText(out_, "%s\n", line.c_str());
  flush();
}

std::string fitted(const std::string& text, int columns) {
  if (columns <= 0) return text;
  // One column short of the edge: a line that fills it whole makes some terminals wrap.
  const int room = columns - 1;
  int used = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool starts = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (starts && ++used > room) return text.substr(0, i);
  }
  return text;
}

void WatchView::show(const std::vector<WatchLine>& lines, int updated, int failed, double now,
                     int columns) {
  if (silenced_ || !terminal_) return;
  // Back to the top of the block, and clear it all: an event line that wraps takes rows the
  // block had.
  if (drawn_ > 0) cli::printText(out_, "\x1b[%zuA", drawn_);
  cli::printText(out_, "\r\x1b[J");
  // Event and verdict lines stay above the block for good, whole: they wrap rather than lose
  // their end. Only the redrawn block must fit, so that the next redraw lands on it.
  for (const std::string& e : pending_) cli::printText(out_, "%s\n", e.c_str());
  pending_.clear();
  for (const WatchLine& l : lines) {
    cli::printText(out_, "\r\x1b[2K%s\n", fitted(watchLineText(l, now), columns).c_str());
  }
  const std::string count =
      std::to_string(updated) + " updated, " + std::to_string(failed) + " failed";
  cli::printText(out_, "\r\x1b[2K%s\n", fitted(count, columns).c_str());
  drawn_ = lines.size() + 1;
  flush();
}

void WatchView::flush() {
  if (std::fflush(out_) != 0 || std::ferror(out_) != 0) silenced_ = true;
}

}  // namespace cli
