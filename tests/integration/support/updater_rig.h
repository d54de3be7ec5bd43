#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "fake_window.h"
#include "link/chain_loop.h"
#include "link/loop_tick_source.h"
#include "link/posix/port_table.h"

namespace integration {

// Process CPU time so far, all threads, in seconds.
double processCpuSeconds();

// What the rig saw of the link and the clock, all on the chain thread.
struct LinkObservation {
  int ticks = 0;  // ticks delivered to the scheme
  int chunks = 0;
  int ticksAtLastChunk = 0;
  double cpuAtLastChunk = 0;
  std::chrono::steady_clock::time_point lastChunkAt{};
  std::string lastChunks;  // hex of the last few chunks, for failure messages
};

// The updater's whole flow over the real Linux link, run the way the command line runs it:
// a chain loop on the test's thread is the thread that runs every chain, the loop's 1000 ms
// clock drives the writer, and fake controls stand in for the window.
class UpdaterRig {
 public:
  UpdaterRig(serial::PortTable table, std::span<const std::uint8_t> image);
  // Closes the window first, as the shell does, so the port is closed before anything goes.
  ~UpdaterRig();

  testing_support::FakeWindow& window() { return *window_; }
  app::MainScheme& scheme() { return *window_->scheme; }
  const LinkObservation& seen() const { return seen_; }

  // Runs the chains until `done` holds or the deadline passes; what `done` said last.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    return loop_.runUntil(done, deadline);
  }
  void runFor(std::chrono::milliseconds duration) { loop_.runFor(duration); }

  bool succeeded() const { return window_->successLabel.visible; }
  bool failed() const { return window_->errorLabel.visible; }
  bool finished() const { return succeeded() || failed(); }
  // Where the update stands, for failure messages.
  std::string describe() const;

  // The operator's road up to the probe's verdict: list, choose `port`, wait for the status
  // line to change. True when the device was found.
  bool chooseAndIdentify(const std::string& port, std::chrono::milliseconds deadline);
  // Closes the window: the closing event, which closes the port.
  void closeWindow();
  // Any thread: what Ctrl+C or a termination signal does to a write the line does not take.
  void abortTransfers() { backend_->abortTransfers(); }

 private:
  serial::ChainLoop loop_;
  LinkObservation seen_;
  serial::LoopTickSource clock_;
  std::unique_ptr<testing_support::FakeWindow> window_;
  serial::SerialBackend* backend_ = nullptr;  // owned by the window's serial port
  bool closed_ = false;
};

}  // namespace integration
