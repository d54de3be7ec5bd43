#pragma once

#include <string>

namespace serial {

// The port number of a name that follows the port-name rules: at most 6 characters,
// "COM" in any letter case, then a decimal number 1 to 255 (the digits up to the first
// other character). 0 for any other name.
int portNumber(const std::string& name);

}  // namespace serial
