// The production line's records and options.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/cli/cli_options.h"
#include "run/outcome.h"

namespace {

using run::Outcome;

// Fills in a device and version except for the two kinds in which none was identified. A test that
// needs another mix clears the fields itself.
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
  // The helper gives an interrupted run a device, so clearing it makes the run that was stopped
  // before any device answered.
  Outcome interruptedWhileAsking = outcome(Outcome::Kind::Interrupted);
  interruptedWhileAsking.device.clear();
  interruptedWhileAsking.version.clear();
  // The kind alone does not decide. A lost line counts from its block, where -1 means no even
  // though the device is filled in here; an interruption counts by its device; an unidentified run
  // counts only if some reply came.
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
    EXPECT_EQ(run::metDevice(o), recorded) << run::kindName(o.kind) << " " << o.block;
  }
}

TEST(CliOptions, WatchAndLog) {
  // Watching needs no port: the list stays empty and the options are still valid.
  auto any = cli::parseOptions({"--watch", "--log", "/tmp/x.log"});
  ASSERT_TRUE(any.options) << any.error;
  EXPECT_TRUE(any.options->watch);
  EXPECT_TRUE(any.options->ports.empty());
  EXPECT_EQ(any.options->logPath, "/tmp/x.log");
  // The log path may follow as its own argument or after "=", and a repeated --port adds to the
  // list.
  auto named = cli::parseOptions({"--port", "COM7", "--log=a.log", "--watch", "--port", "COM8"});
  ASSERT_TRUE(named.options) << named.error;
  EXPECT_EQ(named.options->ports.size(), 2u);
  EXPECT_EQ(named.options->logPath, "a.log");
  // Watching excludes identifying, listing and confirming; a log does not go with a list and needs
  // a path that is not empty. A boot wait needs --watch or --confirm beside it and a whole number
  // in range: 0, 601 and 2.5 are refused.
  for (const auto& bad :
       std::vector<std::vector<std::string>>{{"--watch", "--identify"},
                                             {"--watch", "--list"},
                                             {"--list", "--log", "x"},
                                             {"--port", "COM7", "--log"},
                                             {"--port", "COM7", "--log="},
                                             {"--port", "COM7", "--boot-wait", "5"},
                                             {"--watch", "--boot-wait", "0"},
                                             {"--watch", "--boot-wait", "601"},
                                             {"--watch", "--boot-wait", "2.5"},
                                             {"--watch", "--boot-wait"},
                                             {"--watch", "--confirm"},
                                             {"--port", "COM7", "--identify", "--confirm"}}) {
    // The message reads two arguments, so a case added above needs at least two.
    EXPECT_FALSE(cli::parseOptions(bad).options) << bad[0] << " " << bad[1];
  }
  auto confirm = cli::parseOptions({"--port", "COM7", "--confirm", "--boot-wait", "30"});
  ASSERT_TRUE(confirm.options) << confirm.error;
  EXPECT_TRUE(confirm.options->confirm);
  EXPECT_EQ(confirm.options->bootWaitSeconds, 30);
  // Without --boot-wait the wait is 10 seconds.
  auto watch = cli::parseOptions({"--watch"});
  ASSERT_TRUE(watch.options) << watch.error;
  EXPECT_EQ(watch.options->bootWaitSeconds, 10);
}

}  // namespace
