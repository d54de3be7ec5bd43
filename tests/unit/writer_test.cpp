#include <gtest/gtest.h>

#include "fake_clock.h"
#include "recorder.h"
#include "sample_image.h"
#include "writer/firmware_writer.h"

namespace {

using elements::Value;
using testing_support::I;
using testing_support::S;

struct WriterFixture : ::testing::Test {
  std::vector<std::uint8_t> image = testing_support::sampleImage();
  testing_support::FakeClock clock;
  testing_support::Recorder rec;
  std::string holder = "FFFF";
  std::string sent;            // every byte of onTransmit, in order
  std::uint16_t crc = 0xFFFF;  // what an honest device computes over `sent` image bytes
  std::size_t lineTakes = std::string::npos;  // the line refuses bytes past this many
  bool portOpen = true;                       // a closed port reports nothing
  writer::FirmwareWriter w{image, clock};

  WriterFixture() {
    w.onProgress.link(rec.input("progress"));
    w.onTransmit.link([this](const Value& v) {
      rec.events.push_back({"transmit", v});
      if (v.text() != "PUSK") crc = testing_support::referenceCrc(crc, v.text());
      if (!portOpen) return;
      const std::size_t room =
          lineTakes == std::string::npos
              ? v.text().size()
              : std::min(v.text().size(), lineTakes - std::min(lineTakes, sent.size()));
      sent += v.text().substr(0, room);
      w.doSent(I(static_cast<std::int32_t>(room)));
    });
    w.onSuccess.link(rec.input("success"));
    w.onFailure.link(rec.input("failure"));
    w.onCrc.link([this](const Value& v) {
      holder = v.text();
      rec.events.push_back({"crc", v});
    });
    w.onReceived.link(rec.input("received"));
    w.CrcText().link([this] { return Value::string(holder); });
    clock.onChange = [this](const char* what) { rec.events.push_back({what, Value()}); };
  }
  std::string goodReply() const { return testing_support::blockReply(crc); }
  std::string finalReply() const { return goodReply() + "FZ"; }
  // Answers blocks 0 to `last` - 1 correctly, so that block `last` is the one sent last.
  void acceptUpTo(int last) {
    for (int k = 0; k < last; ++k) reply(goodReply());
  }
  void reply(const std::string& chunk) { w.doReceive(S(chunk)); }
  int count(const std::string& point) const {
    int n = 0;
    for (const auto& e : rec.events) n += e.point == point;
    return n;
  }
  void ticks(int n) {
    for (int i = 0; i < n; ++i) w.doTick();
  }
};

TEST_F(WriterFixture, StartSendsBlockZeroInOneWriteThenItsCrcStepsThenStartsTheClock) {
  w.doStart(Value());
  ASSERT_EQ(rec.events.size(), 1u + 256 + 1);
  EXPECT_EQ(rec.events[0], (testing_support::Emitted{
                               "transmit", S(std::string(image.begin(), image.begin() + 256))}));
  for (int i = 1; i <= 256; ++i) EXPECT_EQ(rec.events[i].point, "crc") << i;
  EXPECT_EQ(rec.events.back().point, "start");
  EXPECT_EQ(holder, writer::crcToText(crc));
}

TEST_F(WriterFixture, BlockReplyGivesProgressThenTheNextBlockThenReceived) {
  w.doStart(Value());
  rec.events.clear();
  const std::string r = goodReply();
  reply(r);
  ASSERT_EQ(rec.events.front(), (testing_support::Emitted{"progress", I(1)}));
  EXPECT_EQ(count("transmit"), 1);
  EXPECT_EQ(rec.events.back(), (testing_support::Emitted{"received", S(r)}));
  EXPECT_EQ(sent, std::string(image.begin(), image.begin() + 512));
}

TEST_F(WriterFixture, WholeTransferSendsTheImageThenPuskThenSuccessThenStopsTheClock) {
  w.doStart(Value());
  std::vector<std::int32_t> progress;
  w.onProgress.link([&](const Value& v) { progress.push_back(v.asInteger()); });
  acceptUpTo(507);
  EXPECT_EQ(sent, std::string(image.begin(), image.end()));
  ASSERT_EQ(progress.size(), 507u);
  EXPECT_EQ(progress.front(), 1);
  EXPECT_EQ(progress.back(), 507);
  rec.events.clear();
  const std::string fin = finalReply();
  reply(fin);
  EXPECT_EQ(rec.points(), (std::vector<std::string>{"transmit", "success", "stop", "received"}));
  EXPECT_EQ(rec.events[0].value, S("PUSK"));
  EXPECT_EQ(rec.events[1].value, S(writer::bytesToHex(fin)));
  EXPECT_EQ(sent, std::string(image.begin(), image.end()) + "PUSK");
  ticks(10);
  EXPECT_EQ(count("failure"), 0);
}

// A real line brings a reply in pieces: however it is cut, the writer judges it whole.
struct SplitCase {
  const char* name;
  int block;                      // the block the reply answers
  std::vector<std::size_t> cuts;  // sizes of the pieces, in order
};

class ReplySplits : public WriterFixture, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(ReplySplits, AreGatheredIntoOneReply) {
  w.doStart(Value());
  acceptUpTo(GetParam().block);
  const bool last = GetParam().block == 507;
  const std::string whole = last ? finalReply() : goodReply();
  rec.events.clear();
  std::size_t at = 0;
  for (std::size_t n : GetParam().cuts) {
    reply(whole.substr(at, n));
    at += n;
    if (at < whole.size()) {
      EXPECT_EQ(count("transmit"), 0) << "acted on a part";
    }
  }
  ASSERT_EQ(at, whole.size());
  EXPECT_EQ(count("failure"), 0);
  if (last) {
    EXPECT_EQ(count("success"), 1);
    EXPECT_EQ(rec.events[rec.events.size() - 4].value, S("PUSK"));
  } else {
    EXPECT_EQ(count("progress"), 1);
    EXPECT_EQ(count("transmit"), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Cuts, ReplySplits,
                         ::testing::Values(SplitCase{"block0_1_1", 0, {1, 1}},
                                           SplitCase{"block0_empty_between", 0, {0, 1, 0, 1}},
                                           SplitCase{"block253_1_1", 253, {1, 1}},
                                           SplitCase{"final_2_2", 507, {2, 2}},
                                           SplitCase{"final_1_1_2", 507, {1, 1, 2}},
                                           SplitCase{"final_3_1", 507, {3, 1}},
                                           SplitCase{"final_byte_by_byte", 507, {1, 1, 1, 1}}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(WriterFixture, AWrongFirstByteFailsAtOnceWithoutWaitingForTheRest) {
  w.doStart(Value());
  const std::string good = goodReply();
  const std::string bad(1, static_cast<char>(good[0] ^ 0x01));
  rec.events.clear();
  reply(bad);
  EXPECT_EQ(rec.points(), (std::vector<std::string>{"failure", "received"}));
  EXPECT_EQ(rec.events[0].value, S(writer::bytesToHex(bad)));
}

TEST_F(WriterFixture, WrongRepliesFailWithTheirHexTextAndSendNothing) {
  w.doStart(Value());
  acceptUpTo(3);
  const std::string good = goodReply();
  const std::vector<std::string> wrong = {
      std::string{good[1], good[0]},                         // swapped
      good + "\x01",                                         // surplus in the same delivery
      good + "FZ",                                           // a final reply after block 3
      std::string{good[0], static_cast<char>(good[1] ^ 1)},  // wrong low byte
  };
  for (const auto& chunk : wrong) {
    rec.events.clear();
    reply(chunk);
    EXPECT_EQ(rec.points(), (std::vector<std::string>{"failure", "received"}))
        << writer::bytesToHex(chunk);
    EXPECT_EQ(rec.events[0].value, S(writer::bytesToHex(chunk)));
  }
  // The writer keeps no failure state: the right reply still sends the next block.
  rec.events.clear();
  reply(good);
  EXPECT_EQ(count("progress"), 1);
  EXPECT_EQ(count("transmit"), 1);
}

class EarlyFinalReply : public WriterFixture, public ::testing::WithParamInterface<int> {};

TEST_P(EarlyFinalReply, FailsAndSendsNothingMore) {
  w.doStart(Value());
  acceptUpTo(GetParam());
  const std::size_t sentBefore = sent.size();
  reply(finalReply());
  EXPECT_EQ(count("failure"), 1);
  EXPECT_EQ(count("success"), 0);
  EXPECT_EQ(sent.size(), sentBefore) << "sent after a final reply";
}

INSTANTIATE_TEST_SUITE_P(AfterBlock, EarlyFinalReply, ::testing::Values(0, 100, 506));

TEST_F(WriterFixture, AfterTheLastBlockOnlyTheFinalReplyCountsAndNothingPastTheImageIsSent) {
  w.doStart(Value());
  acceptUpTo(507);
  rec.events.clear();
  // The CRC alone is the right start of the final reply: it waits for "FZ", which never
  // comes, and the silence rule ends it.
  reply(goodReply());
  EXPECT_EQ(count("failure"), 0);
  EXPECT_EQ(count("transmit"), 0);
  ticks(3);
  EXPECT_EQ(rec.events.back(), (testing_support::Emitted{"failure", I(3)}));
  EXPECT_EQ(sent, std::string(image.begin(), image.end()));
}

TEST_F(WriterFixture, SilenceFailsOnTheThirdTickAndAgainAfter101More) {
  w.doStart(Value());
  std::vector<int> failedAt;
  w.onFailure.link([&](const Value& v) {
    EXPECT_EQ(v, I(3));
    failedAt.push_back(-1);
  });
  for (int t = 1; t <= 3 + 101 + 5; ++t) {
    const std::size_t before = failedAt.size();
    w.doTick();
    if (failedAt.size() != before) failedAt.back() = t;
  }
  EXPECT_EQ(failedAt, (std::vector<int>{3, 104}));
  EXPECT_TRUE(clock.running);  // a failure does not stop the clock
}

TEST_F(WriterFixture, AByteResetsTheSilenceCountButAnEmptyChunkDoesNot) {
  w.doStart(Value());
  ticks(2);
  reply(goodReply().substr(0, 1));  // part of a reply is still a sign of life
  ticks(2);
  EXPECT_EQ(count("failure"), 0);
  reply("");
  ticks(1);
  EXPECT_EQ(count("failure"), 1);
}

TEST_F(WriterFixture, BytesBeforeStartAnswerNothing) {
  for (const std::string chunk : {"FZ", "SZ", "", "\r\n", "\xFF\xFF"}) reply(chunk);
  EXPECT_EQ(count("failure"), 0);
  EXPECT_EQ(count("transmit"), 0);
  EXPECT_EQ(count("received"), 5);
  ticks(5);  // the clock is not running: no silence failure
  EXPECT_EQ(count("failure"), 0);
  // Nothing of it is taken as the start of the reply to block 0.
  w.doStart(Value());
  reply(goodReply());
  EXPECT_EQ(count("progress"), 1);
}

TEST_F(WriterFixture, BytesAfterSuccessFailAndRepeatNothing) {
  w.doStart(Value());
  acceptUpTo(507);
  reply(finalReply());
  rec.events.clear();
  reply(finalReply());
  EXPECT_EQ(rec.points(), (std::vector<std::string>{"failure", "received"}));
  EXPECT_EQ(sent.substr(sent.size() - 8), std::string(image.end() - 4, image.end()) + "PUSK");
  EXPECT_EQ(clock.stops, 1);
}

TEST_F(WriterFixture, ASecondStartSendsNothing) {
  w.doStart(Value());
  w.doStart(Value());
  EXPECT_EQ(sent, std::string(image.begin(), image.begin() + 256));
  EXPECT_EQ(clock.starts, 1);
}

TEST_F(WriterFixture, ABlockTheLineDoesNotTakeWholeFailsAtOnce) {
  lineTakes = 256 + 100;
  w.doStart(Value());
  EXPECT_EQ(count("failure"), 0);
  reply(goodReply());
  EXPECT_EQ(count("failure"), 1);
  EXPECT_EQ(rec.events[rec.events.size() - 2],
            (testing_support::Emitted{"failure", I(writer::FirmwareWriter::kLineRefused)}));
}

TEST_F(WriterFixture, PuskTheLineDoesNotTakeWholeIsAFailureNotASuccess) {
  lineTakes = image.size() + 2;
  w.doStart(Value());
  acceptUpTo(507);
  reply(finalReply());
  EXPECT_EQ(count("success"), 0);
  EXPECT_EQ(count("failure"), 1);
  EXPECT_EQ(sent.substr(image.size()), "PU");
}

TEST_F(WriterFixture, AClosedPortIsLeftToTheSilenceRule) {
  portOpen = false;
  w.doStart(Value());
  EXPECT_EQ(count("failure"), 0);
  ticks(3);
  EXPECT_EQ(count("failure"), 1);
}

}  // namespace
