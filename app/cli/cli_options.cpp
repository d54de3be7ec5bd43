/*
 * Turns the command-line arguments into either an Options value or one error message, and builds
 * the usage and version texts. Parsing has two stages: a loop reads the arguments from left to
 * right and checks each value by itself, then the tests after it judge the combination, so the
 * order of the options does not matter there. The first mistake found ends the parse; nothing is
 * printed here, the caller gets the message.
 */
#include "app/cli/cli_options.h"

#include <algorithm>
#include <set>

#include "link/port_name.h"

namespace cli {

// One of the two results is filled: options on success, error on failure. main() tests options
// and, when it is empty, prints the error with the usage text and exits with 64.
ParseResult parseOptions(const std::vector<std::string>& args) {
  Options o;
  // Keyed by number, not spelling, so COM7 followed by com7 counts as a duplicate.
  std::set<int> seen;  // port numbers
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "--list") {
      o.list = true;
    } else if (a == "--identify") {
      o.identifyOnly = true;
    } else if (a == "--json") {
      o.json = true;
    } else if (a == "--watch") {
      o.watch = true;
    } else if (a == "--confirm") {
      o.confirm = true;
    } else if (a == "--boot-wait") {
      // Tested before ++i moves on to the value: with --boot-wait as the last of two arguments, i
      // is 1 and 2 >= 2 ends the parse instead of reading past the end.
      if (i + 1 >= args.size()) return {std::nullopt, "--boot-wait needs a number of seconds"};
      const std::string& text = args[++i];
      // Whole seconds, 1 to 600: a restart takes seconds, and a typo must not make the line
      // wait for hours or not at all.
      const bool digits = !text.empty() && text.size() <= 3 &&
                          text.find_first_not_of("0123456789") == std::string::npos;
      // At most three digits reach std::stoi, so it cannot throw. Anything malformed becomes 0,
      // which the range test below refuses: 1000 has four characters and gives 0, while 007 gives
      // 7.
      const int seconds = digits ? std::stoi(text) : 0;
      if (seconds < 1 || seconds > 600) {
        return {std::nullopt, "--boot-wait takes whole seconds from 1 to 600"};
      }
      o.bootWaitSeconds = seconds;
      // Kept apart from the value because an explicit 10 equals the default; the check after the
      // loop must still see that the option was given.
      o.bootWaitGiven = true;
    } else if (a == "--answer-within") {
      if (i + 1 >= args.size()) return {std::nullopt, "--answer-within needs seconds"};
      const std::string& text = args[++i];
      // Seconds with at most one decimal, 0.1 to 60: the answers of a line's boards.
      const bool shape = !text.empty() && text.size() <= 4 &&
                         text.find_first_not_of("0123456789.") == std::string::npos &&
                         std::count(text.begin(), text.end(), '.') <= 1 && text.front() != '.' &&
                         text.back() != '.';
      // The shape test leaves only digits with at most one point between them, so std::stod finds
      // a number: 0.5 passes, while .5, 5. and 1..2 become 0 and fail the range test.
      const double seconds = shape ? std::stod(text) : 0;
      if (seconds < 0.1 || seconds > 60) {
        return {std::nullopt, "--answer-within takes seconds from 0.1 to 60, such as 4 or 0.5"};
      }
      o.answerWithinSeconds = seconds;
      o.answerWithinGiven = true;
    } else if (a == "--log" || a.rfind("--log=", 0) == 0) {
      if (a == "--log") {
        if (i + 1 >= args.size()) return {std::nullopt, "--log needs a file name"};
        o.logPath = args[++i];
      } else {
        // 6 is the length of "--log=", so --log=run.txt leaves run.txt; --port= below drops 7 in
        // the same way.
        o.logPath = a.substr(6);
      }
      // Catches --log= and an empty argument alike. To main() an empty path means that no log was
      // asked for, so letting one through would run the update unrecorded.
      if (o.logPath.empty()) return {std::nullopt, "--log needs a file name"};
    } else if (a == "--port" || a.rfind("--port=", 0) == 0) {
      std::string name;
      if (a == "--port") {
        if (i + 1 >= args.size()) return {std::nullopt, "--port needs a port name, such as COM7"};
        name = args[++i];
      } else {
        name = a.substr(7);
      }
      // A name that cannot be a port is the caller's mistake (exit 64), never a port that
      // failed to open.
      const int number = serial::portNumber(name, serial::PortNameRule::Strict);
      if (number == 0) {
        return {std::nullopt, "\"" + name + "\" is not a port name: COM1 to COM255"};
      }
      if (!seen.insert(number).second) return {std::nullopt, "port " + name + " is given twice"};
      // Stored as typed and in the order given, which is also the order in which updatePorts()
      // reports the results.
      o.ports.push_back(name);
    } else {
      return {std::nullopt, "unknown argument: " + a};
    }
  }
  // Help and version skip the combination checks, so --help --list --watch still shows the help.
  // An unknown argument or a bad value has already returned from the loop, even beside --help.
  if (o.help || o.version) return {o, {}};
  if (o.list && !o.ports.empty()) return {std::nullopt, "--list cannot be combined with --port"};
  if (o.list && o.watch) return {std::nullopt, "--list cannot be combined with --watch"};
  if (o.list && !o.logPath.empty()) return {std::nullopt, "--list writes no log"};
  if (o.watch && o.identifyOnly) return {std::nullopt, "--watch updates; it cannot --identify"};
  // --list and --watch can do without a port; --identify or --confirm alone ends here too, with
  // this message.
  if (!o.list && !o.watch && o.ports.empty())
    return {std::nullopt, "nothing to do: give --list, --port NAME or --watch"};
  if (o.list && o.identifyOnly) return {std::nullopt, "--identify needs --port"};
  // Past this test --confirm stands only with named ports and a plain update, the case in which
  // updatePorts() creates ConfirmedUpdate workers.
  if (o.confirm && (o.watch || o.list || o.identifyOnly))
    return {std::nullopt, "--confirm goes with --port and an update (the watch always confirms)"};
  // Without either option no restart is waited for, so the value is refused rather than silently
  // ignored.
  if (o.bootWaitGiven && !o.watch && !o.confirm)
    return {std::nullopt, "--boot-wait needs --watch or --confirm"};
  if (o.answerWithinGiven && !o.watch) return {std::nullopt, "--answer-within needs --watch"};
  return {o, {}};
}

