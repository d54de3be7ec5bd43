// The production line's records and options.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/cli/cli_options.h"
#include "app/cli/run_record.h"

namespace {

using cli::Outcome;

Outcome outcome(Outcome::Kind kind, int block = 0, std::string reply = {}) {
  Outcome o;
  o.port = "COM7";
  o.kind = kind;
  o.block = block;
  o.reply = std::move(reply);
  if (kind != Outcome::Kind::NotIdentified && kind != Outcome::Kind::NotOpened) {
    o.device = "A1";
    o.version = "8.5";
  }
  return o;
}

TEST(RunRecord, OnlyRunsThatMetADeviceAreRecorded) {
  Outcome interruptedWhileAsking = outcome(Outcome::Kind::Interrupted);
  interruptedWhileAsking.device.clear();
  interruptedWhileAsking.version.clear();
  const std::pair<Outcome, bool> cases[] = {
      {outcome(Outcome::Kind::Updated), true},
      {outcome(Outcome::Kind::TransferFailed, 3), true},
      {outcome(Outcome::Kind::LineGone, 3), true},
      {outcome(Outcome::Kind::LineGone, -1), false},
      {outcome(Outcome::Kind::Interrupted), true},
      {interruptedWhileAsking, false},
      {outcome(Outcome::Kind::NotIdentified, 0, "OTHER"), true},
      {outcome(Outcome::Kind::NotIdentified), false},
      {outcome(Outcome::Kind::NotOpened), false},
  };
  for (const auto& [o, recorded] : cases) {
    EXPECT_EQ(cli::metDevice(o), recorded) << cli::kindName(o.kind) << " " << o.block;
  }
}

TEST(RunRecord, IsOneLineOfTheSourceThenTheVerdictAsJsonWordsIt) {
  using namespace std::chrono;
  const auto at =
      sys_days{year{2026} / 12 / 16} + hours{9} + minutes{5} + seconds{7} + milliseconds{42};
  EXPECT_EQ(cli::utcTimestamp(at), "2026-12-16T09:05:07.042Z");
  Outcome o = outcome(Outcome::Kind::TransferFailed, 12);
  o.reason = Outcome::Reason::WrongReply;
  o.expectedHex = "1234";
  o.receivedHex = "1235";
  o.device = "A\n1";
  const std::string line = cli::runRecord({"host\"1", "updater-guard-cli", "1.0.0", "Версия", "ab"},
                                          {"0403:6001", "FT1"}, o, at);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  const std::string json = cli::toJson(o);
  EXPECT_EQ(line,
            "{\"time\":\"2026-12-16T09:05:07.042Z\",\"host\":\"host\\\"1\",\"program\":"
            "\"updater-guard-cli\",\"program_version\":\"1.0.0\",\"edition_label\":\"Версия\","
            "\"image_sha256\":\"ab\",\"usb_id\":\"0403:6001\",\"usb_serial\":\"FT1\"," +
                json.substr(1));
  const std::string noUsb = cli::runRecord({}, {}, o, at);
  EXPECT_NE(noUsb.find("\"usb_id\":null,\"usb_serial\":null,"), std::string::npos);
}

TEST(CliOptions, WatchAndLog) {
  auto any = cli::parseOptions({"--watch", "--log", "/tmp/x.log"});
  ASSERT_TRUE(any.options) << any.error;
  EXPECT_TRUE(any.options->watch);
  EXPECT_TRUE(any.options->ports.empty());
  EXPECT_EQ(any.options->logPath, "/tmp/x.log");
  auto named = cli::parseOptions({"--port", "COM7", "--log=a.log", "--watch", "--port", "COM8"});
  ASSERT_TRUE(named.options) << named.error;
  EXPECT_EQ(named.options->ports.size(), 2u);
  EXPECT_EQ(named.options->logPath, "a.log");
  for (const auto& bad : std::vector<std::vector<std::string>>{{"--watch", "--identify"},
                                                               {"--watch", "--list"},
                                                               {"--list", "--log", "x"},
                                                               {"--port", "COM7", "--log"},
                                                               {"--port", "COM7", "--log="}}) {
    EXPECT_FALSE(cli::parseOptions(bad).options) << bad[0] << " " << bad[1];
  }
}

}  // namespace
