#include <windows.h>

#include <string>

#include "line/run_log.h"
#include "line/torn_line.h"
#include "link/win32/system_message.h"
#include "link/win32/unique_handle.h"
#include "link/win32/wide_text.h"

namespace line {

namespace {

LogError logError(DWORD error) {
  LogError e;
  e.code = static_cast<long>(error);
  e.systemText = serial::win32::systemText(error);
  e.text = serial::win32::systemMessage(error);
  switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      e.kind = LogError::Kind::DiskFull;
      break;
    case ERROR_ACCESS_DENIED:
      e.kind = LogError::Kind::NotPermitted;
      break;
    case ERROR_WRITE_PROTECT:
      e.kind = LogError::Kind::ReadOnly;
      break;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND:
      e.kind = LogError::Kind::NoFolder;
      break;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      e.kind = LogError::Kind::InUse;
      break;
    default:
      break;
  }
  return e;
}

using serial::win32::UniqueHandle;

bool readAt(HANDLE file, std::uint64_t offset, char* into, std::size_t count) {
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(offset);
  DWORD got = 0;
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
         ReadFile(file, into, static_cast<DWORD>(count), &got, nullptr) && got == count;
}

// Cuts off a torn last line; the bytes it held in `dropped`.
bool cutTornLine(HANDLE file, std::uint64_t& dropped) {
  dropped = 0;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) return false;
  if (size.QuadPart == 0) return true;
  const auto total = static_cast<std::uint64_t>(size.QuadPart);
  const auto end = wholeLinesEnd(total, [file](std::uint64_t at, char* into, std::size_t count) {
    return readAt(file, at, into, count);
  });
  if (!end) return false;
  if (*end == total) return true;
  LARGE_INTEGER keep{};
  keep.QuadPart = static_cast<LONGLONG>(*end);
  if (!SetFilePointerEx(file, keep, nullptr, FILE_BEGIN) || !SetEndOfFile(file) ||
      !FlushFileBuffers(file)) {
    return false;
  }
  dropped = total - *end;
  return true;
}

bool write(HANDLE file, const std::string& line, LogError& why) {
  LARGE_INTEGER size{};
  const bool sized = GetFileSizeEx(file, &size) != 0;
  const std::string bytes = line + "\n";
  LARGE_INTEGER end{};
  DWORD written = 0;
  if (SetFilePointerEx(file, end, nullptr, FILE_END) &&
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
      written == bytes.size() && FlushFileBuffers(file)) {
    return true;
  }
  why = logError(GetLastError());
  // Whatever part of the line got there would pass for a record once another line follows.
  if (sized && SetFilePointerEx(file, size, nullptr, FILE_BEGIN)) SetEndOfFile(file);
  return false;
}

// The file is opened by its path for every record and closed after it, so that a log rotated
// by renaming (which an open file would forbid) keeps every record and the next one goes to
// the file at the path. The flush of a new file is enough for it to survive a power cut.
class Win32RunLog : public RunLog {
 public:
  Win32RunLog(std::string path, RepairRecord repairRecord)
      : path_(serial::win32::wideOf(path)), repairRecord_(std::move(repairRecord)) {}

  bool append(const std::string& line, LogError& why) override {
    const UniqueHandle file = openAndMend(why);
    return file.valid() && write(file.get(), line, why);
  }

  // Opens the file at the path (creating it), cuts off a torn last line and records that
  // before anything else; invalid with `why` set when any of it failed.
  UniqueHandle openAndMend(LogError& why) {
    UniqueHandle file(CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    std::uint64_t dropped = 0;
    if (!file.valid() || !cutTornLine(file.get(), dropped)) {
      why = logError(GetLastError());
      return UniqueHandle();
    }
    // Kept until written: a repair record that did not get there is tried again first.
    unrecordedRepair_ += dropped;
    if (unrecordedRepair_ > 0) {
      if (!write(file.get(), repairRecord_(unrecordedRepair_), why)) return UniqueHandle();
      unrecordedRepair_ = 0;
    }
    return file;
  }

 private:
  std::wstring path_;
  RepairRecord repairRecord_;
  std::uint64_t unrecordedRepair_ = 0;
};

}  // namespace

std::unique_ptr<RunLog> RunLog::open(const std::string& path, RepairRecord repairRecord,
                                     LogError& why) {
  auto log = std::make_unique<Win32RunLog>(path, std::move(repairRecord));
  if (!log->openAndMend(why).valid()) return nullptr;
  return log;
}

}  // namespace line
