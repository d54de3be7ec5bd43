#pragma once

#include <windows.h>

#include <functional>
#include <mutex>

#include "link/chain_handover.h"
#include "link/win32/unique_handle.h"

namespace serial::win32 {

// The receive thread of one open port: an overlapped wait for the next received character,
// then the notification handed to the thread that runs every chain, and only when that chain
// has returned the next wait, so chunks stay as the line delivered them.
class ReceiveThread {
 public:
  // Starts the thread at the highest priority; see started().
  ReceiveThread(HANDLE port, ChainHandover& handover, std::function<void()> notification);
  // Ends the thread. The hand-over must have been cancelled first, so that the thread is not
  // waiting for the very thread that ends it.
  ~ReceiveThread();
  ReceiveThread(const ReceiveThread&) = delete;
  ReceiveThread& operator=(const ReceiveThread&) = delete;

  bool started() const { return thread_.valid(); }

 private:
  static DWORD WINAPI entry(LPVOID self);
  void run();
  // False when the port is closing.
  bool waitForCharacter();
  bool stopping() const;

  HANDLE port_;
  ChainHandover& handover_;
  // Held while a wait is started and while closing ends the mask, so that no wait can
  // start after the mask of 0: such a wait would never end on some drivers.
  std::mutex waitStart_;
  std::function<void()> notification_;
  UniqueHandle stop_;
  UniqueHandle lineEvent_;
  UniqueHandle thread_;
};

}  // namespace serial::win32
