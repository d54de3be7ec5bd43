#pragma once

#include <string>
#include <string_view>

namespace app::win32 {

// The window speaks UTF-16 (the W functions); the program's own texts are code page 1251,
// the edition label is UTF-8. The conversions go through UTF-8 so that they never depend
// on the code pages the system has installed.
std::wstring fromUtf8(std::string_view utf8);
std::string toUtf8(std::wstring_view text);
std::wstring fromCp1251(std::string_view cp1251);
std::string toCp1251(std::wstring_view text);

}  // namespace app::win32
