/*
 * Runs writer::FirmwareWriter through whole and broken transfers, with a rig that plays the port,
 * the device and the clock around it. A start or an accepted reply makes the writer transmit; the
 * rig updates the CRC an honest device would hold and reports the write back within the same call.
 * The test then feeds the reply in through doReceive. Outputs and clock changes go into one event
 * list, so the tests can check order as well as values. A test must set the rig's faults before
 * the call that makes the writer transmit.
 */
#include <gtest/gtest.h>

#include <functional>

#include "fake_clock.h"
#include "recorder.h"
#include "sample_image.h"
#include "writer/firmware_writer.h"

namespace {

using elements::Value;
using testing_support::I;
using testing_support::S;

// The writer with a port and an honest device around it, for a fixture or a table of cases.
struct WriterRig {
  std::vector<std::uint8_t> image = testing_support::sampleImage();
  testing_support::FakeClock clock;
  testing_support::Recorder rec;
  // Holds the CRC text between steps: onCrc writes it and CrcText reads it back. It starts at the
  // same value as the rig's own CRC.
  std::string holder = "FFFF";
  std::string sent;            // every byte of onTransmit, in order
  std::uint16_t crc = 0xFFFF;  // what an honest device computes over `sent` image bytes
  std::size_t lineTakes = std::string::npos;  // the line refuses bytes past this many
  bool portOpen = true;                       // a closed port reports nothing
  bool drains = true;                         // what the port reports when asked to drain
  bool reportsDrain = true;                   // false: the drain gives no report at all
  // Declared after the image and the clock because it is built from them, and members are
  // initialized in order of declaration.
  writer::FirmwareWriter w{image, clock};

