#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "device.h"
#include "mono_clock.h"
#include "options.h"
#include "query_counter.h"
#include "report.h"
#include "run_record.h"

namespace devsim {

// One device's time at the far end of the line: its protocol state, what happened when, and
// what reached the empty line after it was taken away.
class Session {
 public:
  // `number` counts the devices on the line from 1; `start` is the simulator's.
  Session(std::uint32_t number, DeviceOptions options, std::uint32_t blocks, TimePoint start,
          TimePoint connected);

  std::uint32_t number() const { return number_; }
  const DeviceOptions& options() const { return options_; }
  Device& device() { return device_; }
  const Device& device() const { return device_; }
  RunRecord& record() { return record_; }
  bool present() const { return !removed_; }

  void Remove(TimePoint at) { removed_ = at; }
  // A byte that reached the line while it was empty after this device.
  void AbsentByte(std::uint8_t byte) { absent_.Feed(byte); }
  // The device forgets its image and waits for "VERS" again.
  void Restart();

  // `image_file` is where this device's image is written, if anywhere.
  Report Build(const std::optional<std::string>& image_file) const;

 private:
  std::uint32_t number_;
  DeviceOptions options_;
  std::uint32_t blocks_;
  TimePoint start_;
  TimePoint connected_;
  std::optional<TimePoint> removed_;
  Device device_;
  RunRecord record_;
  QueryCounter absent_;
};

DeviceConfig ConfigFor(const DeviceOptions& options, std::uint32_t blocks);

// The file of one device next to the file of the line: FILE.devN.
std::string PerDevicePath(const std::string& file, std::uint32_t number);

}  // namespace devsim
