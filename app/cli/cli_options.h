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
  std::vector<std::string> ports;
};

struct ParseResult {
  std::optional<Options> options;
  std::string error;  // why the command line is wrong, when options is empty
};

ParseResult parseOptions(const std::vector<std::string>& args);

std::string usageText(const std::string& program);

}  // namespace cli
