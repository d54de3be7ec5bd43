#pragma once

#include <string_view>

namespace serial {

enum class PortNameRule {
  // The serial element's rule for a chosen name: at most 6 characters, "COM" in any letter
  // case, then a decimal number 1 to 255 made of the digits up to the first other character
  // ("COM007" and "COM7 " are COM7).
  Lenient,
  // A name as it is written, not as it may be typed: "COM" in any letter case and nothing
  // after it but a number 1 to 255 without leading zeros. The Linux port table names its
  // entries so, and the command line takes only such names.
  Strict,
};

// The port number of `name` under `rule`, or 0 when it is no port name.
int portNumber(std::string_view name, PortNameRule rule = PortNameRule::Lenient);

}  // namespace serial
