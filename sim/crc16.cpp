/*
 * Folds bytes into a running CRC, low bit first; the caller keeps the value between calls, so data
 * may be split anywhere.
 */
#include "crc16.h"

namespace devsim {

std::uint16_t Crc16Update(std::uint16_t crc, std::uint8_t byte) {
  constexpr std::uint16_t kReflectedPoly = 0xA001;
  crc ^= byte;
  for (int bit = 0; bit < 8; ++bit) {
    // Read before the shift discards this bit.
    const bool carry = (crc & 1U) != 0;
    crc = static_cast<std::uint16_t>(crc >> 1);
    if (carry) crc ^= kReflectedPoly;
  }
  return crc;
}

std::uint16_t Crc16Update(std::uint16_t crc, std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t b : bytes) crc = Crc16Update(crc, b);
  return crc;
}

}  // namespace devsim
