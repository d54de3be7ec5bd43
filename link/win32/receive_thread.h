#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>

#include "link/chain_handover.h"
#include "link/reception.h"
#include "link/win32/unique_handle.h"

namespace serial::win32 {

// The receive thread of one open port: an overlapped wait for the next received character;
// in WholeReply reception then a wait for the line to go quiet (the shared QuietGap rule), in
// AtOnce none; then the notification handed to the thread that runs every chain, and only
// when that chain has returned the next wait, so no byte is left without a notification.
// The driver's queue is as large as a reply may grow here: a full queue cannot change any
// more, so the reply is taken then, with `replyCut` set, as it is after kReplyLimitTime of
// talk without a pause.
class ReceiveThread {
 public:
  // Starts the thread at the highest priority; see started(). `reception` is read each time
  // a character arrives; it and `replyCut` must outlive the thread.
  ReceiveThread(HANDLE port, ChainHandover& handover, std::function<void()> notification,
                const std::atomic<Reception>& reception, std::atomic<bool>& replyCut);
  // Ends the thread. The hand-over must have been cancelled first, so that the thread is not
  // waiting for the very thread that ends it.
  ~ReceiveThread();
  ReceiveThread(const ReceiveThread&) = delete;
  ReceiveThread& operator=(const ReceiveThread&) = delete;

  bool started() const { return thread_.valid(); }

 private:
  enum class Quiet { Notify, Nothing, Stop };

  static DWORD WINAPI entry(LPVOID self);
  void run();
  // False when the port is closing.
  bool waitForCharacter();
  // Waits until the line has been quiet for the reply gap. Nothing when the queue stayed
  // empty all along: the character event was left over from bytes already read.
  Quiet waitForQuiet();
  // Bytes in the input queue; 0 when the driver cannot say.
  long bytesQueued() const;
  bool stopping() const;

  HANDLE port_;
  ChainHandover& handover_;
  const std::atomic<Reception>& reception_;
  std::atomic<bool>& replyCut_;
  // Held while a wait is started and while closing ends the mask, so that no wait can
  // start after the mask of 0: such a wait would never end on some drivers.
  std::mutex waitStart_;
  std::function<void()> notification_;
  UniqueHandle stop_;
  UniqueHandle lineEvent_;
  UniqueHandle thread_;
};

}  // namespace serial::win32
