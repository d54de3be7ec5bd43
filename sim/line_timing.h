#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "mono_clock.h"

namespace devsim {

inline constexpr std::uint32_t kDefaultBitRate = 38462;
inline constexpr std::uint32_t kBitsPerByte = 10;  // 8N1: start bit, 8 data bits, stop bit

// How long one byte occupies the line at the given bit rate.
Nanos CharTime(std::uint32_t bits_per_second);

struct LineTiming {
  Nanos char_time{};
  // Bytes in both directions take their character time on the line.
  bool paced = false;
  // Each answer byte reaches the host on its own, a character time after the one before.
  bool byte_paced = false;
  Nanos split_pause{};
  Nanos answer_delay{};
};

// Host to device: a byte has arrived once it has crossed the line, which it can only start
// after it was written and after the byte before it has arrived.
class RxLine {
 public:
  explicit RxLine(Nanos char_time) : char_time_(char_time) {}
  TimePoint Arrive(TimePoint written);

 private:
  Nanos char_time_;
  TimePoint last_{};
};

struct PlannedWrite {
  TimePoint due;
  std::vector<std::uint8_t> bytes;
};

// Device to host: turns one answer into timed writes. A pty hands the host everything written
// at once, so a write is due when its last byte would have reached the host on a real line.
class TxPlanner {
 public:
  explicit TxPlanner(LineTiming timing) : timing_(timing) {}

  // `ready` is when the device decided to answer. An empty answer still yields one empty write
  // so that whatever follows the answer has a moment to happen at.
  std::vector<PlannedWrite> Plan(std::span<const std::uint8_t> bytes, bool split, TimePoint ready);

 private:
  LineTiming timing_;
  TimePoint line_free_{};
};

}  // namespace devsim
