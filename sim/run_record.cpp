/*
 * Keeps the times and counts of one device session and folds them, with the device's own counters,
 * into a Report. The simulator calls in as events happen: an answer's write time is stored under
 * its block and turned into a gap when the following block starts. Build changes nothing, so it
 * can run in the middle of a session, and it leaves unset the times that have not come yet.
 */
#include "run_record.h"

#include <algorithm>

namespace devsim {

RunRecord::RunRecord(TimePoint start, std::uint32_t blocks) : start_(start), answered_at_(blocks) {}

void RunRecord::ImageStarted(TimePoint arrived) {
  if (!first_byte_) first_byte_ = arrived;
}

void RunRecord::BlockStarted(std::uint32_t block, TimePoint read_at) {
  // Block 0 has no answer before it. With 4 blocks the slots are 0 to 3, so block 4 still measures
  // against slot 3 and block 5 is ignored.
  if (block == 0 || block > answered_at_.size()) return;
  const auto& answered = answered_at_[block - 1];
  // A host that did not wait for the answer gives no turnaround to measure.
  if (!answered || read_at < *answered) return;
  gaps_ns_.push_back((read_at - *answered).count());
}

void RunRecord::ReplyDelivered(const Reply& reply, TimePoint written) {
  // The simulator takes a write without bytes as done, so an empty reply can get here and must not
  // count as an answer.
  if (reply.kind == ReplyKind::kIdentification || reply.bytes.empty()) return;
  ++blocks_answered_;
  if (reply.block < answered_at_.size()) answered_at_[reply.block] = written;
  if (reply.kind == ReplyKind::kFinal) {
    final_sent_ = true;
    final_at_block_ = reply.block;
    final_ = written;
  }
}

void RunRecord::Restarted() {
  // Filling instead of clearing keeps one slot per block, which the bounds checks rely on. The
  // hang-up, stall, dropped-write and noise fields survive a restart.
  std::fill(answered_at_.begin(), answered_at_.end(), std::nullopt);
  gaps_ns_.clear();
  blocks_answered_ = 0;
  final_sent_ = false;
  final_at_block_.reset();
  first_byte_.reset();
  final_.reset();
  pusk_.reset();
  ++restarts_;
}

void RunRecord::PuskSeen(TimePoint arrived) {
  if (!pusk_) pusk_ = arrived;
}

std::optional<double> RunRecord::MsSinceStart(const std::optional<TimePoint>& t) const {
  if (!t) return std::nullopt;
  return std::chrono::duration<double, std::milli>(*t - start_).count();
}

Report RunRecord::Build(const Device& device) const {
  Report r;
  r.queries = device.queries();
  r.queries_after_pusk = device.queries_after_pusk();
  r.bytes_received = device.image().size();
  r.blocks_received = device.blocks_received();
  r.blocks_answered = blocks_answered_;
  r.final_sent = final_sent_;
  r.final_at_block = final_at_block_;
  r.pusk_seen = device.pusk_seen();
  r.bytes_after_pusk = device.bytes_after_pusk();
  r.data_after_pusk = device.data_after_pusk();
  r.queries_in_image = device.queries_in_image();
  r.noise_bytes = noise_bytes_;
  r.ignored_bytes = device.ignored_bytes();
  r.stray_bytes = device.stray_bytes();
  r.bytes_after_image = device.bytes_after_image();
  r.image_crc = device.crc();
  r.hung_up = hung_up_;
  r.stalled = stalled_;
  r.dropped_writes = dropped_writes_;
  r.restarts = restarts_;
  r.first_byte_ms = MsSinceStart(first_byte_);
  r.final_ms = MsSinceStart(final_);
  r.pusk_ms = MsSinceStart(pusk_);
  r.reply_to_next_block_samples = static_cast<std::uint32_t>(gaps_ns_.size());
  if (!gaps_ns_.empty()) {
    std::vector<std::int64_t> sorted = gaps_ns_;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    // Gaps of 100000, 200000, 300000 and 900000 ns give a mid of 250000, reported as 250 us, with
    // a maximum of 900 us.
    const double mid =
        n % 2 == 1
            ? static_cast<double>(sorted[n / 2])
            : (static_cast<double>(sorted[n / 2 - 1]) + static_cast<double>(sorted[n / 2])) / 2.0;
    r.reply_to_next_block_us = mid / 1000.0;
    r.reply_to_next_block_max_us = static_cast<double>(sorted.back()) / 1000.0;
  }
  return r;
}

}  // namespace devsim
