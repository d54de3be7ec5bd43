#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "crc16.h"
#include "device.h"

namespace devsim {
namespace {

constexpr std::uint32_t kBlocks = 3;

enum class Answer { kCorrect, kLowBitFlipped, kGarbage, kNothing, kEmpty };

struct FaultCase {
  const char* name;
  std::function<void(Faults&, std::uint32_t)> set_fault;
  std::uint32_t block;
  Answer answer;
  std::size_t split_after = 0;
  bool hang_up = false;
};

// Feeds a whole upload; returns each block's reply, or nullopt where the device stayed silent.
std::vector<std::optional<Reply>> Upload(Device& d) {
  for (const char c : {'V', 'E', 'R', 'S'}) d.Consume(static_cast<std::uint8_t>(c));
  std::vector<std::optional<Reply>> replies(kBlocks);
  for (std::uint32_t k = 0; k < kBlocks; ++k) {
    for (std::size_t i = 0; i < kBlockSize; ++i) {
      if (auto r = d.Consume(static_cast<std::uint8_t>(i ^ k)).reply) replies[k] = r;
    }
  }
  return replies;
}

std::vector<std::uint8_t> TrueAnswer(const Device& d, std::uint32_t block) {
  const std::size_t upto = (block + 1) * kBlockSize;
  const std::uint16_t crc = Crc16Update(kCrc16Init, std::span(d.image()).first(upto));
  std::vector<std::uint8_t> out = {static_cast<std::uint8_t>(crc >> 8),
                                   static_cast<std::uint8_t>(crc & 0xFF)};
  if (block + 1 == kBlocks) {
    out.push_back('F');
    out.push_back('Z');
  }
  return out;
}

class DeviceFaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(DeviceFaultTest, AffectsOnlyTheNamedBlock) {
  const FaultCase& c = GetParam();
  DeviceConfig config{.id_reply = {'I'}, .blocks = kBlocks};
  c.set_fault(config.faults, c.block);
  Device d(config);
  const auto replies = Upload(d);

  for (std::uint32_t k = 0; k < kBlocks; ++k) {
    SCOPED_TRACE(k);
    const auto& reply = replies[k];
    if (k != c.block) {
      ASSERT_TRUE(reply.has_value());
      EXPECT_EQ(reply->bytes, TrueAnswer(d, k));
      EXPECT_EQ(reply->split_after, 0U);
      EXPECT_FALSE(reply->hang_up_after);
      continue;
    }
    if (c.answer == Answer::kNothing) {
      EXPECT_FALSE(reply.has_value());
      continue;
    }
    ASSERT_TRUE(reply.has_value());
    std::vector<std::uint8_t> expected = TrueAnswer(d, k);
    switch (c.answer) {
      case Answer::kLowBitFlipped:
        expected[1] ^= 0x01;
        break;
      case Answer::kGarbage:
        expected = GarbageFor(k);
        break;
      case Answer::kEmpty:
        expected.clear();
        break;
      default:
        break;
    }
    EXPECT_EQ(reply->bytes, expected);
    EXPECT_EQ(reply->split_after, c.split_after);
    EXPECT_EQ(reply->hang_up_after, c.hang_up);
  }
}

void WrongCrc(Faults& f, std::uint32_t k) {
  f.wrong_crc_at.insert(k);
}
void Silent(Faults& f, std::uint32_t k) {
  f.silent_at.insert(k);
}
void Split(Faults& f, std::uint32_t k) {
  f.split_at.insert(k);
}
void Garbage(Faults& f, std::uint32_t k) {
  f.garbage_at.insert(k);
}
void HangUp(Faults& f, std::uint32_t k) {
  f.hangup_after = k;
}
void SilentThenHangUp(Faults& f, std::uint32_t k) {
  Silent(f, k);
  HangUp(f, k);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DeviceFaultTest,
    testing::Values(FaultCase{"wrong_crc", WrongCrc, 1, Answer::kLowBitFlipped},
                    FaultCase{"wrong_crc_last", WrongCrc, 2, Answer::kLowBitFlipped},
                    FaultCase{"silent", Silent, 1, Answer::kNothing},
                    FaultCase{"silent_last", Silent, 2, Answer::kNothing},
                    FaultCase{"split", Split, 0, Answer::kCorrect, 1},
                    FaultCase{"garbage", Garbage, 1, Answer::kGarbage},
                    FaultCase{"garbage_last", Garbage, 2, Answer::kGarbage},
                    FaultCase{"hangup", HangUp, 1, Answer::kCorrect, 0, true},
                    FaultCase{"silent_then_hangup", SilentThenHangUp, 1, Answer::kEmpty, 0, true}),
    [](const auto& p) { return p.param.name; });

TEST(Garbage, IsLongAndDiffersPerBlock) {
  EXPECT_EQ(GarbageFor(0).size(), kGarbageLength);
  EXPECT_NE(GarbageFor(0), GarbageFor(1));
  EXPECT_EQ(GarbageFor(7), GarbageFor(7));
}

}  // namespace
}  // namespace devsim
