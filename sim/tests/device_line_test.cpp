// How one device behaves as a production line meets it: late, slow to boot, talkative, and
// still listening after a failed block.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "crc16.h"
#include "device.h"

namespace devsim {
namespace {

const std::vector<std::uint8_t> kId = {'Q', ' ', 'A', ' ', '1'};
const std::vector<std::uint8_t> kNewId = {'Q', ' ', 'A', ' ', '2'};

std::vector<std::uint8_t> Bytes(std::string_view s) {
  return {s.begin(), s.end()};
}

std::vector<Reply> Feed(Device& d, const std::vector<std::uint8_t>& bytes) {
  std::vector<Reply> replies;
  for (const std::uint8_t b : bytes) {
    if (auto r = d.Consume(b).reply) replies.push_back(*r);
  }
  return replies;
}

std::vector<std::uint8_t> Block(std::uint32_t index) {
  std::vector<std::uint8_t> b(kBlockSize);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 5 + index);
  return b;
}

// A device that has just taken its whole one-block image and "PUSK".
Device Updated(DeviceConfig config) {
  config.blocks = 1;
  Device d(std::move(config));
  Feed(d, Bytes("VERS"));
  Feed(d, Block(0));
  Feed(d, Bytes("PUSK"));
  return d;
}

TEST(DeviceDelays, IdentificationCarriesItsDelayAndBlocksTheirs) {
  Device d({.id_reply = kId,
            .blocks = 3,
            .faults = {.late_at = {1}},
            .id_delay_ms = 600,
            .late_ms = 4500});
  const auto id = Feed(d, Bytes("VERS"));
  ASSERT_EQ(id.size(), 1U);
  EXPECT_EQ(id[0].delay_ms, 600U);
  std::vector<std::uint32_t> delays;
  for (std::uint32_t k = 0; k < 3; ++k) {
    for (const Reply& r : Feed(d, Block(k))) delays.push_back(r.delay_ms);
  }
  EXPECT_EQ(delays, (std::vector<std::uint32_t>{0, 4500, 0}));
}

TEST(DeviceDelays, TrailerFollowsTheIdentificationInTheSameAnswer) {
  Device d({.id_reply = kId, .id_trailer = Bytes("\r\nlog")});
  const auto replies = Feed(d, Bytes("VERSVERS"));
  ASSERT_EQ(replies.size(), 2U);
  for (const Reply& r : replies) EXPECT_EQ(r.bytes, Bytes("Q A 1\r\nlog"));
}

TEST(DeviceBoot, SlowFirmwareIgnoresQueriesUntilBooted) {
  Device d = Updated({.id_reply = kId, .after_pusk_id = kNewId, .slow_boot = true});
  EXPECT_TRUE(d.booting());
  EXPECT_TRUE(Feed(d, Bytes("VERSVE")).empty());
  d.Booted();
  // The half query heard while booting does not combine with what follows.
  EXPECT_TRUE(Feed(d, Bytes("RS")).empty());
  const auto replies = Feed(d, Bytes("VERS"));
  ASSERT_EQ(replies.size(), 1U);
  EXPECT_EQ(replies[0].bytes, kNewId);
  EXPECT_EQ(d.bytes_while_booting(), 6U);
  EXPECT_EQ(d.bytes_after_pusk(), 12U);
  EXPECT_EQ(d.queries_after_pusk(), 1U);
}

TEST(DeviceBoot, FastFirmwareAnswersAtOnce) {
  Device d = Updated({.id_reply = kId, .after_pusk_id = kNewId});
  EXPECT_FALSE(d.booting());
  EXPECT_EQ(Feed(d, Bytes("VERS")).size(), 1U);
  EXPECT_EQ(d.bytes_while_booting(), 0U);
}

// A bootloader that answered a block wrongly is still in the middle of its image: whatever the
// host sends next, "VERS" included, is image data, and every 256 bytes get a CRC.
TEST(DeviceAfterFailure, QueriesBecomeImageDataAnsweredPerBlock) {
  Device d({.id_reply = kId, .blocks = 4, .faults = {.wrong_crc_at = {1}}});
  Feed(d, Bytes("VERS"));
  Feed(d, Block(0));
  const auto failed = Feed(d, Block(1));
  ASSERT_EQ(failed.size(), 1U);
  EXPECT_NE(failed[0].bytes, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(d.crc() >> 8),
                                                        static_cast<std::uint8_t>(d.crc())}));

  std::vector<std::uint8_t> queries;
  for (int i = 0; i < 64; ++i) {
    const auto vers = Bytes("VERS");
    queries.insert(queries.end(), vers.begin(), vers.end());
  }
  const std::vector<std::uint8_t> first(queries.begin(), queries.end() - 1);
  EXPECT_TRUE(Feed(d, first).empty());
  const auto answer = Feed(d, {queries.back()});
  ASSERT_EQ(answer.size(), 1U);
  EXPECT_EQ(answer[0].kind, ReplyKind::kBlock);
  EXPECT_EQ(answer[0].block, 2U);
  std::vector<std::uint8_t> image = Block(0);
  const auto b1 = Block(1);
  image.insert(image.end(), b1.begin(), b1.end());
  image.insert(image.end(), queries.begin(), queries.end());
  const std::uint16_t crc = Crc16Update(kCrc16Init, image);
  EXPECT_EQ(answer[0].bytes, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(crc >> 8),
                                                        static_cast<std::uint8_t>(crc & 0xFF)}));
  EXPECT_EQ(d.image(), image);
  EXPECT_EQ(d.queries(), 1U);
}

}  // namespace
}  // namespace devsim