  WriterRig() {
    w.onProgress.link(rec.input("progress"));
    w.onTransmit.link([this](const Value& v) {
      // Recorded before the port is looked at, so an attempt on a closed port still counts as a
      // transmit.
      rec.events.push_back({"transmit", v});
      // The closing command is not image data, so it stays out of the CRC.
      if (v.text() != "PUSK") crc = testing_support::referenceCrc(crc, v.text());
      if (!portOpen) return;
      // With a limit of 356 and 256 bytes already sent, a block of 256 finds room for 100. The
      // inner min keeps the unsigned subtraction from wrapping once more than the limit has been
      // sent.
      const std::size_t room =
          lineTakes == std::string::npos
              ? v.text().size()
              : std::min(v.text().size(), lineTakes - std::min(lineTakes, sent.size()));
      sent += v.text().substr(0, room);
      // The report comes while the writer is still inside its onTransmit call, so the writer knows
      // the outcome as soon as that call returns.
      w.doSent(I(static_cast<std::int32_t>(room)));
    });
    w.onDrain.link([this](const Value&) {
      rec.events.push_back({"drain", Value()});
      if (portOpen && reportsDrain) w.doDrained(I(drains ? 1 : 0));
    });
    w.onSuccess.link(rec.input("success"));
    w.onFailure.link(rec.input("failure"));
    w.onCrc.link([this](const Value& v) {
      holder = v.text();
      rec.events.push_back({"crc", v});
    });
    w.onReceived.link(rec.input("received"));
    w.CrcText().link([this] { return Value::string(holder); });
    // Clock starts and stops join the same list, which lets a test place them between the writer's
    // own events.
    clock.onChange = [this](const char* what) { rec.events.push_back({what, Value()}); };
  }
  // This follows the latest block sent. An accepted reply sends the next block and so changes it;
  // a test that needs the same text again must keep a copy.
  std::string goodReply() const { return testing_support::blockReply(crc); }
  std::string finalReply() const { return goodReply() + "FZ"; }
  // Answers blocks 0 to `last` - 1 correctly, so that block `last` is the one sent last.
  void acceptUpTo(int last) {
    // The reply is worked out anew on each pass because the one before it made the writer send
    // another block. The transfer must have been started.
    for (int k = 0; k < last; ++k) reply(goodReply());
  }
  void reply(const std::string& chunk) { w.doReceive(S(chunk)); }
  int count(const std::string& point) const {
    int n = 0;
    for (const auto& e : rec.events) n += e.point == point;
    return n;
  }
  // Ticks go straight to the writer whether or not the clock runs, so after a failure they show
  // that the writer itself ignores them.
  void ticks(int n) {
    for (int i = 0; i < n; ++i) w.doTick();
  }
};

// The rig is kept apart from the test base class so that a loop over cases can also build a new
// one for each case.
struct WriterFixture : ::testing::Test, WriterRig {};

TEST_F(WriterFixture, StartSendsBlockZeroInOneWriteThenItsCrcStepsThenStartsTheClock) {
  w.doStart(Value());
  // One write of the block, 256 CRC steps for its bytes, and the clock's start: 258 events.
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
  // Kept before it is used, since accepting it sends block 1 and changes what goodReply() gives.
  const std::string r = goodReply();
  reply(r);
  ASSERT_EQ(rec.events.front(), (testing_support::Emitted{"progress", I(1)}));
  EXPECT_EQ(count("transmit"), 1);
  // The chunk is passed on last, after the next block has gone out.
  EXPECT_EQ(rec.events.back(), (testing_support::Emitted{"received", S(r)}));
  EXPECT_EQ(sent, std::string(image.begin(), image.begin() + 512));
}

TEST_F(WriterFixture, WholeTransferSendsTheImageThenPuskThenSuccessThenStopsTheClock) {
  w.doStart(Value());
  std::vector<std::int32_t> progress;
  w.onProgress.link([&](const Value& v) { progress.push_back(v.asInteger()); });
  // The image is 508 blocks of 256 bytes. Replies to blocks 0 to 506 put block 507 on the line, so
  // the whole image is sent while the last reply is still due.
  acceptUpTo(507);
  EXPECT_EQ(sent, std::string(image.begin(), image.end()));
  // There is one progress report fewer than there are blocks, because the last block's reply leads
  // to the success instead.
  ASSERT_EQ(progress.size(), 507u);
  EXPECT_EQ(progress.front(), 1);
  EXPECT_EQ(progress.back(), 507);
  rec.events.clear();
  const std::string fin = finalReply();
  reply(fin);
  // Success is reported only after the closing command has drained, and the clock stops after it.
  // On a failure the clock stops first.
  EXPECT_EQ(rec.points(),
            (std::vector<std::string>{"transmit", "drain", "success", "stop", "received"}));
  EXPECT_EQ(rec.events[0].value, S("PUSK"));
  EXPECT_EQ(rec.events[2].value, S(writer::bytesToHex(fin)));
  EXPECT_EQ(sent, std::string(image.begin(), image.end()) + "PUSK");
  // Well past the silence limit of three ticks, to show that the limit no longer applies.
  ticks(10);
  EXPECT_EQ(count("failure"), 0);
}

// A real line brings a reply in pieces: however it is cut, the writer judges it whole.
struct SplitCase {
  const char* name;
  int block;                      // the block the reply answers
  // The sizes must add up to the whole reply: 2 bytes, or 4 after block 507. An empty piece is
  // allowed.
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
    // The last piece completes the reply and rightly causes a transmit, so the check covers only
    // the pieces before it.
    if (at < whole.size()) {
      EXPECT_EQ(count("transmit"), 0) << "acted on a part";
    }
  }
  ASSERT_EQ(at, whole.size());
  EXPECT_EQ(count("failure"), 0);
  if (last) {
    EXPECT_EQ(count("success"), 1);
    // Counted from the end because the earlier pieces left "received" events of their own. The
    // last five are transmit, drain, success, stop and received.
    EXPECT_EQ(rec.events[rec.events.size() - 5].value, S("PUSK"));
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
  // Flipping one bit makes the byte wrong whatever the CRC is, so the writer can judge it without
  // the second byte.
  const std::string bad(1, static_cast<char>(good[0] ^ 0x01));
  rec.events.clear();
  reply(bad);
  EXPECT_EQ(rec.points(), (std::vector<std::string>{"stop", "failure", "received"}));
  EXPECT_EQ(rec.events[1].value, S(writer::bytesToHex(bad)));
}

struct WrongReplyCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  std::string (*make)(const std::string& good);  // the wrong reply, from the right one
};

