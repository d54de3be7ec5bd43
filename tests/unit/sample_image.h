#pragma once

#include <cstdint>
#include <vector>

namespace testing_support {

// A full-size image with every byte value in it, distinct per position modulo 251.
inline std::vector<std::uint8_t> sampleImage(std::size_t size = 130048) {
  std::vector<std::uint8_t> image(size);
  for (std::size_t i = 0; i < size; ++i) {
    image[i] = static_cast<std::uint8_t>(i < 256 ? i : (i * 7 + i / 251) & 0xFF);
  }
  return image;
}

// The reply a correct device sends after the bytes given: the CRC high byte first.
inline std::string blockReply(std::uint16_t crc) {
  return {static_cast<char>(crc >> 8), static_cast<char>(crc & 0xFF)};
}

}  // namespace testing_support
