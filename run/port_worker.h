#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "link/chain_handover.h"
#include "link/system_backend.h"
#include "run/outcome.h"
#include "run/port_job.h"
#include "run/port_run.h"
#include "run/progress.h"

namespace serial {
class ChainLoop;
class LoopTickSource;
}  // namespace serial

namespace run {

// Runs one port's run on the loop of its thread to its end: the device named itself (or did
// not within `identifyTimeout`), the transfer ended, «OK» and the port's closing ran, the
// ticks stopped.
void driveRun(serial::ChainLoop& loop, PortRun& run, serial::LoopTickSource& ticks,
              std::chrono::milliseconds identifyTimeout);

// One port on a thread of its own, with its own chain loop, clock, link and flow, so that
// several ports share nothing but the image they read.
class PortWorker : public PortJob {
 public:
  PortWorker(PortRun::Settings settings, std::span<const std::uint8_t> image,
             serial::BackendFactory makeBackend, std::function<double()> now);
  ~PortWorker() override;
  PortWorker(const PortWorker&) = delete;
  PortWorker& operator=(const PortWorker&) = delete;

  // Before start(): how long a device may take to answer "VERS" (3 s unless set). A watch
  // asks at a modest pace and cannot wait that long each time.
  void setIdentifyTimeout(std::chrono::milliseconds timeout) { identifyTimeout_ = timeout; }
  void start() override;
  // Any thread: release the port and end the run as interrupted.
  void interrupt() override;
  Progress progress() const override;
  // Waits for the run to end.
  Outcome join() override;
  const std::string& port() const { return settings_.port; }

 private:
  void run();
  void publish(const PortRun& run);

  PortRun::Settings settings_;
  std::span<const std::uint8_t> image_;
  serial::BackendFactory makeBackend_;
  std::function<double()> now_;
  std::optional<std::chrono::milliseconds> identifyTimeout_;

  mutable std::mutex mutex_;
  Progress progress_;
  serial::PostToChainThread post_;
  bool interruptRequested_ = false;
  std::function<void()> interruptTask_;
  std::function<void()> abortTransfers_;
  Outcome outcome_;
  std::thread thread_;
};

}  // namespace run
