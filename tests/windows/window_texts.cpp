// Test tooling for Wine: what a running program's window says, read as a screen reader reads
// it. Prints the text of the first top-level window of the class given, then one line per
// window inside it ("class<TAB>text", line breaks in a text as " | "), in UTF-8. With --close
// it then asks the window to close, as the close box does; with --answer ID it presses the
// button ID of a dialog box (6: "Yes", 7: "No").
//
// Usage: window_texts.exe CLASS [--close | --answer ID]; exit code 1 when no such window is
// there.
#include <windows.h>

#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::string textOf(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  std::string out;
  for (char c : utf8(text)) {
    if (c == '\r') continue;
    out += c == '\n' ? std::string(" | ") : std::string(1, c);
  }
  return out;
}

BOOL CALLBACK printChild(HWND child, LPARAM) {
  wchar_t cls[64] = {};
  GetClassNameW(child, cls, 64);
  std::printf("%s\t%s\n", utf8(cls).c_str(), textOf(child).c_str());
  return TRUE;
}

}  // namespace

int main() {
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr || count < 2) return 64;
  HWND window = FindWindowW(args[1], nullptr);
  const bool close = count >= 3 && std::wstring(args[2]) == L"--close";
  const int answer = count >= 4 && std::wstring(args[2]) == L"--answer" ? _wtoi(args[3]) : 0;
  LocalFree(args);
  if (window == nullptr) return 1;
  // Lines end as on the reading side, without a carriage return.
  _setmode(_fileno(stdout), _O_BINARY);
  std::printf("window\t%s\n", textOf(window).c_str());
  EnumChildWindows(window, printChild, 0);
  std::fflush(stdout);
  if (close) PostMessageW(window, WM_CLOSE, 0, 0);
  if (answer != 0) PostMessageW(window, WM_COMMAND, static_cast<WPARAM>(answer), 0);
  return 0;
}
