/*
 * Feeds a simulated bootloader byte by byte and checks its replies, phase and counters from the
 * first query to what follows the upload. The device waits for "VERS", takes an image in blocks,
 * then waits for "PUSK", so a test sends the query and then the blocks to reach the state it is
 * about. Feed keeps replies alone; tests that look at notes call Consume themselves.
 */
#include "device.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "crc16.h"

namespace devsim {
namespace {

const std::vector<std::uint8_t> kId = {'Q', ' ', 'A', ' ', '1'};

std::vector<Reply> Feed(Device& d, std::string_view bytes) {
  std::vector<Reply> replies;
  for (const char c : bytes) {
    if (auto r = d.Consume(static_cast<std::uint8_t>(c)).reply) replies.push_back(*r);
  }
  return replies;
}

// The length travels with the pointer, so zero bytes in a block are passed on and do not end the
// data.
std::vector<Reply> Feed(Device& d, const std::vector<std::uint8_t>& bytes) {
  return Feed(d, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Neighbouring bytes differ by 7 modulo 256, so neither "VERS" nor "PUSK" can occur inside a
// block. Block(0) starts 0, 7, 14 and Block(1) starts 13, 20, 27, which makes a mix-up of the two
// show.
std::vector<std::uint8_t> Block(std::uint32_t index) {
  std::vector<std::uint8_t> b(kBlockSize);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 7 + index * 13);
  return b;
}

// High byte first: 0x1234 becomes 0x12, 0x34.
std::vector<std::uint8_t> CrcBytes(std::uint16_t crc) {
  return {static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc & 0xFF)};
}

TEST(Device, AnswersQueryWithIdentification) {
  Device d({.id_reply = kId});
  const auto replies = Feed(d, "VERS");
  ASSERT_EQ(replies.size(), 1U);
  EXPECT_EQ(replies[0].kind, ReplyKind::kIdentification);
  EXPECT_EQ(replies[0].bytes, kId);
  EXPECT_EQ(d.queries(), 1U);
  EXPECT_EQ(d.phase(), Phase::kAwaitImage);
}

TEST(Device, FindsQueryAfterNoise) {
  Device d({.id_reply = kId});
  EXPECT_EQ(Feed(d, "xxVEVERS").size(), 1U);
  // The second 'V' breaks the match begun by the first, so "xx" and the first "VE" are ignored.
  EXPECT_EQ(d.ignored_bytes(), 4U);
}

TEST(Device, StaysQuietWithoutQuery) {
  Device d({.id_reply = kId});
  EXPECT_TRUE(Feed(d, "VERVESRVE").empty());
  EXPECT_EQ(d.phase(), Phase::kAwaitQuery);
  EXPECT_TRUE(d.image().empty());
}

TEST(Device, AnswersRepeatedQueryBeforeImage) {
  Device d({.id_reply = kId});
  EXPECT_EQ(Feed(d, "VERSVERS").size(), 2U);
  EXPECT_EQ(d.queries(), 2U);
  EXPECT_TRUE(d.image().empty());
}

TEST(Device, HeldQueryPrefixTurnsOutToBeImage) {
  Device d({.id_reply = kId});
  Feed(d, "VERS");
  EXPECT_TRUE(Feed(d, "VERX").empty());
  // "VER" could still grow into a query and is held; the 'X' settles it, and the held bytes must
  // enter image and CRC in the order they came.
  EXPECT_EQ(d.image(), (std::vector<std::uint8_t>{'V', 'E', 'R', 'X'}));
  EXPECT_EQ(d.crc(), Crc16Update(kCrc16Init, d.image()));
}

TEST(Device, QueryInsideImageIsData) {
  Device d({.id_reply = kId});
  Feed(d, "VERSx");
  EXPECT_TRUE(Feed(d, "VERS").empty());
  // The 'x' began the image, so the four bytes after it are data: 1 + 4.
  EXPECT_EQ(d.image().size(), 5U);
  EXPECT_EQ(d.queries(), 1U);
}

TEST(Device, NotesImageAndBlockStarts) {
  Device d({.id_reply = kId, .blocks = 3});
  Feed(d, "VERS");
  EXPECT_EQ(d.Consume(0).note, Note::kImageStarted);
  // Bytes 1 to 255 carry no note, not even the one that completes the block; the next block is
  // announced by its own first byte.
  for (std::size_t i = 1; i < kBlockSize; ++i) EXPECT_EQ(d.Consume(0).note, Note::kNone);
  const Outcome second = d.Consume(0);
  EXPECT_EQ(second.note, Note::kBlockStarted);
  EXPECT_EQ(second.block, 1U);
}

TEST(Device, FullUploadAnswersEveryBlockWithRunningCrc) {
  Device d({.id_reply = kId});
  Feed(d, "VERS");
  std::vector<std::uint8_t> sent;
  std::uint16_t crc = kCrc16Init;
  for (std::uint32_t k = 0; k < kDefaultBlocks; ++k) {
    const auto block = Block(k);
    sent.insert(sent.end(), block.begin(), block.end());
    // Carried on from the previous block, so a reply covers the image so far and not its own block
    // alone.
    crc = Crc16Update(crc, block);
    const auto replies = Feed(d, block);
    ASSERT_EQ(replies.size(), 1U) << "block " << k;
    auto expected = CrcBytes(crc);
    const bool last = k + 1 == kDefaultBlocks;
    if (last) {
      expected.push_back(0x46);
      expected.push_back(0x5A);
    }
    EXPECT_EQ(replies[0].bytes, expected) << "block " << k;
    EXPECT_EQ(replies[0].kind, last ? ReplyKind::kFinal : ReplyKind::kBlock);
    EXPECT_EQ(replies[0].block, k);
  }
  EXPECT_EQ(d.image(), sent);
  EXPECT_EQ(d.image().size(), 130048U);
  EXPECT_EQ(d.phase(), Phase::kAwaitPusk);
}

// One block is the whole image here, so SetUp leaves the device waiting for "PUSK".
class AfterLastBlock : public testing::Test {
 protected:
  void SetUp() override {
    Feed(d_, "VERS");
    Feed(d_, Block(0));
  }
  Device d_{{.id_reply = kId, .blocks = 1}};
};

TEST_F(AfterLastBlock, RecordsPuskAndWhatFollows) {
  Outcome last;
  // After the loop, last holds the outcome of the 'K' that completes the word.
  for (const char c : std::string_view("PUSK")) last = d_.Consume(static_cast<std::uint8_t>(c));
  EXPECT_EQ(last.note, Note::kPuskSeen);
  EXPECT_TRUE(d_.pusk_seen());
  EXPECT_TRUE(Feed(d_, "abc").empty());
  EXPECT_EQ(d_.bytes_after_pusk(), 3U);
  EXPECT_EQ(d_.stray_bytes(), 0U);
  EXPECT_EQ(d_.image().size(), kBlockSize);
}

TEST_F(AfterLastBlock, CountsStrayBytesBeforePusk) {
  Feed(d_, "zzPUPUSK");
  EXPECT_TRUE(d_.pusk_seen());
  // "zzPU" is stray: the second 'P' starts the match anew.
  EXPECT_EQ(d_.stray_bytes(), 4U);
  EXPECT_EQ(d_.image().size(), kBlockSize);
}

// New firmware that stays connected answers "VERS" again; only whole queries are answered, and
// every byte still counts as one after "PUSK".
TEST(Device, NewFirmwareAnswersQueriesAfterPusk) {
  const std::vector<std::uint8_t> newId = {'Q', ' ', 'A', ' ', '2'};
  Device d({.id_reply = kId, .after_pusk_id = newId, .blocks = 1});
  Feed(d, "VERS");
  Feed(d, Block(0));
  EXPECT_TRUE(Feed(d, "PUSK").empty());
  const auto replies = Feed(d, "VERSxVEVERS");
  ASSERT_EQ(replies.size(), 2U);
  EXPECT_EQ(replies[0].bytes, newId);
  EXPECT_EQ(replies[1].kind, ReplyKind::kIdentification);
  EXPECT_EQ(d.queries_after_pusk(), 2U);
  EXPECT_EQ(d.bytes_after_pusk(), 11U);
  // Queries after "PUSK" have their own counter; this one stays at the query before the upload.
  EXPECT_EQ(d.queries(), 1U);
}

}  // namespace
}  // namespace devsim
