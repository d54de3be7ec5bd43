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

std::vector<PlannedWrite> TxPlanner::Plan(std::span<const std::uint8_t> bytes, bool split,
                                          TimePoint ready) {
  TimePoint t = std::max(ready + timing_.answer_delay, line_free_);
  std::vector<PlannedWrite> writes;
  if (bytes.empty()) {
    writes.push_back({t, {}});
    return writes;
  }

  const std::size_t first_chunk = split && bytes.size() > 1 ? 1 : bytes.size();
  const std::span<const std::uint8_t> chunks[] = {bytes.first(first_chunk),
                                                  bytes.subspan(first_chunk)};
  for (const auto chunk : chunks) {
    if (chunk.empty()) continue;
    if (!writes.empty()) t = writes.back().due + timing_.split_pause;
    if (!timing_.byte_paced) writes.push_back({t, {}});
    for (const std::uint8_t b : chunk) {
      TimePoint delivered = t;
      if (timing_.paced) {
        delivered = t + timing_.char_time;
        t = delivered;
      } else if (timing_.byte_paced) {
        t += timing_.char_time;
      }
      if (timing_.byte_paced) {
        writes.push_back({delivered, {b}});
      } else {
        writes.back().due = delivered;
        writes.back().bytes.push_back(b);
      }
    }
  }
  line_free_ = t;
  return writes;
}

}  // namespace devsim
