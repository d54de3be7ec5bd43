/*
 * Feeds RunRecord hand-made events with explicit time points, then checks the Report that Build
 * assembles and the text ToJson makes of it. No test waits on a clock, so each expected time
 * follows from the numbers in the test. A report has two sources: the record knows what was
 * delivered and when, while the Device passed to Build supplies the counts of the bytes it
 * consumed. The fixture tests leave the device unfed and look at the record's share. The
 * ReportFromDevice tests feed the device byte by byte, and the ReportJson tests fill a Report by
 * hand.
 */
#include "run_record.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report.h"

namespace devsim {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// Kept away from the clock's zero so that a time not measured from the start shows up: an event 12
// ms in must be reported as 12, not as 50012.
const TimePoint kStart = TimePoint(std::chrono::seconds(50));

// The two bytes only have to be there: a reply without bytes counts as no answer, so an empty one
// would change blocks_answered and the final fields.
Reply BlockReply(std::uint32_t block) {
  return {.kind = ReplyKind::kBlock, .block = block, .bytes = {1, 2}};
}

class RunRecordTest : public testing::Test {
 protected:
  // No test of this fixture feeds this device, so the counts it adds to a report are those of an
  // untouched one.
  Device device_{{.id_reply = {'I'}, .blocks = 4}};
  // kStart is the zero of the reported times, and 4 repeats the block count of device_.
  RunRecord record_{kStart, 4};
};

// The gaps are out of order on purpose: sorted they are 100, 300, 900, so the median is 300, while
// the mean would be about 433 and the last gap is 900. The longest gap is reported on its own.
TEST_F(RunRecordTest, TurnaroundIsMedianOfHostGaps) {
  const microseconds gaps[] = {microseconds(300), microseconds(100), microseconds(900)};
  TimePoint t = kStart;
  for (std::uint32_t k = 0; k < 3; ++k) {
    // Time the device spends before answering is not the host's turnaround. If these 10 ms leaked
    // into a sample, it would be above 10000 us.
    t += milliseconds(10);
    record_.ReplyDelivered(BlockReply(k), t);
    t += gaps[k];
    // A sample pairs the answer to block k with the start of block k + 1. For k = 0 the answer
    // leaves at 10 ms and block 1 starts at 10.3 ms, which gives 300 us.
    record_.BlockStarted(k + 1, t);
  }
  const Report r = record_.Build(device_);
  EXPECT_EQ(r.reply_to_next_block_samples, 3U);
  EXPECT_DOUBLE_EQ(*r.reply_to_next_block_us, 300.0);
  EXPECT_DOUBLE_EQ(*r.reply_to_next_block_max_us, 900.0);
  EXPECT_EQ(r.blocks_answered, 3U);
}

// A gap needs an answer to the block just before, given no later than the new block's start. Block
// 2 starts at 4 ms although block 1 is answered at 5 ms, so its gap would be -1 ms. It is left out
// altogether, not counted as zero, and with no samples the median is empty.
TEST_F(RunRecordTest, NoSampleWithoutAnEarlierAnswer) {
  record_.BlockStarted(1, kStart + milliseconds(1));  // block 0 was never answered
  record_.ReplyDelivered(BlockReply(1), kStart + milliseconds(5));
  record_.BlockStarted(2, kStart + milliseconds(4));  // host did not wait for the answer
  const Report r = record_.Build(device_);
  EXPECT_EQ(r.reply_to_next_block_samples, 0U);
  EXPECT_FALSE(r.reply_to_next_block_us.has_value());
}

TEST_F(RunRecordTest, TimesAreMillisecondsSinceStart) {
  record_.ImageStarted(kStart + milliseconds(12));
  // A final reply with bytes sets both final_ms and final_sent; block 3 is the last of the four.
  record_.ReplyDelivered({.kind = ReplyKind::kFinal, .block = 3, .bytes = {1, 2, 'F', 'Z'}},
                         kStart + milliseconds(40));
  const Report r = record_.Build(device_);
  EXPECT_DOUBLE_EQ(*r.first_byte_ms, 12.0);
  EXPECT_DOUBLE_EQ(*r.final_ms, 40.0);
  EXPECT_TRUE(r.final_sent);
  // The record was told of no "PUSK", so its time stays empty and does not read as 0 ms.
  EXPECT_FALSE(r.pusk_ms.has_value());
}

// One run of replies and the block the report must name as final. The name becomes part of the
// test's name, so it has to be unique and made of letters, digits and underscores.
struct FinalCase {
  const char* name;
  std::vector<Reply> delivered;
  // Empty means that no final answer went out, which is also what final_sent is checked against.
  std::optional<std::uint32_t> final_at_block;
};

class FinalAtBlockTest : public testing::TestWithParam<FinalCase> {};

TEST_P(FinalAtBlockTest, NamesTheBlockAnsweredAsLast) {
  Device device({.id_reply = {'I'}, .blocks = 4});
  RunRecord record(kStart, 4);
  TimePoint t = kStart;
  // The time is advanced before each call, so the replies go out at 1, 2, 3... ms after the start,
  // in the order of the list.
  for (const Reply& r : GetParam().delivered) record.ReplyDelivered(r, t += milliseconds(1));
  const Report r = record.Build(device);
  EXPECT_EQ(r.final_at_block, GetParam().final_at_block);
  EXPECT_EQ(r.final_sent, GetParam().final_at_block.has_value());
}

// The same two leading bytes as BlockReply, then the "FZ" that marks the final answer.
Reply FinalReply(std::uint32_t block) {
  return {.kind = ReplyKind::kFinal, .block = block, .bytes = {1, 2, 'F', 'Z'}};
}

// "early" finishes at block 1 of 4, so the field must come from the reply and not from the image
// length. "silent_final" is of the final kind but carries no bytes: nothing reached the host, so
// no final block is named. The closing {} is an empty optional, not block 0.
INSTANTIATE_TEST_SUITE_P(
    Finals, FinalAtBlockTest,
    testing::Values(
        FinalCase{"last_block", {BlockReply(0), BlockReply(1), BlockReply(2), FinalReply(3)}, 3},
        FinalCase{"early", {BlockReply(0), FinalReply(1)}, 1},
        FinalCase{"none", {BlockReply(0), BlockReply(1), BlockReply(2), BlockReply(3)}, {}},
        FinalCase{"silent_final", {BlockReply(0), {.kind = ReplyKind::kFinal, .block = 1}}, {}}),
    [](const auto& p) { return p.param.name; });

TEST_F(RunRecordTest, StallAndTheDevicesCountsReachTheReport) {
  // Building a report does not close the record: the stall that follows still reaches the next
  // one.
  EXPECT_FALSE(record_.Build(device_).stalled);
  record_.Stalled();
  const Report r = record_.Build(device_);
  EXPECT_TRUE(r.stalled);
  EXPECT_EQ(r.bytes_after_image, 0U);
}

// After a restart the report speaks of the new session alone, and counts the restart.
TEST_F(RunRecordTest, ARestartForgetsTheSessionBeforeIt) {
  // These three calls leave one trace each: a first-byte time, an answered block and a 1 ms
  // turnaround sample. The restart has to drop all three.
  record_.ImageStarted(kStart + milliseconds(5));
  record_.ReplyDelivered(BlockReply(0), kStart + milliseconds(10));
  record_.BlockStarted(1, kStart + milliseconds(11));
  record_.Restarted();
  const Report r = record_.Build(device_);
  EXPECT_EQ(r.restarts, 1U);
  EXPECT_EQ(r.blocks_answered, 0U);
  EXPECT_FALSE(r.first_byte_ms.has_value());
  EXPECT_EQ(r.reply_to_next_block_samples, 0U);
  // The comma in the searched text ends the number, so 10 or 12 would not pass for 1.
  EXPECT_NE(ToJson(r).find("\"restarts\": 1,"), std::string::npos);
}

TEST(ReportFromDevice, BytesAfterImageComeFromTheDevice) {
  Device device({.id_reply = {'I'}, .blocks = 1});
  // The query is not image data. If its four bytes counted, the zeros below would run four bytes
  // past the single block and bytes_after_image would be 7.
  for (const char c : std::string_view("VERS")) device.Consume(static_cast<std::uint8_t>(c));
  for (std::size_t i = 0; i < kBlockSize; ++i) device.Consume(0);
  // All three bytes come after the image, but "PU" may still grow into "PUSK", so only the 'x' is
  // stray.
  for (const char c : std::string_view("xPU")) device.Consume(static_cast<std::uint8_t>(c));
  // The record has seen no event at all, so both counts can only come from the device.
  const Report r = RunRecord(kStart, 1).Build(device);
  EXPECT_EQ(r.bytes_after_image, 3U);
  EXPECT_EQ(r.stray_bytes, 1U);
}

// What a strict bootloader took as image and what a running firmware was written reach the
// report; the noise a device made survives a restart of its image session.
TEST(ReportFromDevice, QuestionsTakenAsImageAndDataAfterPusk) {
  Device device({.id_reply = {'I'}, .strict = true, .blocks = 1});
  RunRecord record(kStart, 1);
  record.NoiseSent();
  // The first "VERS" is answered. From then on a strict device takes everything as image, so the
  // second one fills the first four bytes of the block and counts in queries_in_image, not in
  // queries.
  for (const char c : std::string_view("VERSVERS")) device.Consume(static_cast<std::uint8_t>(c));
  // Four bytes fewer than a block, as the second "VERS" already holds those places. A full block
  // of zeros would push four of them past the image.
  for (std::size_t i = 0; i < kBlockSize - 4; ++i) device.Consume(0);
  // After "PUSK" come six bytes: four form a "VERS" and only "xy" is data, hence 6 and 2 below.
  for (const char c : std::string_view("PUSKVERSxy")) device.Consume(static_cast<std::uint8_t>(c));
  // Only the record is restarted. The device keeps its counts, and the noise noted before and
  // after this call adds up to 2.
  record.Restarted();
  record.NoiseSent();
  const Report r = record.Build(device);
  EXPECT_EQ(r.queries, 1U);
  EXPECT_EQ(r.queries_in_image, 1U);
  EXPECT_EQ(r.data_after_pusk, 2U);
  EXPECT_EQ(r.bytes_after_pusk, 6U);
  EXPECT_EQ(r.noise_bytes, 2U);
  const std::string json = ToJson(r);
  EXPECT_NE(json.find("\"queries_in_image\": 1,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"data_after_pusk\": 2,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"noise_bytes\": 2,"), std::string::npos) << json;
}

// A block reply without bytes is no answer even when it carries another effect, here the hang-up.
TEST_F(RunRecordTest, SilentAnswerIsNotCounted) {
  record_.ReplyDelivered({.kind = ReplyKind::kBlock, .block = 0, .hang_up_after = true}, kStart);
  EXPECT_EQ(record_.Build(device_).blocks_answered, 0U);
}

// A default Report with a few fields set shows both forms of an optional: null when empty, a bare
// number otherwise, with three decimals for a time (1.5 becomes 1.500).
TEST(ReportJson, WritesNullForMissingTimes) {
  Report r;
  r.queries = 2;
  r.final_sent = true;
  r.first_byte_ms = 1.5;
  const std::string json = ToJson(r);
  EXPECT_NE(json.find("\"queries\": 2,"), std::string::npos);
  EXPECT_NE(json.find("\"final_sent\": true,"), std::string::npos);
  EXPECT_NE(json.find("\"first_byte_ms\": 1.500,"), std::string::npos);
  EXPECT_NE(json.find("\"pusk_ms\": null,"), std::string::npos);
  EXPECT_NE(json.find("\"reply_to_next_block_samples\": 0,"), std::string::npos);
  // The missing comma and the brace pin port_hangups as the last field, so a field written after
  // it needs this line changed.
  EXPECT_NE(json.find("\"port_hangups\": 0\n}"), std::string::npos);
  EXPECT_NE(json.find("\"final_at_block\": null,"), std::string::npos);
  EXPECT_NE(json.find("\"stalled\": false,"), std::string::npos);
  EXPECT_NE(json.find("\"bytes_after_image\": 0,"), std::string::npos);
}

TEST(ReportJson, WritesNewFieldsWithValues) {
  Report r;
  r.final_at_block = 9;
  r.bytes_after_image = 256;
  r.stalled = true;
  const std::string json = ToJson(r);
  EXPECT_NE(json.find("\"final_at_block\": 9,"), std::string::npos);
  EXPECT_NE(json.find("\"bytes_after_image\": 256,"), std::string::npos);
  EXPECT_NE(json.find("\"stalled\": true,"), std::string::npos);
}

// The tests read the report as a flat object split at commas and braces, so a string must not
// hold one raw, nor a quote; and a byte outside printable ASCII is no valid JSON text on its own.
TEST(ReportJson, EscapesStringsForAFlatReader) {
  Report r;
  // Built as a byte list because of the 0x00 in the middle, where a C string would end. The space
  // and the 'z' check that ordinary characters after escaped ones pass through unchanged.
  r.identification = std::vector<std::uint8_t>{'A', ',', '}', '"', '\\', 0x00, 0xFF, ' ', 'z'};
  const std::string json = ToJson(r);
  // The raw literal keeps its backslashes, so the search is for the six characters of each escape
  // as they stand in the JSON text.
  EXPECT_NE(json.find(R"("identification": "A\u002c\u007d\u0022\u005c\u0000\u00ff z",)"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"after_pusk_identification\": null,"), std::string::npos);
  EXPECT_NE(json.find("\"device\": null,"), std::string::npos);
}

}  // namespace
}  // namespace devsim
