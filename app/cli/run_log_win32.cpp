/*
 * Keeps the run log on Windows through one file handle. Opening first ends a torn last line, so
 * the log handed out starts on a fresh line. Each append notes the file size, writes at the end
 * and flushes; if that fails, the file is cut back to the noted size.
 */
#include <windows.h>

#include <string>

#include "app/cli/run_log.h"
#include "link/win32/system_message.h"

namespace cli {

namespace {

std::wstring widePath(const std::string& path) {
  // The first call only measures. The length is passed explicitly, so no terminator is counted in
  // n.
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), wide.data(), n);
  return wide;
}

class Win32RunLog : public RunLog {
 public:
  explicit Win32RunLog(HANDLE file) : file_(file) {}
  ~Win32RunLog() override { CloseHandle(file_); }

  bool endTornLine(std::string& why) {
    LARGE_INTEGER size{};
    // A size or last byte that cannot be read counts as nothing to mend, and the log still opens.
    if (!GetFileSizeEx(file_, &size) || size.QuadPart == 0) return true;
    LARGE_INTEGER at{};
    at.QuadPart = size.QuadPart - 1;
    char last = '\n';
    DWORD got = 0;
    if (!SetFilePointerEx(file_, at, nullptr, FILE_BEGIN) ||
        !ReadFile(file_, &last, 1, &got, nullptr) || got != 1 || last == '\n') {
      return true;
    }
    // An empty line is written as a lone newline, which ends the torn one with the same flush and
    // undo.
    return append({}, why);
  }

  bool append(const std::string& line, std::string& why) override {
    LARGE_INTEGER size{};
    const bool sized = GetFileSizeEx(file_, &size) != 0;
    const std::string bytes = line + "\n";
    LARGE_INTEGER end{};
    DWORD written = 0;
    if (SetFilePointerEx(file_, end, nullptr, FILE_END) &&
        WriteFile(file_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size() && FlushFileBuffers(file_)) {
      return true;
    }
    // Read before the calls below, which may replace the last error.
    why = serial::win32::systemMessage(GetLastError());
    // Whatever part of the line got there would pass for a record once another line follows.
    if (sized && SetFilePointerEx(file_, size, nullptr, FILE_BEGIN)) SetEndOfFile(file_);
    return false;
  }

 private:
  HANDLE file_;
};

}  // namespace

std::unique_ptr<RunLog> RunLog::open(const std::string& path, std::string& why) {
  // Others may read the log but not open it for writing meanwhile, so the noted size stays the
  // true end.
  const HANDLE file =
      CreateFileW(widePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    why = serial::win32::systemMessage(GetLastError());
    return nullptr;
  }
  auto log = std::make_unique<Win32RunLog>(file);
  if (!log->endTornLine(why)) return nullptr;
  return log;
}

}  // namespace cli
