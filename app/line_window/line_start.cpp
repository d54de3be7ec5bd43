/*
 * Turns the command line into a start the window can use, or a refusal with its exit code. Parsing
 * comes first, since the log's path comes out of it. A recorder is opened only when a path was
 * given, so no recorder and no refusal together mean a run without a log.
 */
#include "app/line_window/line_start.h"

#include <chrono>

#include "app/line_window/line_words.h"
#include "firmware/firmware_image.h"
#include "line/host_name.h"
#include "updater_version.h"  // generated from project() in the top-level CMakeLists.txt

namespace app::line_window {

namespace {

// Either separator: a Windows path may use both.
std::string programName(const std::vector<std::string>& arguments) {
  const std::string path = arguments.empty() ? "updater" : arguments[0];
  // The rightmost of either separator counts: "C:\line/up.exe" gives "up.exe".
  const auto slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

LineStart startLine(const std::vector<std::string>& arguments) {
  LineStart start;
  start.program = programName(arguments);
  LineParse parsed = parseLineArguments(arguments);
  if (!parsed.arguments) {
    start.refusal = parsed.error + "\n\n" + lineUsage(start.program);
    start.exitCode = kLineUsageExit;
    return start;
  }
  start.arguments = std::move(*parsed.arguments);
  const std::string& log = start.arguments.logPath;
  if (log.empty()) return start;
  line::LogError why;
  const line::RecordSource source{line::hostName(), start.program, UPDATER_VERSION,
                                  firmware::editionLabel(), firmware::imageSha256()};
  start.recorder = line::RunRecorder::open(log, source, why);
  // A null recorder is the sign of failure; `why` then words the refusal.
  if (!start.recorder) {
    start.refusal = logNotOpenedText(log, why);
    start.exitCode = kLineLogExit;
  }
  return start;
}

double secondsNow() {
  using namespace std::chrono;
  // Only differences between two readings mean anything; a change of the wall clock does not move
  // them.
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace app::line_window
