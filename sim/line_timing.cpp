#include "line_timing.h"

#include <algorithm>

namespace devsim {

Nanos CharTime(std::uint32_t bits_per_second) {
  const std::int64_t ns_per_byte_times_rate = std::int64_t{1'000'000'000} * kBitsPerByte;
  return Nanos((ns_per_byte_times_rate + bits_per_second / 2) / bits_per_second);
}

TimePoint RxLine::Arrive(TimePoint written) {
  last_ = std::max(written, last_) + char_time_;
  return last_;
}

Nanos TxPlanner::NextJitter() {
  const auto max_us = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(timing_.jitter_max).count());
  // The modulo's bias is below one part in 2^40 for any pause we allow.
  const std::uint64_t us = rng_() % (max_us + 1);
  return std::chrono::microseconds(static_cast<std::int64_t>(us));
}

TimePoint TxPlanner::AdapterTick(TimePoint arrival) const {
  const std::int64_t tick = timing_.adapter_tick.count();
  const std::int64_t since = std::max<std::int64_t>((arrival - origin_).count(), 0);
  const std::int64_t ticks = (since + tick - 1) / tick;
  return origin_ + Nanos(ticks * tick);
}

std::vector<PlannedWrite> TxPlanner::Plan(std::span<const std::uint8_t> bytes,
                                          std::size_t split_after, TimePoint ready) {
  TimePoint t = std::max(ready + timing_.answer_delay, line_free_);
  std::vector<PlannedWrite> writes;
  if (bytes.empty()) {
    writes.push_back({t, {}});
    return writes;
  }

  const bool jitter = timing_.jitter_max > Nanos::zero();
  const bool adapter = timing_.adapter_tick > Nanos::zero();
  const bool write_per_byte = timing_.byte_paced || jitter;
  // Behind an adapter the answer always crosses a real line, whether or not host bytes do.
  const bool line_paced = timing_.paced || adapter;

  const std::size_t first_chunk =
      split_after > 0 && split_after < bytes.size() ? split_after : bytes.size();
  const std::span<const std::uint8_t> chunks[] = {bytes.first(first_chunk),
                                                  bytes.subspan(first_chunk)};
  TimePoint last_arrival{};
  for (const auto chunk : chunks) {
    if (chunk.empty()) continue;
    // The device pauses after its own last byte, not after whenever an adapter passed it on.
    if (!writes.empty()) t = last_arrival + timing_.split_pause;
    bool chunk_has_write = false;
    for (const std::uint8_t b : chunk) {
      if (jitter) t += NextJitter();
      TimePoint arrival = t;
      if (line_paced) {
        arrival = t + timing_.char_time;
        t = arrival;
      } else if (timing_.byte_paced) {
        t += timing_.char_time;
      }
      last_arrival = arrival;

      if (write_per_byte) {
        writes.push_back({arrival, {b}});
      } else if (adapter) {
        // Bytes that reach the adapter before the same tick go to the host together, even
        // across a split pause shorter than the tick.
        const TimePoint due = AdapterTick(arrival);
        if (writes.empty() || writes.back().due != due) writes.push_back({due, {}});
        writes.back().bytes.push_back(b);
      } else {
        if (!chunk_has_write) writes.push_back({arrival, {}});
        writes.back().due = arrival;
        writes.back().bytes.push_back(b);
      }
      chunk_has_write = true;
    }
  }
  line_free_ = t;
  return writes;
}

}  // namespace devsim
