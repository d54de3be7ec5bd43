#include "link/win32/system_message.h"

#include "link/win32/port_listing.h"
#include "link/win32/wide_text.h"

namespace serial::win32 {

std::string systemText(DWORD error) {
  // Wide, then UTF-8 like every other text: the ANSI call would give a Russian system's
  // message in code page 1251.
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length > 0 ? utf8Of(std::wstring_view(text, length)) : std::string();
  LocalFree(text);
  // The system ends its texts with a full stop and a line break.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return message;
}

std::string systemMessage(DWORD error) {
  const std::string message = systemText(error);
  return "error " + std::to_string(error) + (message.empty() ? "" : " (" + message + ")");
}

PortRefusal openRefusal(const char* step, const std::string& portName, DWORD error) {
  using Cause = PortRefusal::Cause;
  PortRefusal r;
  switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      r.cause = Cause::InUseUnnamed;
      break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      r.cause = Cause::NoDevice;
      break;
    default:
      r.cause = Cause::SystemCall;
      break;
  }
  r.node = devicePath(portName);
  r.step = step;
  r.code = static_cast<long>(error);
  r.systemText = systemText(error);
  return r;
}

}  // namespace serial::win32
