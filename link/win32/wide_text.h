#pragma once

#include <string>
#include <string_view>

namespace serial::win32 {

// The program holds every text as UTF-8; the system's wide calls take and give UTF-16. A
// sequence that is not well-formed becomes U+FFFD.
std::wstring wideOf(std::string_view utf8);
std::string utf8Of(std::wstring_view wide);

}  // namespace serial::win32
