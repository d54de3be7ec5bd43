#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace devsim {

struct Report {
  std::uint32_t queries = 0;
  std::uint32_t queries_after_pusk = 0;
  std::uint64_t bytes_received = 0;
  std::uint32_t blocks_received = 0;
  std::uint32_t blocks_answered = 0;
  bool final_sent = false;
  // The block whose answer was the final one ("FZ"), early or not.
  std::optional<std::uint32_t> final_at_block;
  bool pusk_seen = false;
  std::uint64_t bytes_after_pusk = 0;
  std::uint64_t ignored_bytes = 0;
  std::uint64_t stray_bytes = 0;
  // Everything after the image that was not the first "PUSK"; see Device::bytes_after_image.
  std::uint64_t bytes_after_image = 0;
  std::uint16_t image_crc = 0;
  bool hung_up = false;
  bool stalled = false;
  // Answer writes lost because no updater had the port set up, or the write failed.
  std::uint32_t dropped_writes = 0;
  // Sessions abandoned by --restart-after-idle-ms before the one reported.
  std::uint32_t restarts = 0;
  std::optional<double> first_byte_ms;
  std::optional<double> final_ms;
  std::optional<double> pusk_ms;
  std::optional<double> reply_to_next_block_us;  // median
  std::optional<double> reply_to_next_block_max_us;
  std::uint32_t reply_to_next_block_samples = 0;
};

std::string ToJson(const Report& report);

}  // namespace devsim
