/*
 * Converts between UTF-16 and UTF-8 with the Win32 calls, and between UTF-16 and code page 1251 by
 * way of UTF-8.
 */
#include "app/win32/text_convert.h"

#include <windows.h>

#include "elements/cp1251.h"

namespace app::win32 {

std::wstring fromUtf8(std::string_view utf8) {
  // The Win32 call treats a length of 0 as an error, so empty text is answered here.
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  // Given no buffer, the first call returns the number of UTF-16 units needed, and the second
  // fills them in. With an explicit input length no terminating null is counted.
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, text.data(), length);
  return text;
}

std::string toUtf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

std::wstring fromCp1251(std::string_view cp1251) {
  return fromUtf8(elements::cp1251::toUtf8(cp1251));
}

std::string toCp1251(std::wstring_view text) {
  return elements::cp1251::fromUtf8(toUtf8(text));
}

}  // namespace app::win32
