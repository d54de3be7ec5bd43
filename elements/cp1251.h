#pragma once

#include <string>
#include <string_view>

namespace elements::cp1251 {

// Texts inside the program are code page 1251 bytes, as the device and the window texts
// are. The shells show them through Unicode toolkits, hence these two conversions.
std::string toUtf8(std::string_view cp1251);
// Characters with no place in code page 1251 become '?'.
std::string fromUtf8(std::string_view utf8);

}  // namespace elements::cp1251
