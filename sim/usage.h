#pragma once

#include <string>
#include <string_view>

namespace devsim {

// The --help text.
std::string UsageText(std::string_view program);

}  // namespace devsim
