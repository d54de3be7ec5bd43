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
  writer::FirmwareWriter w{image, clock};

  WriterFixture() {
    w.onProgress.link(rec.input("progress"));
    w.onTransmit.link([this](const Value& v) {
      rec.events.push_back({"transmit", v});
      if (v.text() != "PUSK") crc = testing_support::referenceCrc(crc, v.text());
      sent += v.text();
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

TEST_F(WriterFixture, StartSendsBlockZeroByteByByteThenStartsTheClock) {
  w.doStart(Value());
  ASSERT_EQ(rec.events.size(), 2u * 256 + 1);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(rec.events[2 * i].point, "transmit");
    EXPECT_EQ(rec.events[2 * i].value, S(std::string(1, static_cast<char>(image[i]))));
    EXPECT_EQ(rec.events[2 * i + 1].point, "crc");
  }
  EXPECT_EQ(rec.events.back().point, "start");
  EXPECT_EQ(holder, writer::crcToText(crc));
}

TEST_F(WriterFixture, BlockReplyGivesProgressThenTheNextBlockThenReceived) {
  w.doStart(Value());
  rec.events.clear();
  const std::string r = goodReply();
  reply(r);
  ASSERT_EQ(rec.events.front(), (testing_support::Emitted{"progress", I(1)}));
  EXPECT_EQ(count("transmit"), 256);
  EXPECT_EQ(rec.events.back(), (testing_support::Emitted{"received", S(r)}));
  EXPECT_EQ(sent, std::string(image.begin(), image.begin() + 512));
}

TEST_F(WriterFixture, WholeTransferSendsTheImageThenPuskThenSuccessThenStopsTheClock) {
  w.doStart(Value());
  for (int k = 1; k <= 507; ++k) reply(goodReply());
  EXPECT_EQ(sent, std::string(image.begin(), image.end()));
  ASSERT_EQ(rec.events.size() > 0, true);
  rec.events.clear();
  const std::string fin = goodReply() + "FZ";
  reply(fin);
  EXPECT_EQ(rec.points(), (std::vector<std::string>{"transmit", "success", "stop", "received"}));
  EXPECT_EQ(rec.events[0].value, S("PUSK"));
  EXPECT_EQ(rec.events[1].value, S(writer::bytesToHex(fin)));
  EXPECT_FALSE(clock.running);
  ticks(10);
  EXPECT_EQ(count("failure"), 0);
}

TEST_F(WriterFixture, ProgressCountsTo507AndA508thBlockReplySendsZerosWithProgressZero) {
  w.doStart(Value());
  std::vector<std::int32_t> progress;
  w.onProgress.link([&](const Value& v) { progress.push_back(v.asInteger()); });
  for (int k = 1; k <= 508; ++k) reply(goodReply());
  ASSERT_EQ(progress.size(), 508u);
  EXPECT_EQ(progress[506], 507);
  EXPECT_EQ(progress[507], 0);
  EXPECT_EQ(sent.substr(image.size()), std::string(256, '\0'));
  EXPECT_EQ(w.imagePosition(), image.size());
  // The device may still finish: the CRC went on over the zeros too.
  reply(goodReply() + "FZ");
  EXPECT_EQ(count("success"), 1);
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

TEST_F(WriterFixture, AChunkResetsTheSilenceCount) {
  w.doStart(Value());
  ticks(2);
  reply(goodReply());
  ticks(2);
  EXPECT_EQ(count("failure"), 0);
  ticks(1);
  EXPECT_EQ(count("failure"), 1);
}

TEST_F(WriterFixture, WrongRepliesFailWithTheirHexText) {
  w.doStart(Value());
  const std::string good = goodReply();
  const std::vector<std::string> wrong = {
      std::string{good[1], good[0]},                        // swapped
      good.substr(0, 1),                                    // one byte short
      good + "\x01",                                        // one byte long
      "",                                                   // empty chunk
      std::string{static_cast<char>(good[0] ^ 1), good[1]}  // wrong CRC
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
  EXPECT_EQ(count("transmit"), 256);
}

TEST_F(WriterFixture, ACorrectReplySplitInTwoChunksFailsTwice) {
  w.doStart(Value());
  const std::string good = goodReply();
  reply(good.substr(0, 1));
  reply(good.substr(1));
  EXPECT_EQ(count("failure"), 2);
  EXPECT_EQ(count("progress"), 0);
}

TEST_F(WriterFixture, AnyChunkBeforeStartFails) {
  for (const std::string chunk : {"FZ", "SZ", "", "\xFF\xFF"}) reply(chunk);
  EXPECT_EQ(count("failure"), 4);
  EXPECT_EQ(count("transmit"), 0);
  ticks(5);  // the clock is not running: no silence failure
  EXPECT_EQ(count("failure"), 4);
}

TEST_F(WriterFixture, TheFinalReplyAgainRepeatsPuskAndSuccess) {
  w.doStart(Value());
  for (int k = 1; k <= 507; ++k) reply(goodReply());
  const std::string fin = goodReply() + "FZ";
  reply(fin);
  reply(fin);
  EXPECT_EQ(count("success"), 2);
  EXPECT_EQ(sent.substr(sent.size() - 8), "PUSKPUSK");
  EXPECT_EQ(clock.stops, 1);
}

TEST_F(WriterFixture, ASecondStartGoesOnFromTheReadPositionWithoutRestartingTheClock) {
  w.doStart(Value());
  w.doStart(Value());
  EXPECT_EQ(sent, std::string(image.begin(), image.begin() + 512));
  EXPECT_EQ(clock.starts, 1);
}

}  // namespace
