/*
 * Drives a Device directly, byte by byte, with faults configured, and compares its replies with
 * answers computed here. Upload sends the query and a three-block image and files the replies by
 * block; TrueAnswer recomputes from the stored image what a faultless device would have said. The
 * table test alters that answer for the faulty block and demands the plain one for the others.
 * Later tests cover an early or absent final answer, the bytes that follow the image, and a cut
 * identification. Hang-ups and stalls are mere flags on a Reply here, as nothing acts on them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "crc16.h"
#include "device.h"

namespace devsim {
namespace {

// Three gives a first, a middle and a last block; the last differs because its answer also carries
// FZ.
constexpr std::uint32_t kBlocks = 3;

// kNothing means no Reply at all; kEmpty means a Reply without bytes, needed when a silent block
// still has to carry a hang-up or stall flag.
enum class Answer { kCorrect, kLowBitFlipped, kGarbage, kNothing, kEmpty };

struct FaultCase {
  const char* name;
  std::function<void(Faults&, std::uint32_t)> set_fault;
  std::uint32_t block;
  Answer answer;
  std::size_t split_after = 0;
  bool hang_up = false;
  bool stall = false;
};

// Feeds a whole upload; returns each block's reply, or nullopt where the device stayed silent.
std::vector<std::optional<Reply>> Upload(Device& d) {
  for (const char c : {'V', 'E', 'R', 'S'}) d.Consume(static_cast<std::uint8_t>(c));
  std::vector<std::optional<Reply>> replies(kBlocks);
  for (std::uint32_t k = 0; k < kBlocks; ++k) {
    for (std::size_t i = 0; i < kBlockSize; ++i) {
      // The XOR gives the blocks different contents, so an answer computed over the wrong block is
      // caught: block 0 starts 0, 1, 2 and block 1 starts 1, 0, 3.
      if (auto r = d.Consume(static_cast<std::uint8_t>(i ^ k)).reply) replies[k] = r;
    }
  }
  return replies;
}

// The CRC runs from the start of the image to the end of this block, so the answer to block 1
// covers blocks 0 and 1, high byte first. The device must already have taken that much, since
// first() requires the image to be at least that long.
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
    // Blocks after the faulty one are checked too: a wrong CRC sent for block 1 must not spoil the
    // running CRC behind block 2's answer, and a hang-up flag does not stop the device from
    // answering.
    if (k != c.block) {
      ASSERT_TRUE(reply.has_value());
      EXPECT_EQ(reply->bytes, TrueAnswer(d, k));
      EXPECT_EQ(reply->split_after, 0U);
      EXPECT_FALSE(reply->hang_up_after);
      EXPECT_FALSE(reply->stall_after);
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
        // Byte 1 is the low half of the CRC; on the last block the FZ behind it stays as it is.
        expected[1] ^= 0x01;
        break;
      case Answer::kGarbage:
        // Garbage takes the place of the whole answer, so the last block loses its FZ as well.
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
    EXPECT_EQ(reply->stall_after, c.stall);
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
void Stall(Faults& f, std::uint32_t k) {
  f.stall_after = k;
}
void SilentThenStall(Faults& f, std::uint32_t k) {
  Silent(f, k);
  Stall(f, k);
}

// Rows at block 2 put the fault on the final answer. The split row cuts after one byte, between
// the two halves of the CRC.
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
                    FaultCase{"silent_then_hangup", SilentThenHangUp, 1, Answer::kEmpty, 0, true},
                    FaultCase{"stall", Stall, 1, Answer::kCorrect, 0, false, true},
                    FaultCase{"stall_last", Stall, 2, Answer::kCorrect, 0, false, true},
                    FaultCase{"silent_then_stall", SilentThenStall, 1, Answer::kEmpty, 0, false,
                              true}),
    [](const auto& p) { return p.param.name; });

std::vector<std::uint8_t> Bytes(std::string_view s) {
  return {s.begin(), s.end()};
}

// Uses the CRC the device itself holds, because TrueAnswer adds FZ only for block 2 and an early
// final answer comes sooner.
std::vector<std::uint8_t> FinalAnswer(const Device& d) {
  std::vector<std::uint8_t> out = {static_cast<std::uint8_t>(d.crc() >> 8),
                                   static_cast<std::uint8_t>(d.crc() & 0xFF), 'F', 'Z'};
  return out;
}

TEST(EarlyFinal, AnswersBlockWithFinalThenTreatsTheRestAsAfterTheImage) {
  DeviceConfig config{.id_reply = {'I'}, .blocks = kBlocks};
  config.faults.final_at = 1;
  Device d(config);
  const auto replies = Upload(d);  // the host goes on sending block 2 regardless

  ASSERT_TRUE(replies[0].has_value());
  EXPECT_EQ(replies[0]->kind, ReplyKind::kBlock);
  EXPECT_EQ(replies[0]->bytes.size(), 2U);
  ASSERT_TRUE(replies[1].has_value());
  EXPECT_EQ(replies[1]->kind, ReplyKind::kFinal);
  EXPECT_EQ(replies[1]->block, 1U);
  EXPECT_EQ(replies[1]->bytes, FinalAnswer(d)) << "CRC over the two blocks taken, then FZ";
  EXPECT_FALSE(replies[2].has_value());

  EXPECT_EQ(d.image().size(), 2 * kBlockSize);
  EXPECT_EQ(d.crc(), Crc16Update(kCrc16Init, d.image()));
  EXPECT_EQ(d.phase(), Phase::kAwaitPusk);
  // Block 2 arrived after the final answer, so its bytes count as following the image; the PUSK
  // sent next does not add its own four.
  EXPECT_EQ(d.bytes_after_image(), kBlockSize);
  for (const char c : {'P', 'U', 'S', 'K'}) d.Consume(static_cast<std::uint8_t>(c));
  EXPECT_TRUE(d.pusk_seen());
  EXPECT_EQ(d.bytes_after_image(), kBlockSize);
}

TEST(NoFinal, LastBlockGetsAPlainCrcAndNothingMoreIsAnswered) {
  DeviceConfig config{.id_reply = {'I'}, .blocks = kBlocks};
  config.faults.no_final = true;
  Device d(config);
  const auto replies = Upload(d);
  ASSERT_TRUE(replies[kBlocks - 1].has_value());
  EXPECT_EQ(replies[kBlocks - 1]->kind, ReplyKind::kBlock);
  std::vector<std::uint8_t> crc_only = TrueAnswer(d, kBlocks - 1);
  crc_only.resize(2);
  EXPECT_EQ(replies[kBlocks - 1]->bytes, crc_only);
  for (const char c : std::string_view("xyPUSK")) {
    EXPECT_FALSE(d.Consume(static_cast<std::uint8_t>(c)).reply.has_value());
  }
  EXPECT_EQ(d.image().size(), kBlocks * kBlockSize);
  EXPECT_EQ(d.bytes_after_image(), 2U);
  // A host that sends "PUSK" without having seen "FZ" is caught by this.
  EXPECT_TRUE(d.pusk_seen());
}

struct AfterImageCase {
  const char* name;
  std::string_view sent;
  std::uint64_t after_image;
  std::uint64_t stray;
  std::uint64_t after_pusk;
  bool pusk;
};

class AfterImageTest : public testing::TestWithParam<AfterImageCase> {};

TEST_P(AfterImageTest, CountsWhatFollowsTheImage) {
  const AfterImageCase& c = GetParam();
  Device d({.id_reply = {'I'}, .blocks = kBlocks});
  Upload(d);
  for (const char ch : c.sent) d.Consume(static_cast<std::uint8_t>(ch));
  EXPECT_EQ(d.bytes_after_image(), c.after_image);
  EXPECT_EQ(d.stray_bytes(), c.stray);
  EXPECT_EQ(d.bytes_after_pusk(), c.after_pusk);
  EXPECT_EQ(d.pusk_seen(), c.pusk);
  EXPECT_EQ(d.image().size(), kBlocks * kBlockSize);
}

// A started PUSK counts as bytes after the image until it completes: PUS gives 3, PUSK gives 0. It
// becomes stray only once broken, so PUPUSK has 2 stray bytes from its first PU while PUS has
// none. Bytes after a completed PUSK go to a separate count, as the 4 in pusk_twice shows.
INSTANTIATE_TEST_SUITE_P(Tails, AfterImageTest,
                         testing::Values(AfterImageCase{"nothing", "", 0, 0, 0, false},
                                         AfterImageCase{"exactly_pusk", "PUSK", 0, 0, 0, true},
                                         AfterImageCase{"unfinished_pusk", "PUS", 3, 0, 0, false},
                                         AfterImageCase{"noise_then_pusk", "xPUSK", 1, 1, 0, true},
                                         AfterImageCase{"broken_then_pusk", "PUPUSK", 2, 2, 0,
                                                        true},
                                         AfterImageCase{"pusk_twice", "PUSKPUSK", 0, 0, 4, true},
                                         AfterImageCase{"noise_only", "abcdef", 6, 6, 0, false}),
                         [](const auto& p) { return p.param.name; });

TEST(SplitIdentification, EveryQueryCarriesTheCut) {
  DeviceConfig config{.id_reply = Bytes("QUORVANDELL A1 8.5"), .blocks = kBlocks};
  config.faults.split_id_after = 7;
  Device d(config);
  int answers = 0;
  for (const char c : std::string_view("VERSVERS")) {
    const auto reply = d.Consume(static_cast<std::uint8_t>(c)).reply;
    if (!reply) continue;
    ++answers;
    EXPECT_EQ(reply->kind, ReplyKind::kIdentification);
    EXPECT_EQ(reply->bytes, Bytes("QUORVANDELL A1 8.5"));
    // The bytes stay whole and split_after merely says where to cut them, here between QUORVAN and
    // DELL.
    EXPECT_EQ(reply->split_after, 7U);
  }
  EXPECT_EQ(answers, 2);
  // Blocks are not affected.
  for (std::size_t i = 0; i < kBlockSize - 1; ++i) d.Consume(0);
  // The loop above stops one byte short, because the reply comes with the byte that completes the
  // block and would be dropped there.
  const auto block = d.Consume(0).reply;
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(block->split_after, 0U);
}

TEST(Garbage, IsLongAndDiffersPerBlock) {
  EXPECT_EQ(GarbageFor(0).size(), kGarbageLength);
  EXPECT_NE(GarbageFor(0), GarbageFor(1));
  // The fault test calls GarbageFor again to build its expected bytes, so the same block number
  // must give the same result.
  EXPECT_EQ(GarbageFor(7), GarbageFor(7));
}

}  // namespace
}  // namespace devsim
