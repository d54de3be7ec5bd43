#include "link/win32/win32_backend.h"

#include <utility>

#include "link/win32/comm_settings.h"
#include "link/win32/port_listing.h"

namespace serial {

using win32::UniqueHandle;

namespace {

std::string systemMessage(DWORD error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 ? std::string(text, length) : std::string();
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return "error " + std::to_string(error) + (message.empty() ? "" : " (" + message + ")");
}

// How an overlapped transfer on `port` ended: nullopt when it could not be started, else
// whether it completed and the count it moved.
struct Transfer {
  bool completed = false;
  DWORD moved = 0;
};
std::optional<Transfer> awaitTransfer(BOOL started, HANDLE port, OVERLAPPED& overlapped) {
  if (!started && GetLastError() != ERROR_IO_PENDING) return std::nullopt;
  Transfer transfer;
  transfer.completed = GetOverlappedResult(port, &overlapped, &transfer.moved, TRUE) != FALSE;
  return transfer;
}

}  // namespace

Win32Backend::Win32Backend(PostToChainThread post) : handover_(std::move(post)) {}

Win32Backend::~Win32Backend() {
  close();
}

std::vector<std::string> Win32Backend::listFreePorts() {
  return win32::listFreePorts(HKEY_LOCAL_MACHINE, win32::kSerialCommKey);
}

bool Win32Backend::fail(const char* step, const std::string& name) {
  const DWORD error = GetLastError();
  lastOpenError_ = std::string(step) + " " + win32::devicePath(name) + ": " + systemMessage(error);
  receiver_.reset();  // never started: nothing waits in the hand-over
  releasePort();
  return false;
}

bool Win32Backend::open(const std::string& name, std::function<void()> notification) {
  close();
  lastOpenError_.clear();
  port_.reset(CreateFileA(win32::devicePath(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                          OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
  if (!port_.valid()) return fail("CreateFile", name);

  DCB state{};
  state.DCBlength = sizeof state;
  if (!GetCommState(port_.get(), &state)) return fail("GetCommState", name);
  win32::applyLineSettings(state);
  COMMTIMEOUTS timeouts = win32::lineTimeouts();

  if (!PurgeComm(port_.get(), PURGE_RXCLEAR | PURGE_TXCLEAR)) return fail("PurgeComm", name);
  // Some drivers keep fixed queues and refuse new sizes; the line works all the same.
  SetupComm(port_.get(), win32::kQueueSize, win32::kQueueSize);
  if (!SetCommState(port_.get(), &state)) return fail("SetCommState", name);
  if (!SetCommTimeouts(port_.get(), &timeouts)) return fail("SetCommTimeouts", name);
  if (!SetCommMask(port_.get(), EV_RXCHAR)) return fail("SetCommMask", name);

  readDone_ = win32::makeManualResetEvent();
  writeDone_ = win32::makeManualResetEvent();
  if (!readDone_.valid() || !writeDone_.valid()) return fail("CreateEvent", name);

  handover_.rearm();
  receiver_ =
      std::make_unique<win32::ReceiveThread>(port_.get(), handover_, std::move(notification));
  if (!receiver_->started()) return fail("CreateThread", name);
  return true;
}

void Win32Backend::close() {
  // First release a receive thread that may be waiting for this very thread.
  handover_.cancel();
  receiver_.reset();
  releasePort();
}

void Win32Backend::releasePort() {
  if (port_.valid()) {
    PurgeComm(port_.get(), PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
  }
  port_.reset();
  readDone_.reset();
  writeDone_.reset();
}

std::optional<std::size_t> Win32Backend::write(std::string_view bytes) {
  if (!port_.valid()) return std::nullopt;
  OVERLAPPED overlapped{};
  overlapped.hEvent = writeDone_.get();
  const BOOL started =
      WriteFile(port_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &overlapped);
  const std::optional<Transfer> sent = awaitTransfer(started, port_.get(), overlapped);
  if (!sent) return std::nullopt;
  // A write that failed or ran out of time still reports what left.
  return sent->moved;
}

std::size_t Win32Backend::bytesWaiting() {
  if (!port_.valid()) return 0;
  DWORD errors = 0;
  COMSTAT status{};
  if (!ClearCommError(port_.get(), &errors, &status)) return 0;
  return status.cbInQue;
}

std::optional<std::string> Win32Backend::read(std::size_t count) {
  if (!port_.valid()) return std::nullopt;
  std::string bytes(count, '\0');
  if (count == 0) return bytes;
  OVERLAPPED overlapped{};
  overlapped.hEvent = readDone_.get();
  const BOOL started =
      ReadFile(port_.get(), bytes.data(), static_cast<DWORD>(count), nullptr, &overlapped);
  const std::optional<Transfer> got = awaitTransfer(started, port_.get(), overlapped);
  if (!got) return std::nullopt;
  bytes.resize(got->completed ? got->moved : 0);
  return bytes;
}

}  // namespace serial
