#pragma once

#include <windows.h>

#include <utility>

namespace serial::win32 {

// Owns one kernel handle. Both null and INVALID_HANDLE_VALUE mean "none", since CreateFile
// and CreateEvent disagree on which one reports a failure.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.handle_, nullptr));
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  void reset(HANDLE handle = nullptr) {
    if (valid()) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

// A manual-reset event, not signalled; invalid when the system refused one.
inline UniqueHandle makeManualResetEvent() {
  return UniqueHandle(CreateEventA(nullptr, TRUE, FALSE, nullptr));
}

}  // namespace serial::win32
