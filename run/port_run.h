#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "flow/main_scheme.h"
#include "run/headless_window.h"
#include "run/outcome.h"

namespace run {

// One port's run on the command line: the window's own flow over headless controls,
// pressing the write button as soon as the device is identified and «OK» when the transfer
// has ended. What happened comes from the flow's events, never from the controls. Deterministic:
// every input comes from the thread that runs its chains.
class PortRun : private app::FlowObserver {
 public:
  struct Settings {
    std::string port;
    bool identifyOnly = false;
    // Reads the latency timer of the adapter behind the port and its device node, once the
    // port is open; none when not given.
    std::function<std::optional<int>(const std::string& port, const std::string& node)>
        adapterLatency{};
  };
  // `post` queues a task behind the current chain; `now` reads seconds from any origin.
  PortRun(Settings settings, std::unique_ptr<serial::SerialBackend> backend,
          writer::TickSource& tickSource, std::span<const std::uint8_t> image,
          std::function<void(std::function<void()>)> post, std::function<double()> now);
  ~PortRun() override;

  // Called on the chain thread whenever identified(), blocksAcknowledged() or finished()
  // changed.
  std::function<void()> changed;

  void begin();
  // No device answered in time: the window would wait for ever, the command line cannot.
  void identifyTimedOut();
  // Ctrl+C: release the port at once.
  void interrupt();
  // Any thread: a write that the line does not take gives up now, so that interrupt() can
  // run even while the chain thread waits for a stalled line.
  void abortTransfers();
  void tick() { scheme_.tick(); }

  bool finished() const { return finished_; }
  bool identified() const { return identified_; }
  const Outcome& outcome() const { return outcome_; }
  int blocksAcknowledged() const { return blocks_; }

 private:
  void portOpened(const app::PortOpened& e) override;
  void deviceIdentified(const app::DeviceIdentified& e) override;
  void deviceNotIdentified(const app::DeviceNotIdentified& e) override;
  void blockAccepted(const app::BlockAccepted& e) override;
  void failed(const app::Failure& failure) override;
  void succeeded(const app::TransferSucceeded& e) override;

  void finish(Outcome::Kind kind, Outcome::Reason reason);
  void close();
  void report() const {
    if (changed) changed();
  }

  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  Settings settings_;
  std::span<const std::uint8_t> image_;
  HeadlessWindow window_;
  app::MainScheme scheme_;
  std::function<void(std::function<void()>)> post_;
  std::function<double()> now_;
  double started_ = 0;
  bool identified_ = false;
  bool finished_ = false;
  bool closed_ = false;
  int blocks_ = 0;
  std::atomic<bool> interrupting_{false};  // set by abortTransfers from any thread
  Outcome outcome_;
};

}  // namespace run
