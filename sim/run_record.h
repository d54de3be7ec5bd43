#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "device.h"
#include "mono_clock.h"
#include "report.h"

namespace devsim {

// What happened when, as the shell saw it; combined with the device's counters into a Report.
class RunRecord {
 public:
  RunRecord(TimePoint start, std::uint32_t blocks);

  void ImageStarted(TimePoint arrived);
  // `read_at` is when the simulator read the byte off the pty, not its modelled arrival, so the
  // measured gap is the host's own turnaround.
  void BlockStarted(std::uint32_t block, TimePoint read_at);
  // The last byte of an answer has been written.
  void ReplyDelivered(const Reply& reply, TimePoint written);
  void PuskSeen(TimePoint arrived);
  void HungUp() { hung_up_ = true; }
  void Stalled() { stalled_ = true; }
  void WriteDropped() { ++dropped_writes_; }
  void NoiseSent() { ++noise_bytes_; }
  // The device started over: what this record knows of the session so far is dropped.
  void Restarted();

  Report Build(const Device& device) const;

 private:
  std::optional<double> MsSinceStart(const std::optional<TimePoint>& t) const;

  TimePoint start_;
  std::vector<std::optional<TimePoint>> answered_at_;
  std::vector<std::int64_t> gaps_ns_;
  std::uint32_t blocks_answered_ = 0;
  bool final_sent_ = false;
  std::optional<std::uint32_t> final_at_block_;
  bool hung_up_ = false;
  bool stalled_ = false;
  std::uint32_t dropped_writes_ = 0;
  std::uint64_t noise_bytes_ = 0;
  std::uint32_t restarts_ = 0;
  std::optional<TimePoint> first_byte_;
  std::optional<TimePoint> final_;
  std::optional<TimePoint> pusk_;
};

}  // namespace devsim
