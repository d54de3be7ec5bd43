/*
 * Tries each possible number of leading questions, smallest first, until the CRC over them and the
 * start of the image equals the one received.
 */
#include "run/questions_as_image.h"

#include <algorithm>
#include <cstddef>

#include "probe/device_probe.h"
#include "writer/checksum.h"

namespace run {

namespace {

constexpr std::size_t kBlock = 256;

}  // namespace

int questionsTakenAsImage(std::span<const std::uint8_t> image, std::string_view receivedHex) {
  if (receivedHex.size() != 4 || image.empty()) return 0;
  const auto received = static_cast<std::uint16_t>(writer::readHex(receivedHex));
  // With four-byte questions this is 63, which leaves four bytes of the block for the image.
  const std::size_t most = kBlock / probe::kQuery.size() - 1;
  std::uint16_t questions = writer::kCrcStart;
  for (std::size_t k = 1; k <= most; ++k) {
    for (char c : probe::kQuery)
      questions = writer::crc16Step(questions, static_cast<std::uint8_t>(c));
    // A copy, so that the next k extends the questions' CRC by just one question.
    std::uint16_t crc = questions;
    const std::size_t rest = std::min(image.size(), kBlock - k * probe::kQuery.size());
    for (std::size_t i = 0; i < rest; ++i) crc = writer::crc16Step(crc, image[i]);
    if (crc == received) return static_cast<int>(k);
  }
  return 0;
}

}  // namespace run
