/*
 * Checks Crc16Update against fixed values and checks that feeding it byte by byte gives the same
 * result as one call over the whole buffer.
 */
#include "crc16.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace devsim {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view s) {
  return {s.begin(), s.end()};
}

struct CrcCase {
  const char* name;
  std::vector<std::uint8_t> data;
  std::uint16_t expected;
};

class Crc16Test : public testing::TestWithParam<CrcCase> {};

TEST_P(Crc16Test, MatchesKnownValue) {
  EXPECT_EQ(Crc16Update(kCrc16Init, GetParam().data), GetParam().expected);
}

// With no data the start value comes back unchanged, so the empty row also pins kCrc16Init to
// 0xFFFF.
INSTANTIATE_TEST_SUITE_P(KnownValues, Crc16Test,
                         testing::Values(CrcCase{"check", Bytes("123456789"), 0x4B37},
                                         CrcCase{"zero", {0x00}, 0x40BF},
                                         CrcCase{"abc", Bytes("abc"), 0x5749},
                                         CrcCase{"empty", {}, 0xFFFF}),
                         [](const auto& p) { return p.param.name; });

// A device's block answers carry a CRC that runs on across blocks, so a result must be usable as
// the start of the next call.
TEST(Crc16, RunningValueEqualsOneShot) {
  const std::vector<std::uint8_t> data = Bytes("123456789");
  std::uint16_t crc = kCrc16Init;
  for (const std::uint8_t b : data) crc = Crc16Update(crc, b);
  EXPECT_EQ(crc, Crc16Update(kCrc16Init, data));
}

}  // namespace
}  // namespace devsim
