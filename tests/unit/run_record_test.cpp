// The production log's records as words: a run's record, the record of a mended log, which
// adapter a record names, and where a torn last line begins.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include "line/run_record.h"
#include "line/torn_line.h"

namespace {

using run::Outcome;

std::chrono::system_clock::time_point at() {
  using namespace std::chrono;
  return sys_days{year{2026} / 12 / 16} + hours{9} + minutes{5} + seconds{7} + milliseconds{42};
}

const line::RecordSource kSource{"host\"1", "updater-guard-cli", "1.0.0", "Версия", "ab"};
const std::string kHead =
    "{\"time\":\"2026-12-16T09:05:07.042Z\",\"host\":\"host\\\"1\",\"program\":"
    "\"updater-guard-cli\",\"program_version\":\"1.0.0\",\"edition_label\":\"Версия\","
    "\"image_sha256\":\"ab\"";

TEST(RunRecord, IsOneLineOfTheSourceThenTheVerdictAsJsonWordsIt) {
  EXPECT_EQ(line::utcTimestamp(at()), "2026-12-16T09:05:07.042Z");
  Outcome o;
  o.port = "COM7";
  o.kind = Outcome::Kind::TransferFailed;
  o.reason = Outcome::Reason::WrongReply;
  o.block = 12;
  o.expectedHex = "1234";
  o.receivedHex = "1235";
  o.device = "A\n1";
  o.version = "8.5";
  const std::string record = line::runRecord(kSource, {"0403:6001", "FT1"}, o, at());
  EXPECT_EQ(record.find('\n'), std::string::npos);
  const std::string json = run::toJson(o);
  EXPECT_EQ(record, kHead + ",\"usb_id\":\"0403:6001\",\"usb_serial\":\"FT1\"," +
                        "\"adapter_latency_ms\":null," + json.substr(1));
  const std::string noUsb = line::runRecord({}, {}, o, at());
  EXPECT_NE(noUsb.find("\"usb_id\":null,\"usb_serial\":null,\"adapter_latency_ms\":null,"),
            std::string::npos);
}

// The adapter's latency timer: the one read once the run's port was open (on Linux after the
// low-latency request) over the one read with the adapter before.
TEST(RunRecord, TheAdapterLatencyTimerAsTheRunFoundIt) {
  Outcome o;
  o.port = "COM7";
  o.kind = Outcome::Kind::Updated;
  const struct {
    std::optional<int> readWithAdapter;
    std::optional<int> readWhenOpen;
    const char* field;
  } cases[] = {
      {16, std::nullopt, "\"adapter_latency_ms\":16,"},
      {16, 1, "\"adapter_latency_ms\":1,"},
      {std::nullopt, 2, "\"adapter_latency_ms\":2,"},
      {std::nullopt, std::nullopt, "\"adapter_latency_ms\":null,"},
  };
  for (const auto& c : cases) {
    o.adapterLatencyMs = c.readWhenOpen;
    const std::string record =
        line::runRecord(kSource, {"0403:6001", "FT1", c.readWithAdapter}, o, at());
    EXPECT_NE(record.find(std::string("\"usb_serial\":\"FT1\",") + c.field), std::string::npos)
        << record;
  }
}

// A reader that takes the lines with an outcome as runs passes the repair by; one that reads
// every line finds a whole object with the same head.
TEST(RunRecord, ARepairTellsTheBytesDroppedWhereARunTellsItsOutcome) {
  const std::string record = line::repairRecord(kSource, 37, at());
  EXPECT_EQ(record, kHead + ",\"event\":\"log-repaired\",\"bytes_dropped\":37}");
  EXPECT_EQ(record.find("\"outcome\""), std::string::npos);
}

// The adapter read before the port was opened is the run's only when the run opened the node
// it was read for; a port whose node changed in between leaves the recorder to read it.
TEST(RunRecord, TheAdapterReadAtTheStartBelongsToTheNodeItWasReadFor) {
  const serial::UsbAdapter ftdi{"0403:6001", "A50285BI"};
  const struct {
    const char* name;
    std::string runNode;
    serial::PortAdapter atStart;
    std::optional<serial::UsbAdapter> kept;
  } cases[] = {
      {"the same node", "/dev/ttyUSB0", {"/dev/ttyUSB0", ftdi}, ftdi},
      {"another node since", "/dev/ttyUSB1", {"/dev/ttyUSB0", ftdi}, std::nullopt},
      {"no node on this system (the port name tells)", "", {"", ftdi}, ftdi},
      {"a port not on USB", "/dev/ttyS0", {"/dev/ttyS0", {}}, serial::UsbAdapter{}},
  };
  for (const auto& c : cases) {
    Outcome o;
    o.node = c.runNode;
    line::keepAdapterReadAtStart(o, c.atStart);
    EXPECT_EQ(o.adapter, c.kept) << c.name;
  }
}

// A log in memory read through the same pieces as a file: the end of its last whole line.
TEST(TornLine, TheLastWholeLineEndsAtTheLastNewline) {
  const std::string longLine(5000, 'x');  // longer than one piece read from the end
  const struct {
    const char* name;
    std::string log;
    std::uint64_t end;
  } cases[] = {
      {"empty", "", 0},
      {"whole", "{\"a\":1}\n{\"b\":2}\n", 16},
      {"torn after whole lines", "{\"a\":1}\n{\"time\":\"2026-12", 8},
      {"torn first line", "{\"time\":\"2026", 0},
      {"a torn line longer than a piece", "{\"a\":1}\n" + longLine, 8},
      {"a newline just before a piece boundary", longLine + "\n" + std::string(4095, 'y'), 5001},
      {"a newline just after a piece boundary", longLine + "\n" + std::string(4096, 'y'), 5001},
  };
  for (const auto& c : cases) {
    int reads = 0;
    const auto end =
        line::wholeLinesEnd(c.log.size(), [&](std::uint64_t offset, char* into, std::size_t count) {
          ++reads;
          EXPECT_LE(offset + count, c.log.size()) << c.name;
          std::memcpy(into, c.log.data() + offset, count);
          return true;
        });
    ASSERT_TRUE(end) << c.name;
    EXPECT_EQ(*end, c.end) << c.name;
  }
}

TEST(TornLine, AReadThatFailsIsNoAnswer) {
  EXPECT_FALSE(line::wholeLinesEnd(10, [](std::uint64_t, char*, std::size_t) { return false; }));
}

}  // namespace
