#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "app/cli/headless_window.h"
#include "app/cli/outcome.h"
#include "app/main_scheme.h"

namespace cli {

// One port's run on the command line: the window's own flow over headless controls,
// pressing «Записать» as soon as the device is identified and «OK» when the transfer has
// ended. Deterministic: every input comes from the thread that runs its chains.
class PortRun : private app::FlowObserver {
 public:
  struct Settings {
    std::string port;
    bool identifyOnly = false;
  };
  // `post` queues a task behind the current chain; `now` reads seconds from any origin.
  PortRun(Settings settings, std::unique_ptr<serial::SerialBackend> backend,
          writer::TickSource& tickSource, std::span<const std::uint8_t> image,
          std::function<void(std::function<void()>)> post, std::function<double()> now);
  ~PortRun() override;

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
  int blocksAcknowledged() const;

 private:
  void notFound(const elements::Value& why) override;
  void replyReceived(const std::string& chunk) override;
  void transferFailed(const elements::Value& reason) override;
  void transferSucceeded(const std::string& hex) override;
  void lineGone() override;

  void deviceFound();
  void finish(Outcome::Kind kind, Outcome::Reason reason);
  void close();

  Settings settings_;
  serial::SerialBackend* backend_;  // the system's backend, owned through the scheme's port
  HeadlessWindow window_;
  app::MainScheme scheme_;
  std::function<void(std::function<void()>)> post_;
  std::function<double()> now_;
  double started_ = 0;
  bool identified_ = false;
  bool writing_ = false;
  bool finished_ = false;
  bool closed_ = false;
  std::atomic<bool> interrupting_{false};  // set by abortTransfers from any thread
  std::string lastReply_;
  Outcome outcome_;
};

}  // namespace cli
