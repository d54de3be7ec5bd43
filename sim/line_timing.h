#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "mono_clock.h"

namespace devsim {

inline constexpr std::uint32_t kDefaultBitRate = 38462;
inline constexpr std::uint32_t kBitsPerByte = 10;  // 8N1: start bit, 8 data bits, stop bit
inline constexpr std::uint64_t kDefaultJitterSeed = 1;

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
  // When non-zero: each answer byte reaches the host on its own, after a pause drawn uniformly
  // from zero to this long (whole microseconds), the first byte of an answer included.
  Nanos jitter_max{};
  std::uint64_t jitter_seed = kDefaultJitterSeed;
  // When non-zero: a USB-serial adapter sits in front of the host. Answer bytes cross the line
  // into it one character time apart, and it hands the host whatever it holds at every multiple
  // of this period counted from the planner's origin.
  Nanos adapter_tick{};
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
  // `origin` is when the adapter's timer started; it matters only with an adapter tick.
  explicit TxPlanner(LineTiming timing, TimePoint origin = {})
      : timing_(timing), origin_(origin), rng_(timing.jitter_seed) {}

  // `ready` is when the device decided to answer. A non-zero `split_after` shorter than the
  // answer sends that many bytes, the split pause, then the rest. An empty answer still yields
  // one empty write so that whatever follows the answer has a moment to happen at.
  std::vector<PlannedWrite> Plan(std::span<const std::uint8_t> bytes, std::size_t split_after,
                                 TimePoint ready);

 private:
  Nanos NextJitter();
  // The first adapter tick at or after `arrival`.
  TimePoint AdapterTick(TimePoint arrival) const;

  LineTiming timing_;
  TimePoint origin_;
  // The engine's output is fixed by the standard for a given seed; the mapping onto pauses is
  // our own, so a seed gives the same pauses with any standard library.
  std::mt19937_64 rng_;
  TimePoint line_free_{};
};

}  // namespace devsim
