#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/chain_handover.h"
#include "link/held_input.h"
#include "link/posix/claimed_port.h"
#include "link/posix/port_table.h"
#include "link/posix/receive_thread.h"
#include "link/serial_backend.h"

namespace serial {

// How long a write may wait for the line: this much per byte plus this much per call.
struct PosixWriteTimeout {
  std::chrono::milliseconds perByte{100};
  std::chrono::milliseconds extra{1000};
};

// The serial link's system side on Linux: ports come from a port table, an open port is
// claimed for this program alone and put into the device's line settings, and a receive
// thread of its own hands every notification to the thread that runs every chain. All state
// is per instance, so one process can drive many ports.
class PosixBackend : public SerialBackend {
 public:
  using WriteTimeout = PosixWriteTimeout;

  PosixBackend(PortTable table, PostToChainThread post, WriteTimeout writeTimeout = {});
  ~PosixBackend() override;

  std::vector<std::string> listFreePorts() override;
  bool open(const std::string& name, std::function<void()> notification) override;
  void close() override;
  bool drain() override;
  std::optional<std::size_t> write(std::string_view bytes) override;
  std::size_t bytesWaiting() override;
  std::optional<std::string> read(std::size_t count) override;
  void setReception(Reception reception) override { reception_.store(reception); }
  void discardInput() override;
  void abortTransfers() override;
  PortRefusal lastOpenError() const override { return lastOpenError_; }
  std::string deviceNode() const override { return deviceNode_; }
  bool lineGone() const override { return lineGone_.load(); }
  bool replyCut() const override { return replyCut_.load(); }

 private:
  bool setUp(int fd, const std::string& devicePath);
  bool aborted() const;
  // Waits until the driver's output queue is empty; false when it did not get there.
  bool drainOutput();

  PortTable table_;
  WriteTimeout writeTimeout_;
  PortRefusal lastOpenError_;
  std::string deviceNode_;
  // Set by the receive thread when it sees the hang-up, before its last notification.
  std::atomic<bool> lineGone_{false};
  ChainHandover handover_;
  // Readable once abortTransfers() was called; emptied by open().
  UniqueFd abort_;
  std::atomic<Reception> reception_{Reception::WholeReply};
  // What the receive thread took out of the driver while it waited for quiet; read first.
  HeldInput held_;
  std::atomic<bool> replyCut_{false};
  std::optional<ClaimedPort> port_;
  std::unique_ptr<ReceiveThread> receiver_;
};

}  // namespace serial
