#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cli {

struct Options {
  bool help = false;
  bool version = false;
  bool list = false;
  bool identifyOnly = false;
  bool json = false;
  // Update each device as it is connected, until stopped; with no ports, every port that
  // appears after the start.
  bool watch = false;
  // After "PUSK": how long a device may take to restart and name its new firmware (the
  // watch always waits for it; a single run with --confirm).
  double bootWaitSeconds = 10.0;
  bool confirm = false;
  bool bootWaitGiven = false;
  // The watch: how long one "VERS" waits for its answer before the next may go out. Longer
  // than the slowest board of the line answers, or a strict bootloader takes the next question
  // as image data; shorter finds a board sooner after it is put on.
  double answerWithinSeconds = 4.0;
  bool answerWithinGiven = false;
  // Append a record of every run that met a device to this file.
  std::string logPath;
  std::vector<std::string> ports;
};

struct ParseResult {
  std::optional<Options> options;
  std::string error;  // why the command line is wrong, when options is empty
};

// Port names are taken only as written: "COM" in any letter case and a number 1 to 255
// without leading zeros.
ParseResult parseOptions(const std::vector<std::string>& args);

std::string usageText(const std::string& program);

// The answer to --version: the program, the project's version, the edition and its label, as
// "updater-guard-cli 1.0.0 (guard edition: <label>)".
std::string versionText(const std::string& program, const std::string& version,
                        const std::string& edition, const std::string& label);

}  // namespace cli
