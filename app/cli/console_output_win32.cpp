#include <windows.h>

#include <io.h>

#include <algorithm>

#include <string>

#include "app/cli/console_output.h"
#include "link/win32/wide_text.h"

namespace cli {
namespace {

// The console behind the stream, or null when the stream goes to a pipe or a file.
HANDLE consoleOf(std::FILE* stream) {
  const intptr_t os = _get_osfhandle(_fileno(stream));
  const auto handle = reinterpret_cast<HANDLE>(os);
  DWORD mode = 0;
  if (os == -1 || handle == nullptr || !GetConsoleMode(handle, &mode)) return nullptr;
  return handle;
}

}  // namespace

bool writeText(std::FILE* stream, const char* text, std::size_t length) {
  HANDLE console = consoleOf(stream);
  if (console == nullptr) return std::fwrite(text, 1, length, stream) == length;
  // What the stream still holds goes first, so that nothing changes its order.
  std::fflush(stream);
  const std::wstring wide = serial::win32::wideOf(std::string_view(text, length));
  // The console takes a long text in parts.
  for (std::size_t at = 0; at < wide.size();) {
    DWORD written = 0;
    const auto part = static_cast<DWORD>(std::min<std::size_t>(wide.size() - at, 8192));
    if (!WriteConsoleW(console, wide.data() + at, part, &written, nullptr) || written == 0) {
      return false;
    }
    at += written;
  }
  return true;
}

}  // namespace cli