class WrongReplies : public WriterFixture, public ::testing::WithParamInterface<WrongReplyCase> {};

// A failure is final: the operator has been told, so not even the right reply coming after
// it may carry the transfer on.
TEST_P(WrongReplies, FailOnceWithTheirHexTextAndNothingThatComesLaterIsAnswered) {
  w.doStart(Value());
  acceptUpTo(3);
  // Kept now because it must be the true answer to block 3 when it is sent again after the
  // failure.
  const std::string good = goodReply();
  const std::string chunk = GetParam().make(good);
  const std::size_t sentBefore = sent.size();
  rec.events.clear();
  reply(chunk);
  EXPECT_EQ(rec.points(), (std::vector<std::string>{"stop", "failure", "received"}));
  EXPECT_EQ(rec.events[1].value, S(writer::bytesToHex(chunk)));
  reply(good);
  reply(good + "FZ");
  // Far more than the three ticks of silence that would fail a running transfer, yet no second
  // failure may come.
  ticks(200);
  EXPECT_EQ(count("failure"), 1);
  EXPECT_EQ(count("progress"), 0);
  EXPECT_EQ(count("success"), 0);
  EXPECT_EQ(sent.size(), sentBefore) << "sent after the failure";
  EXPECT_FALSE(clock.running);
  // Late bytes are counted even though they are not answered.
  EXPECT_GT(w.bytesAfterFailure(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, WrongReplies,
    ::testing::Values(WrongReplyCase{"swapped",
                                     [](const std::string& g) {
                                       // This is wrong only while the two CRC bytes differ, so a
                                       // change to the sample image or to the block answered must
                                       // keep them unequal.
                                       return std::string{g[1], g[0]};
                                     }},
                      WrongReplyCase{"surplus_in_the_same_delivery",
                                     [](const std::string& g) { return g + "\x01"; }},
                      WrongReplyCase{"final_reply_after_block_3",
                                     [](const std::string& g) { return g + "FZ"; }},
                      WrongReplyCase{"wrong_low_byte",
                                     [](const std::string& g) {
                                       // The first byte is right, so the fault can be found only
                                       // at the second.
                                       return std::string{g[0], static_cast<char>(g[1] ^ 1)};
                                     }}),
    [](const auto& p) { return std::string(p.param.name); });

class EarlyFinalReply : public WriterFixture, public ::testing::WithParamInterface<int> {};

TEST_P(EarlyFinalReply, FailsAndSendsNothingMore) {
  w.doStart(Value());
  acceptUpTo(GetParam());
  const std::size_t sentBefore = sent.size();
  // The CRC in this reply is right; only the "FZ" is too early. The writer must not act on the
  // good CRC and send the next block before it judges the rest.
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
  // The CRC's bytes restarted the silence count, so the full three ticks are needed from here.
  ticks(3);
  EXPECT_EQ(rec.events.back(), (testing_support::Emitted{"failure", I(3)}));
  EXPECT_EQ(sent, std::string(image.begin(), image.end()));
}

// A silence that ends the transfer says whether the device had confirmed the last block: its
// CRC came whole and right, the "FZ" after it did not.
TEST(WriterFinalMark, MissingOnlyWhenTheLastBlocksCrcCameWithoutTheWholeMark) {
  struct Case {
    const char* name;
    int acceptedBlocks;  // right replies before the one the case sends
    std::function<std::string(const std::string& crcReply)> reply;
    bool missing;
  };
  const Case cases[] = {
      {"the CRC alone after the last block", 507, [](const std::string& r) { return r; }, true},
      {"the CRC and half the mark", 507, [](const std::string& r) { return r + "F"; }, true},
      {"half the CRC after the last block", 507,
       [](const std::string& r) { return r.substr(0, 1); }, false},
      {"nothing after the last block", 507, [](const std::string&) { return std::string(); },
       false},
      {"silence after an earlier block", 100, [](const std::string&) { return std::string(); },
       false},
  };
  for (const Case& c : cases) {
    // A new rig for each case, since a failed transfer cannot be carried on.
    WriterRig f;
    f.w.doStart(Value());
    f.acceptUpTo(c.acceptedBlocks);
    // For the silent cases this hands over an empty chunk, which does not count as a byte
    // received.
    f.reply(c.reply(f.goodReply()));
    // While the transfer runs the mark may still arrive, so the answer stays false even with the
    // whole CRC in hand.
    EXPECT_FALSE(f.w.finalMarkMissing()) << c.name << ": before the transfer failed";
    f.ticks(writer::FirmwareWriter::kSilenceTicks);
    // The answer below means something only once the silence has ended the transfer.
    ASSERT_TRUE(f.w.ended()) << c.name;
    EXPECT_EQ(f.w.finalMarkMissing(), c.missing) << c.name;
  }
}

TEST_F(WriterFixture, SilenceFailsOnceOnTheThirdTickAndALateRightReplyAnswersNothing) {
  w.doStart(Value());
  acceptUpTo(100);
  ticks(2);
  EXPECT_EQ(count("failure"), 0);
  w.doTick();
  EXPECT_EQ(rec.events.back(), (testing_support::Emitted{"failure", I(3)}));
  EXPECT_FALSE(clock.running);
  // A slow flash page: the right reply comes after the operator was told of the failure.
  const std::size_t sentBefore = sent.size();
  reply(goodReply());
  ticks(200);
  EXPECT_EQ(count("failure"), 1);
  // Still the 100 from before the silence: the late reply did not add another.
  EXPECT_EQ(count("progress"), 100);
  EXPECT_EQ(sent.size(), sentBefore) << "sent after the failure";
  // Both bytes of the late reply are counted.
  EXPECT_EQ(w.bytesAfterFailure(), 2u);
}

TEST_F(WriterFixture, AByteResetsTheSilenceCountButAnEmptyChunkDoesNot) {
  w.doStart(Value());
  // Two ticks, a byte and two more ticks make four without a failure, because the byte starts the
  // count again. The empty chunk does not, so one further tick is the third in a row.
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
  // The five chunks are passed on, the empty one included, though the writer acts on none of them.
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
  // The same text as the reply accepted before, since the closing command did not change the CRC.
  reply(finalReply());
  // A failure without a "stop" before it: the success had already stopped the clock, and it must
  // not be stopped twice.
  EXPECT_EQ(rec.points(), (std::vector<std::string>{"failure", "received"}));
  EXPECT_EQ(sent.substr(sent.size() - 8), std::string(image.end() - 4, image.end()) + "PUSK");
  EXPECT_EQ(clock.stops, 1);
}

TEST_F(WriterFixture, ASecondStartSendsNothing) {
  w.doStart(Value());
  w.doStart(Value());
  // One block and one clock start: the second call neither repeats block 0 nor moves on to block
  // 1.
  EXPECT_EQ(sent, std::string(image.begin(), image.begin() + 256));
  EXPECT_EQ(clock.starts, 1);
}

TEST_F(WriterFixture, ABlockTheLineDoesNotTakeWholeFailsAtOnceAndForGood) {
  // Block 0 fits whole and only 100 bytes of block 1 do, so the failure comes with the second
  // write and not at the start.
  lineTakes = 256 + 100;
  w.doStart(Value());
  EXPECT_EQ(count("failure"), 0);
  reply(goodReply());
  EXPECT_EQ(count("failure"), 1);
  // The last event is "received", since the reply that led to the refused write is still passed
  // on, so the failure is the one before it.
  EXPECT_EQ(rec.events[rec.events.size() - 2],
            (testing_support::Emitted{"failure", I(writer::FirmwareWriter::kLineRefused)}));
  // The line takes everything again, yet the right reply must not revive the transfer.
  lineTakes = std::string::npos;
  reply(goodReply());
  ticks(5);
  EXPECT_EQ(count("failure"), 1);
  EXPECT_EQ(sent.size(), 256u + 100u);
}

// "PUSK" counts as sent only when the port reports all four bytes written and gone out.
struct ClosingCase {
  const char* name;
  std::size_t lineTakes;  // bytes the line takes in all (npos: every one)
  bool portOpen;          // a closed port reports neither the write nor the drain
  bool reportsDrain;
  bool drains;
};

class ClosingCommand : public WriterFixture, public ::testing::WithParamInterface<ClosingCase> {};

TEST_P(ClosingCommand, NotConfirmedIsAFailureNeverASuccess) {
  w.doStart(Value());
  acceptUpTo(507);
  // The faults are set only now, after the 508 blocks went through, so that they touch nothing but
  // the closing command. In the short case the limit leaves room for two of its four bytes.
  lineTakes = GetParam().lineTakes;
  reportsDrain = GetParam().reportsDrain;
  drains = GetParam().drains;
  portOpen = GetParam().portOpen;
  rec.events.clear();
  reply(finalReply());
  EXPECT_EQ(count("success"), 0);
  ASSERT_EQ(count("failure"), 1);
  EXPECT_EQ(rec.events[rec.events.size() - 2],
            (testing_support::Emitted{"failure", I(writer::FirmwareWriter::kClosingUnconfirmed)}));
  EXPECT_FALSE(clock.running);
  reply(finalReply());
  ticks(5);
  EXPECT_EQ(count("failure"), 1);
  // The events were cleared before the final reply, so this one transmit is the closing command
  // itself.
  EXPECT_EQ(count("transmit"), 1) << "the closing command went out again";
}

INSTANTIATE_TEST_SUITE_P(
    Reports, ClosingCommand,
    ::testing::Values(ClosingCase{"written_short", 130048 + 2, true, true, true},
                      ClosingCase{"no_write_report", std::string::npos, false, true, true},
                      ClosingCase{"not_drained", std::string::npos, true, true, false},
                      ClosingCase{"no_drain_report", std::string::npos, true, false, true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(WriterFixture, ABlockWithNoWriteReportFailsAtOnce) {
  // The write gets no report at all, and the writer treats that like a refusal as soon as
  // onTransmit returns.
  portOpen = false;
  w.doStart(Value());
  // The failure is the last event here because no chunk was being received that would be passed on
  // after it.
  EXPECT_EQ(rec.events.back(),
            (testing_support::Emitted{"failure", I(writer::FirmwareWriter::kLineRefused)}));
  EXPECT_FALSE(clock.running);
  ticks(5);
  EXPECT_EQ(count("failure"), 1);
}

TEST_F(WriterFixture, ALineGoneEndsTheTransferOnlyWhileItRuns) {
  w.doLineGone(Value());  // before the start: nothing to end
  EXPECT_EQ(count("failure"), 0);
  w.doStart(Value());
  acceptUpTo(40);
  const std::size_t sentBefore = sent.size();
  w.doLineGone(Value());
  EXPECT_EQ(rec.events.back(),
            (testing_support::Emitted{"failure", I(writer::FirmwareWriter::kLineGone)}));
  // The transfer has already failed, so neither a second hang-up nor a right reply nor more ticks
  // may add a failure or send a byte.
  w.doLineGone(Value());
  reply(goodReply());
  ticks(5);
  EXPECT_EQ(count("failure"), 1);
  EXPECT_EQ(sent.size(), sentBefore);
}

TEST_F(WriterFixture, ALineGoneAfterTheSuccessLeavesItStanding) {
  w.doStart(Value());
  acceptUpTo(507);
  reply(finalReply());
  // The success has ended the transfer, so a device that drops the line afterwards does not turn
  // it into a failure.
  w.doLineGone(Value());
  EXPECT_EQ(count("success"), 1);
  EXPECT_EQ(count("failure"), 0);
}

}  // namespace
