#include "link/win32/win32_backend.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>

#include "link/win32/comm_settings.h"
#include "link/win32/port_listing.h"
#include "link/win32/system_message.h"

namespace serial {

using win32::UniqueHandle;

namespace {

// How often closing looks at the output queue while it drains, and how long a queue that
// does not go down is given: a line that stopped taking bytes (flow control from the other
// side, a stalled adapter) would only hold the close up to the limit for nothing.
constexpr std::chrono::milliseconds kDrainLookEvery{10};
constexpr std::chrono::milliseconds kStalledAfter{100};

// The driver ends a write after 100 ms per byte plus 1000 ms (see lineTimeouts); the wait
// for it gets a second more, so that a driver that ignores its time-outs cannot hold the
// program for ever. Computed wide and kept below INFINITE.
DWORD writeGuardMs(DWORD count) {
  const COMMTIMEOUTS timeouts = win32::lineTimeouts();
  const std::uint64_t ms = std::uint64_t{timeouts.WriteTotalTimeoutMultiplier} * count +
                           timeouts.WriteTotalTimeoutConstant + 1000;
  return static_cast<DWORD>(std::min<std::uint64_t>(ms, INFINITE - 1));
}

// A wait in whole milliseconds, rounded up, between 0 and `most`.
DWORD waitMs(std::chrono::steady_clock::duration wait, std::chrono::milliseconds most) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
  return static_cast<DWORD>(std::clamp<long long>(ms, 0, most.count()));
}

}  // namespace

Win32Backend::Win32Backend(PostToChainThread post)
    : handover_(std::move(post)), abort_(win32::makeManualResetEvent()) {}

Win32Backend::~Win32Backend() {
  close();
}

std::vector<std::string> Win32Backend::listFreePorts() {
  return win32::listFreePorts(HKEY_LOCAL_MACHINE, win32::kSerialCommKey);
}

bool Win32Backend::fail(const char* step, const std::string& name) {
  lastOpenError_ = win32::openRefusal(step, name, GetLastError());
  receiver_.reset();  // never started: nothing waits in the hand-over
  releasePort(false);
  return false;
}

bool Win32Backend::open(const std::string& name, std::function<void()> notification) {
  close();
  lastOpenError_ = {};
  if (!abort_.valid()) return fail("CreateEvent", name);
  ResetEvent(abort_.get());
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

  reception_.store(Reception::WholeReply);
  replyCut_.store(false);
  handover_.rearm();
  receiver_ = std::make_unique<win32::ReceiveThread>(
      port_.get(), handover_, std::move(notification), reception_, replyCut_);
  if (!receiver_->started()) return fail("CreateThread", name);
  return true;
}

void Win32Backend::close() {
  // First release a receive thread that may be waiting for this very thread.
  handover_.cancel();
  receiver_.reset();
  // The last bytes written may be "PUSK", which the device boots on: they leave first. Only
  // what could not leave is thrown away, so that closing cannot hang on the line.
  const bool drained = port_.valid() && drainOutput();
  releasePort(drained);
}

bool Win32Backend::drain() {
  return port_.valid() && drainOutput();
}

bool Win32Backend::aborted() const {
  return WaitForSingleObject(abort_.get(), 0) == WAIT_OBJECT_0;
}

void Win32Backend::abortTransfers() {
  SetEvent(abort_.get());
}

bool Win32Backend::drainOutput() {
  using Clock = std::chrono::steady_clock;
  if (aborted()) return false;
  const auto deadline = Clock::now() + kDrainLimit;
  DWORD fewest = MAXDWORD;
  auto lastProgress = Clock::now();
  for (;;) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(port_.get(), &errors, &status)) return false;
    if (status.cbOutQue == 0) return true;
    const auto now = Clock::now();
    if (status.cbOutQue < fewest) {
      fewest = status.cbOutQue;
      lastProgress = now;
    }
    if (now >= deadline || now - lastProgress >= kStalledAfter) return false;
    if (WaitForSingleObject(abort_.get(), waitMs(deadline - now, kDrainLookEvery)) ==
        WAIT_OBJECT_0) {
      return false;
    }
  }
}

void Win32Backend::releasePort(bool drained) {
  if (port_.valid()) {
    DWORD purge = PURGE_RXABORT | PURGE_RXCLEAR;
    if (!drained) purge |= PURGE_TXABORT | PURGE_TXCLEAR;
    PurgeComm(port_.get(), purge);
  }
  port_.reset();
  readDone_.reset();
  writeDone_.reset();
}

void Win32Backend::discardInput() {
  // Reads run on this same thread and wait for their end, so none is under way to abort.
  if (port_.valid()) PurgeComm(port_.get(), PURGE_RXCLEAR);
}

std::optional<std::size_t> Win32Backend::write(std::string_view bytes) {
  if (!port_.valid()) return std::nullopt;
  if (aborted()) return 0;
  const auto count = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
  OVERLAPPED overlapped{};
  overlapped.hEvent = writeDone_.get();
  if (!WriteFile(port_.get(), bytes.data(), count, nullptr, &overlapped)) {
    if (GetLastError() != ERROR_IO_PENDING) return std::nullopt;
    const HANDLE wakers[] = {writeDone_.get(), abort_.get()};
    if (WaitForMultipleObjects(2, wakers, FALSE, writeGuardMs(count)) != WAIT_OBJECT_0) {
      // Aborted, or the driver outlived its own time-out. The write still refers to
      // `overlapped`: it is cancelled, and waited for below, before the frame goes.
      CancelIoEx(port_.get(), &overlapped);
    }
  }
  // A write that failed, ran out of time or was cancelled still reports what left.
  DWORD moved = 0;
  GetOverlappedResult(port_.get(), &overlapped, &moved, TRUE);
  return moved;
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
  // Only what waits is asked for. The time-outs say "return at once with what is there", but
  // a driver that ignores them (Wine's) would hold a read of an empty queue until bytes come.
  count = std::min(count, bytesWaiting());
  std::string bytes(count, '\0');
  if (count == 0) return bytes;
  OVERLAPPED overlapped{};
  overlapped.hEvent = readDone_.get();
  if (!ReadFile(port_.get(), bytes.data(), static_cast<DWORD>(count), nullptr, &overlapped) &&
      GetLastError() != ERROR_IO_PENDING) {
    return std::nullopt;
  }
  DWORD moved = 0;
  const bool completed = GetOverlappedResult(port_.get(), &overlapped, &moved, TRUE) != FALSE;
  bytes.resize(completed ? moved : 0);
  return bytes;
}

}  // namespace serial
