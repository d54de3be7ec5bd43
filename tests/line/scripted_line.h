#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "line/port_line.h"
#include "line/station.h"
#include "run/progress.h"

namespace line_tests {

// A held line as a test scripts it, shared by the test and the line the station owns: what the
// line reports next, how often it was asked, and its close, which holds up whoever lets the
// line go (as a system's close of a serial port can) until the test lets it finish or
// `closeTakes` has passed.
class LineScript {
 public:
  explicit LineScript(std::chrono::milliseconds closeTakes = {}) : closeTakes_(closeTakes) {}

  // Reported at the line's next take(), after what is already waiting.
  void say(line::LineReport r) {
    std::lock_guard lock(mutex_);
    reports_.push_back(std::move(r));
  }
  // A close under way ends now; a later one does not wait.
  void letClose() {
    {
      std::lock_guard lock(mutex_);
      letClose_ = true;
    }
    done_.notify_all();
  }
  bool opened() const { return opened_; }
  bool closing() const { return closing_; }
  bool closed() const { return closed_; }
  int asks() const { return asks_; }
  std::thread::id closedOn() const {
    std::lock_guard lock(mutex_);
    return closedOn_;
  }

  // The line's side.
  void open() {
    opened_ = true;
    say({line::LineReport::Kind::Opened, "/dev/ttyS6"});
  }
  void ask() { ++asks_; }
  std::vector<line::LineReport> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(reports_, {});
  }
  void close() {
    std::unique_lock lock(mutex_);
    closedOn_ = std::this_thread::get_id();
    closing_ = true;
    done_.wait_for(lock, closeTakes_, [this] { return letClose_; });
    closing_ = false;
    closed_ = true;
  }

 private:
  const std::chrono::milliseconds closeTakes_;
  mutable std::mutex mutex_;
  std::condition_variable done_;
  std::vector<line::LineReport> reports_;
  bool letClose_ = false;
  std::thread::id closedOn_;
  std::atomic<bool> opened_{false};
  std::atomic<bool> closing_{false};
  std::atomic<bool> closed_{false};
  std::atomic<int> asks_{0};
};

// Opened as soon as it is made; nothing answers unless the test says so; updates never end.
class ScriptedLine : public line::PortLine {
 public:
  explicit ScriptedLine(std::shared_ptr<LineScript> script) : script_(std::move(script)) {
    script_->open();
  }
  ~ScriptedLine() override { script_->close(); }
  void ask() override { script_->ask(); }
  void update(std::string) override {}
  void interrupt() override {}
  std::vector<line::LineReport> take() override { return script_->take(); }
  run::Progress progress() const override { return {}; }

 private:
  std::shared_ptr<LineScript> script_;
};

// A system of one free port, `port`, whose line is the script's; no log to sync.
inline line::StationPlatform scriptedPlatform(std::string port,
                                              std::shared_ptr<LineScript> script) {
  line::StationPlatform p;
  p.presentPortNames = [port] { return std::vector<std::string>{port}; };
  p.lookAtPort = [](const std::string&, serial::PortRefusal*) {
    return serial::PortPresence::Free;
  };
  p.adapterBehindPort = [](const std::string&) { return serial::PortAdapter{}; };
  p.openLine = [script](const std::string&) -> std::unique_ptr<line::PortLine> {
    return std::make_unique<ScriptedLine>(script);
  };
  p.record = [](const run::Outcome&, line::LogError&) { return true; };
  return p;
}

// A station watching that one port on that system, on the clock `now`.
inline line::StationSettings scriptedStation(std::string port, std::shared_ptr<LineScript> script,
                                             std::function<double()> now) {
  line::StationSettings settings;
  settings.ports = {port};
  settings.now = std::move(now);
  settings.platform = scriptedPlatform(std::move(port), std::move(script));
  return settings;
}

}  // namespace line_tests
