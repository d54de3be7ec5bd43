#pragma once

#include <string>
#include <string_view>

namespace app::win32 {

// The window speaks UTF-16 (the W functions); the program's own texts are code page 1251. The
// conversions go through UTF-8 so that they never depend on the code pages the system has
// installed. UTF-8 texts (the edition label, the line window's words) take
// serial::win32::wideOf directly.
std::wstring fromCp1251(std::string_view cp1251);
std::string toCp1251(std::wstring_view text);

}  // namespace app::win32
