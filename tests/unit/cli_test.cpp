#include <gtest/gtest.h>

#include <deque>

#include "app/cli/cli_options.h"
#include "app/cli/outcome.h"
#include "app/cli/port_run.h"
#include "fake_clock.h"
#include "fake_serial.h"
#include "sample_image.h"
#include "scripted_device.h"

namespace {

using cli::Outcome;

struct CliRun {
  std::vector<std::uint8_t> image = testing_support::sampleImage();
  testing_support::FakeLine line;
  testing_support::FakeClock clock;
  testing_support::ScriptedDevice device{line};
  std::deque<std::function<void()>> tasks;
  double now = 0;
  std::unique_ptr<cli::PortRun> run;

  explicit CliRun(cli::PortRun::Settings s = {"COM7", false}) {
    line.openable = {"COM7"};
    run = std::make_unique<cli::PortRun>(
        s, std::make_unique<testing_support::FakeBackend>(line), clock, image,
        [this](std::function<void()> t) { tasks.push_back(std::move(t)); }, [this] { return now; });
  }
  // Runs queued tasks and device answers until nothing is left.
  void settle() {
    for (;;) {
      if (!tasks.empty()) {
        auto t = std::move(tasks.front());
        tasks.pop_front();
        t();
      } else if (!device.outbox.empty()) {
        device.answerAll(line);
      } else {
        return;
      }
    }
  }
};

TEST(CliRun, UpdatesAndReleasesThePort) {
  CliRun r;
  r.run->begin();
  r.settle();
  ASSERT_TRUE(r.run->finished());
  const Outcome& o = r.run->outcome();
  EXPECT_EQ(o.kind, Outcome::Kind::Updated);
  EXPECT_EQ(o.device, "A1");
  EXPECT_EQ(o.version, "8.5");
  EXPECT_EQ(o.blocksAcknowledged, 508);
  EXPECT_EQ(r.device.image, std::string(r.image.begin(), r.image.end()));
  EXPECT_EQ(r.device.afterFinal, "PUSK");
  EXPECT_FALSE(r.line.open);
}

TEST(CliRun, IdentifyOnlyWritesNothing) {
  CliRun r({"COM7", true});
  r.run->begin();
  r.settle();
  EXPECT_EQ(r.run->outcome().kind, Outcome::Kind::Identified);
  EXPECT_EQ(r.line.written, "VERS");
  EXPECT_FALSE(r.line.open);
}

TEST(CliRun, FailuresCarryTheirReasons) {
  {
    CliRun r;
    r.device.wrongCrcAt = 5;
    r.run->begin();
    r.settle();
    const Outcome& o = r.run->outcome();
    EXPECT_EQ(o.reason, Outcome::Reason::WrongReply);
    EXPECT_EQ(o.block, 5);
    const std::uint16_t crc = testing_support::referenceCrc(0xFFFF, r.device.image);
    EXPECT_EQ(o.expectedHex, writer::crcToText(crc));
    EXPECT_EQ(o.receivedHex, writer::crcToText(static_cast<std::uint16_t>(crc ^ 1)));
    EXPECT_EQ(cli::exitCodeFor({o}), 1);
  }
  {
    CliRun r;
    r.device.silentAt = 9;
    r.run->begin();
    r.settle();
    EXPECT_FALSE(r.run->finished());
    for (int i = 0; i < 3; ++i) r.run->tick();
    r.settle();
    EXPECT_EQ(r.run->outcome().reason, Outcome::Reason::Silence);
    EXPECT_EQ(r.run->outcome().block, 9);
    EXPECT_FALSE(r.line.open);
  }
  {
    CliRun r;
    r.device.id = "OTHERDEVICE B2 1.0";
    r.run->begin();
    r.settle();
    EXPECT_EQ(r.run->outcome().kind, Outcome::Kind::NotIdentified);
    EXPECT_EQ(r.run->outcome().reply, "OTHERDEVICE B2 1.0");
    EXPECT_EQ(cli::exitCodeFor({r.run->outcome()}), 2);
  }
  {
    CliRun r;
    r.device.id = "";  // the device never answers
    r.run->begin();
    r.device.outbox.clear();
    r.settle();
    EXPECT_FALSE(r.run->finished());
    r.run->identifyTimedOut();
    r.settle();
    EXPECT_EQ(r.run->outcome().kind, Outcome::Kind::NotIdentified);
    EXPECT_EQ(r.run->outcome().reply, "");
  }
  for (const std::string name : {"COM8", "COM0", "LPT1"}) {
    CliRun r({name, false});
    r.run->begin();
    r.settle();
    EXPECT_EQ(r.run->outcome().kind, Outcome::Kind::NotOpened) << name;
    EXPECT_FALSE(r.run->outcome().systemReason.empty()) << name;
    EXPECT_EQ(cli::exitCodeFor({r.run->outcome()}), 3);
  }
}

TEST(CliRun, InterruptReleasesThePortMidTransfer) {
  CliRun r;
  r.run->begin();
  // Identification, «Записать», then a few block replies one at a time.
  for (int i = 0; i < 6; ++i) {
    while (!r.tasks.empty()) {
      auto t = std::move(r.tasks.front());
      r.tasks.pop_front();
      t();
    }
    ASSERT_FALSE(r.device.outbox.empty());
    const std::string chunk = r.device.outbox.front();
    r.device.outbox.pop_front();
    r.line.deliver(chunk);
  }
  EXPECT_GT(r.run->blocksAcknowledged(), 0);
  r.run->interrupt();
  r.settle();
  EXPECT_EQ(r.run->outcome().kind, Outcome::Kind::Interrupted);
  EXPECT_FALSE(r.line.open);
  EXPECT_EQ(cli::exitCodeFor({r.run->outcome()}), 130);
}

TEST(CliOptions, ParsesAndRejects) {
  auto ok = cli::parseOptions({"--port", "COM7", "--port=com8", "--json"});
  ASSERT_TRUE(ok.options);
  EXPECT_EQ(ok.options->ports, (std::vector<std::string>{"COM7", "com8"}));
  EXPECT_TRUE(ok.options->json);
  for (const auto& bad : std::vector<std::vector<std::string>>{{},
                                                               {"--port"},
                                                               {"--bogus"},
                                                               {"--list", "--port", "COM1"},
                                                               {"--port", "COM7", "--port", "com7"},
                                                               {"--list", "--identify"}}) {
    EXPECT_FALSE(cli::parseOptions(bad).options) << (bad.empty() ? "" : bad[0]);
  }
  EXPECT_TRUE(cli::parseOptions({"--help"}).options->help);
}

TEST(CliOutcome, ExitCodeRanksAndJsonEscapes) {
  auto make = [](Outcome::Kind k) {
    Outcome o;
    o.kind = k;
    return o;
  };
  EXPECT_EQ(cli::exitCodeFor({make(Outcome::Kind::Updated), make(Outcome::Kind::Updated)}), 0);
  EXPECT_EQ(cli::exitCodeFor({make(Outcome::Kind::TransferFailed), make(Outcome::Kind::NotOpened),
                              make(Outcome::Kind::NotIdentified)}),
            3);
  EXPECT_EQ(cli::exitCodeFor({make(Outcome::Kind::NotOpened), make(Outcome::Kind::Interrupted)}),
            130);
  Outcome o = make(Outcome::Kind::NotIdentified);
  o.reason = Outcome::Reason::NotIdentified;
  o.port = "COM7";
  o.reply = std::string("A\"\x01\n", 4);
  EXPECT_EQ(cli::toJson(o),
            "{\"port\":\"COM7\",\"outcome\":\"not-identified\",\"device\":null,\"version\":null,"
            "\"blocks_acknowledged\":0,\"seconds\":0.000,\"reason\":{\"kind\":\"not-identified\","
            "\"reply\":\"A\\\"\\\\x01\\\\x0A\",\"reply_hex\":\"4122010A\"}}");
}

}  // namespace
