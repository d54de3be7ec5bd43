#include "run_record.h"

#include <gtest/gtest.h>

#include <string>

#include "report.h"

namespace devsim {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

const TimePoint kStart = TimePoint(std::chrono::seconds(50));

Reply BlockReply(std::uint32_t block) {
  return {.kind = ReplyKind::kBlock, .block = block, .bytes = {1, 2}};
}

class RunRecordTest : public testing::Test {
 protected:
  Device device_{{.id_reply = {'I'}, .blocks = 4}};
  RunRecord record_{kStart, 4};
};

TEST_F(RunRecordTest, TurnaroundIsMedianOfHostGaps) {
  const microseconds gaps[] = {microseconds(300), microseconds(100), microseconds(900)};
  TimePoint t = kStart;
  for (std::uint32_t k = 0; k < 3; ++k) {
    t += milliseconds(10);
    record_.ReplyDelivered(BlockReply(k), t);
    t += gaps[k];
    record_.BlockStarted(k + 1, t);
  }
  const Report r = record_.Build(device_);
  EXPECT_EQ(r.reply_to_next_block_samples, 3U);
  EXPECT_DOUBLE_EQ(*r.reply_to_next_block_us, 300.0);
  EXPECT_DOUBLE_EQ(*r.reply_to_next_block_max_us, 900.0);
  EXPECT_EQ(r.blocks_answered, 3U);
}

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
  record_.ReplyDelivered({.kind = ReplyKind::kFinal, .block = 3, .bytes = {1, 2, 'F', 'Z'}},
                         kStart + milliseconds(40));
  const Report r = record_.Build(device_);
  EXPECT_DOUBLE_EQ(*r.first_byte_ms, 12.0);
  EXPECT_DOUBLE_EQ(*r.final_ms, 40.0);
  EXPECT_TRUE(r.final_sent);
  EXPECT_FALSE(r.pusk_ms.has_value());
}

TEST_F(RunRecordTest, SilentAnswerIsNotCounted) {
  record_.ReplyDelivered({.kind = ReplyKind::kBlock, .block = 0, .hang_up_after = true}, kStart);
  EXPECT_EQ(record_.Build(device_).blocks_answered, 0U);
}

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
  EXPECT_NE(json.find("\"reply_to_next_block_samples\": 0\n}"), std::string::npos);
}

}  // namespace
}  // namespace devsim
