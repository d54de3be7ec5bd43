// A strict bootloader against a lenient one, stray bytes after an identification, and what a
// running firmware was written rather than asked.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "crc16.h"
#include "device.h"

namespace devsim {
namespace {

const std::vector<std::uint8_t> kId = {'Q', ' ', 'A', ' ', '1'};

std::vector<std::uint8_t> Bytes(std::string_view s) {
  return {s.begin(), s.end()};
}

std::vector<std::uint8_t> Block() {
  std::vector<std::uint8_t> b(kBlockSize);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 5 + 3);
  return b;
}

struct Heard {
  std::vector<Reply> identifications;
  std::vector<Reply> blocks;
};

Heard Feed(Device& d, const std::vector<std::uint8_t>& bytes) {
  Heard heard;
  for (const std::uint8_t b : bytes) {
    if (auto r = d.Consume(b).reply) {
      (r->kind == ReplyKind::kIdentification ? heard.identifications : heard.blocks).push_back(*r);
    }
  }
  return heard;
}

std::vector<std::uint8_t> Concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct StrictCase {
  const char* name;
  bool strict;
  // What the host sends after the "VERS" that the device answers.
  std::vector<std::uint8_t> then;
  std::size_t identifications;  // answers to the whole exchange, the first "VERS" included
  // The image as the device took it (its first block, when it is that long).
  std::vector<std::uint8_t> image;
  std::uint32_t queries_in_image;
};

class StrictTest : public testing::TestWithParam<StrictCase> {};

// The difference between the two is everything a host sends between the answer and the image.
TEST_P(StrictTest, TakesWhatFollowsItsAnswer) {
  const StrictCase& c = GetParam();
  Device d({.id_reply = kId, .strict = c.strict, .blocks = 2});
  const Heard heard = Feed(d, Concat(Bytes("VERS"), c.then));
  EXPECT_EQ(heard.identifications.size(), c.identifications);
  for (const Reply& r : heard.identifications) EXPECT_EQ(r.bytes, kId);
  EXPECT_EQ(d.image(), c.image);
  EXPECT_EQ(d.queries(), c.identifications);
  EXPECT_EQ(d.queries_in_image(), c.queries_in_image);
  EXPECT_EQ(d.crc(), Crc16Update(kCrc16Init, d.image()));
  // A block is answered once 256 bytes have come, whoever meant them as what.
  EXPECT_EQ(heard.blocks.size(), d.image().size() / kBlockSize);
}

INSTANTIATE_TEST_SUITE_P(
    Device, StrictTest,
    testing::Values(
        StrictCase{"lenient_answers_a_second_query", false, Concat(Bytes("VERS"), Block()), 2,
                   Block(), 0},
        StrictCase{"strict_takes_a_second_query_as_image", true, Concat(Bytes("VERS"), Block()), 1,
                   Concat(Bytes("VERS"), Block()), 1},
        StrictCase{"strict_takes_queries_one_after_another", true, Bytes("VERSVERSVE"), 1,
                   Bytes("VERSVERSVE"), 2},
        StrictCase{"lenient_holds_a_prefix_until_it_is_no_query", false, Bytes("VERSVEx"), 2,
                   Bytes("VEx"), 0},
        StrictCase{"strict_holds_nothing_back", true, Bytes("VERSVEx"), 1, Bytes("VERSVEx"), 1},
        StrictCase{"strict_image_that_never_asks", true, Block(), 1, Block(), 0},
        StrictCase{"lenient_query_inside_an_image_is_data", false,
                   Concat(Bytes("x"), Bytes("VERSVERS")), 1, Bytes("xVERSVERS"), 2}),
    [](const auto& p) { return p.param.name; });

// Noise is held back while a device takes an image: a strict bootloader takes one from its
// answer on, a lenient one from the first image byte.
TEST(Device, TakesAnImageFromItsAnswerWhenStrict) {
  for (const bool strict : {false, true}) {
    SCOPED_TRACE(strict);
    Device d({.id_reply = kId, .strict = strict, .blocks = 1});
    EXPECT_FALSE(d.taking_image());
    Feed(d, Bytes("VERS"));
    EXPECT_EQ(d.taking_image(), strict);
    Feed(d, Block());
    EXPECT_EQ(d.phase(), Phase::kAwaitPusk);
    EXPECT_TRUE(d.taking_image());
    Feed(d, Bytes("PUSK"));
    EXPECT_FALSE(d.taking_image());
  }
}

// "8.5." or "8.5\r\n" as a careless firmware or a noisy line gives it: the same bytes after
// every identification, the bootloader's and the new firmware's.
TEST(Device, StrayBytesFollowEveryIdentification) {
  const std::vector<std::uint8_t> stray = {'.', 0xFF};
  Device d({.id_reply = kId,
            .id_trailer = Bytes("log"),
            .after_pusk_id = Bytes("Q A 2\r\n"),
            .id_stray = stray,
            .blocks = 1});
  const Heard first = Feed(d, Bytes("VERS"));
  ASSERT_EQ(first.identifications.size(), 1U);
  EXPECT_EQ(first.identifications[0].bytes, Concat(Concat(kId, Bytes("log")), stray));
  Feed(d, Block());
  Feed(d, Bytes("PUSK"));
  const Heard after = Feed(d, Bytes("VERS"));
  ASSERT_EQ(after.identifications.size(), 1U);
  EXPECT_EQ(after.identifications[0].bytes, Concat(Bytes("Q A 2\r\n"), stray));
}

struct AfterPuskCase {
  const char* name;
  std::vector<std::uint8_t> after_pusk_id;
  bool slow_boot;
  std::size_t answers;
};

class WrittenAfterPuskTest : public testing::TestWithParam<AfterPuskCase> {};

// Whether a byte after "PUSK" was a question or data does not depend on whether the firmware
// listens: a silent one and a booting one are written to just the same.
TEST_P(WrittenAfterPuskTest, CountsDataApartFromQuestions) {
  const AfterPuskCase& c = GetParam();
  Device d(
      {.id_reply = kId, .after_pusk_id = c.after_pusk_id, .blocks = 1, .slow_boot = c.slow_boot});
  Feed(d, Concat(Concat(Bytes("VERS"), Block()), Bytes("PUSK")));
  EXPECT_EQ(d.data_after_pusk(), 0U);
  const Heard heard = Feed(d, Bytes("VERSabVEVERSVE"));
  EXPECT_EQ(heard.identifications.size(), c.answers);
  EXPECT_EQ(d.bytes_after_pusk(), 14U);
  // "ab" and the "VE" that turned out no question; the trailing "VE" may still become one.
  EXPECT_EQ(d.data_after_pusk(), 4U);
  Feed(d, Block());
  EXPECT_EQ(d.data_after_pusk(), 4U + 2U + kBlockSize);
  EXPECT_EQ(d.queries_in_image(), 0U);
}

INSTANTIATE_TEST_SUITE_P(Device, WrittenAfterPuskTest,
                         testing::Values(AfterPuskCase{"answering", Bytes("Q A 2"), false, 2},
                                         AfterPuskCase{"silent", {}, false, 0},
                                         AfterPuskCase{"booting", Bytes("Q A 2"), true, 0}),
                         [](const auto& p) { return p.param.name; });

}  // namespace
}  // namespace devsim
