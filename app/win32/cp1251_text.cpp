/*
 * Chains two converters each way, with UTF-8 as the middle form between code page 1251 and UTF-16.
 */
#include "app/win32/cp1251_text.h"

#include "elements/cp1251.h"
#include "link/win32/wide_text.h"

namespace app::win32 {

std::wstring fromCp1251(std::string_view cp1251) {
  return serial::win32::wideOf(elements::cp1251::toUtf8(cp1251));
}

std::string toCp1251(std::wstring_view text) {
  return elements::cp1251::fromUtf8(serial::win32::utf8Of(text));
}

}  // namespace app::win32