std::string usageText(const std::string& program) {
  // The figures are written out by hand and must follow the code: 10 s and 4 s are the defaults in
  // Options, 1 to 600 and 0.1 to 60 the ranges in parseOptions(), and the exit codes those that
  // main() returns.
  return "Usage: " + program +
         " --list [--json]\n"
         "       " +
         program +
         " --port NAME [--port NAME ...] [--identify | --confirm [--boot-wait S]] [--json] [--log "
         "FILE]\n"
         "       " +
         program +
         " --watch [--port NAME ...] [--boot-wait S] [--answer-within S] [--json] [--log "
         "FILE]\n"
         "\n"
         "Writes this edition's built-in firmware image into Quorvandell devices.\n"
         "\n"
         "  --list          list the serial ports with the device behind each and its state:\n"
         "                  free, busy (and by which process), not-permitted (and how to get\n"
         "                  access), not-a-port, not-present; no device is opened to find out\n"
         "  --port NAME     a port to update, such as COM7; repeat it to update several devices\n"
         "                  in parallel, each on its own link\n"
         "  --identify      only identify the device on each port, write nothing\n"
         "  --watch         production line: update each device as it is connected, one update\n"
         "                  per connection, until Ctrl+C; watches the named ports, or without\n"
         "                  --port every port that appears after the start; a device is judged\n"
         "                  by what it answers to VERS, and confirmed after its restart\n"
         "  --confirm       after the update, hold the port until the device has restarted and\n"
         "                  named its new firmware, and say whether it is this edition's version;\n"
         "                  a port that vanishes at the restart is looked for (not opened) until\n"
         "                  it is back, then opened and asked again, within the boot wait\n"
         "  --boot-wait S   with --watch or --confirm: how long a device may take after its "
         "update\n"
         "                  to restart and name its new firmware (default 10 s, whole seconds 1\n"
         "                  to 600)\n"
         "  --answer-within S  with --watch: how long one VERS waits for its answer before\n"
         "                  the next may go out (default 4 s, 0.1 to 60). Give at least the\n"
         "                  time the line's slowest board takes to answer: a strict bootloader\n"
         "                  takes a question asked while it prepares its answer as image data.\n"
         "                  Shorter finds a board sooner after it is put on\n"
         "  --log FILE      append one JSON line per run that met a device to FILE, each on the\n"
         "                  disk before the next device is touched; a log that cannot be written\n"
         "                  stops the program before it touches another device (exit 74)\n"
         "  --json          one JSON object per port on standard output instead of text\n"
         "  --version       the program's version, its edition and the edition's label\n"
         "  --help          this text\n"
         "\n"
         "Exit codes:\n"
         "  0    every port updated (or identified, with --identify; listed, with --list); with\n"
         "       --confirm, each device named this edition's version after its restart\n"
         "  1    a transfer failed, or the line went away during it\n"
         "  2    no device identified on a port, or the line went away before\n"
         "  3    a port could not be opened (busy, not permitted, not a serial port, missing)\n"
         "  4    with --confirm: updated, but the restart was not confirmed (the device named no\n"
         "       firmware within the boot wait, or another version than this edition's)\n"
         "  64   wrong usage, also a port name other than COM1 to COM255\n"
         "  74   the result could not be written to standard output (it goes to standard error\n"
         "       instead); the update itself finished and the ports were released. Also: the\n"
         "       log could not be opened or written\n"
         "  129  the terminal hung up (SIGHUP); the ports are released\n"
         "  130  interrupted (Ctrl+C, SIGINT); the ports are released, and a device awaiting its\n"
         "       restart is recorded as updated with its restart not awaited\n"
         "  143  stopped by SIGTERM, as for Ctrl+C\n"
         "With several ports the highest-ranking outcome decides: 129, 130 or 143, then 74, 3, 2,\n"
         "1, 4. With --watch the last verdict on each port counts; Ctrl+C ends a watch with 130,\n"
         "SIGTERM with 143.\n";
}

std::string versionText(const std::string& program, const std::string& version,
                        const std::string& edition, const std::string& label) {
  // Ends its own line, because main() passes the text to writeOrFail() without adding a newline.
  return program + " " + version + " (" + edition + " edition: " + label + ")\n";
}

}  // namespace cli
