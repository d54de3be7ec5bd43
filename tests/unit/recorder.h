#pragma once

#include <string>
#include <vector>

#include "elements/points.h"

namespace testing_support {

// Captures what outputs emit, in order, with the point's name.
struct Emitted {
  std::string point;
  elements::Value value;
  friend bool operator==(const Emitted&, const Emitted&) = default;
};

class Recorder {
 public:
  elements::Input input(std::string point) {
    return [this, point = std::move(point)](const elements::Value& v) {
      events.push_back({point, v});
    };
  }
  std::vector<std::string> points() const {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.point);
    return out;
  }
  std::vector<Emitted> events;
};

inline elements::Value S(std::string s) {
  return elements::Value::string(std::move(s));
}
inline elements::Value I(std::int32_t v) {
  return elements::Value::integer(v);
}

// CRC-16/MODBUS worked out bit by bit, independent of the writer's table.
inline std::uint16_t referenceCrc(std::uint16_t crc, const std::string& bytes) {
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) {
      crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                      : static_cast<std::uint16_t>(crc >> 1);
    }
  }
  return crc;
}

}  // namespace testing_support
