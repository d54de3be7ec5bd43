#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "link/system_backend.h"
#include "run/port_job.h"

namespace line {

// A single run that also waits for the device to restart and name its new firmware (--confirm):
// the port is opened once and held, the update runs on it as any single run does (its own
// "VERS", the same patience), and after "PUSK" the same line asks until the device names
// itself or the boot wait is over. A device that takes its port away as it restarts (a native
// USB device re-enumerates) is looked for without opening anything, and asked on the port once
// it is back. A line gone before the update began ends the run at once.
class ConfirmedUpdate : public run::PortJob {
 public:
  ConfirmedUpdate(std::string port, std::span<const std::uint8_t> image,
                  serial::BackendFactory makeBackend, std::function<double()> now,
                  std::string editionVersion, double bootWait);
  ~ConfirmedUpdate() override;
  ConfirmedUpdate(const ConfirmedUpdate&) = delete;
  ConfirmedUpdate& operator=(const ConfirmedUpdate&) = delete;

  void start() override;
  void interrupt() override { interrupted_ = true; }
  run::Progress progress() const override;
  run::Outcome join() override;

 private:
  void run();

  std::string port_;
  std::span<const std::uint8_t> image_;
  serial::BackendFactory makeBackend_;
  std::function<double()> now_;
  std::string editionVersion_;
  double bootWait_;
  std::atomic<bool> interrupted_{false};
  mutable std::mutex mutex_;
  run::Progress progress_;
  run::Outcome outcome_;
  std::thread thread_;
};

}  // namespace line
