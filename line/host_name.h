#pragma once

#include <string>

namespace line {

// This computer's name, for the production log; empty when the system does not say.
std::string hostName();

}  // namespace line
