#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/chain_handover.h"
#include "link/reception.h"
#include "link/serial_backend.h"
#include "link/win32/receive_thread.h"
#include "link/win32/unique_handle.h"

namespace serial {

// The serial link's system side on Windows: the ports listed under SERIALCOMM that can be
// opened, an exclusive overlapped handle per open port, and a receive thread that hands
// every notification to the thread that runs every chain. All state is per instance, so one
// process can drive many ports.
class Win32Backend : public SerialBackend {
 public:
  explicit Win32Backend(PostToChainThread post);
  ~Win32Backend() override;
  Win32Backend(const Win32Backend&) = delete;
  Win32Backend& operator=(const Win32Backend&) = delete;

  std::vector<std::string> listFreePorts() override;
  bool open(const std::string& name, std::function<void()> notification) override;
  void close() override;
  bool drain() override;
  std::optional<std::size_t> write(std::string_view bytes) override;
  void setReception(Reception reception) override { reception_.store(reception); }
  void discardInput() override;
  void abortTransfers() override;
  std::size_t bytesWaiting() override;
  std::optional<std::string> read(std::size_t count) override;
  PortRefusal lastOpenError() const override { return lastOpenError_; }
  bool replyCut() const override { return replyCut_.load(); }

 private:
  bool fail(const char* step, const std::string& name);
  bool aborted() const;
  // Waits until the driver's output queue is empty; false when it did not get there.
  bool drainOutput();
  // Clears the input, and the output too unless it drained, then lets the handle go; the
  // receive thread must be gone.
  void releasePort(bool drained);

  ChainHandover handover_;
  // Signalled by abortTransfers(), from any thread; reset by open(). It lives as long as the
  // backend, so that an abort never meets a handle being replaced.
  win32::UniqueHandle abort_;
  std::atomic<Reception> reception_{Reception::WholeReply};
  std::atomic<bool> replyCut_{false};
  win32::UniqueHandle port_;
  // A read and a write may be under way at once, each with its own completion event.
  win32::UniqueHandle readDone_;
  win32::UniqueHandle writeDone_;
  std::unique_ptr<win32::ReceiveThread> receiver_;
  PortRefusal lastOpenError_;
};

}  // namespace serial
