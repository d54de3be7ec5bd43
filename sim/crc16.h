#pragma once

#include <cstdint>
#include <span>

namespace devsim {

// CRC-16/MODBUS, computed bit by bit so the device side shares no code or tables with the host.
inline constexpr std::uint16_t kCrc16Init = 0xFFFF;

std::uint16_t Crc16Update(std::uint16_t crc, std::uint8_t byte);
std::uint16_t Crc16Update(std::uint16_t crc, std::span<const std::uint8_t> bytes);

}  // namespace devsim
