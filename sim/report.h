#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
  // Bytes after "PUSK" other than "VERS": written into the running firmware.
  std::uint64_t data_after_pusk = 0;
  // "VERS" taken as image data, by a strict bootloader or one in the middle of an image.
  std::uint32_t queries_in_image = 0;
  // Stray bytes the device sent unasked (--noise-every-ms).
  std::uint64_t noise_bytes = 0;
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

  // Which device this is (1 for the first one connected), or none before any was.
  std::optional<std::uint32_t> device;
  std::optional<std::vector<std::uint8_t>> identification;
  std::optional<std::vector<std::uint8_t>> after_pusk_identification;
  // Whether the device is still at the far end of the line.
  bool present = false;
  std::optional<double> connected_ms;
  std::optional<double> removed_ms;
  // Bytes after "PUSK" that the new firmware missed while booting.
  std::uint64_t bytes_while_booting = 0;
  // What reached the empty line after this device was taken away, until the next one came.
  std::uint64_t bytes_while_absent = 0;
  std::uint32_t queries_while_absent = 0;
  std::optional<std::string> image_file;

  // The whole line so far, whichever device the rest describes.
  std::uint32_t devices = 0;
  // Everything that reached the line while no device was there, before the first one too.
  std::uint64_t absent_bytes = 0;
  std::uint32_t absent_queries = 0;
  // Times the port went away and came back as a new pty.
  std::uint32_t port_hangups = 0;
};

std::string ToJson(const Report& report);

}  // namespace devsim
