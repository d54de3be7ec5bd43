// The recorder over a real log: a mended log says so before any run, each run that met a device
// is one whole record naming the adapter read when the run started, and a log that cannot take
// a record says why.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "json_line.h"
#include "line/run_recorder.h"
#include "support/temp_dir.h"

namespace {

using run::Outcome;

// The first of these values is the one the tests read back as a record's "host", in the repair
// record too.
const line::RecordSource kSource{"line3-pc", "updater-guard-cli", "1.0.0", "label", "ab"};

// Parses the log line by line. getline also hands back a last line with no newline, so a torn tail
// fails the test here. A line that doesn't parse is reported but left out, so the sizes callers
// assert count whole records only.
std::vector<std::map<std::string, std::string>> records(const std::string& path) {
  std::istringstream in(integration::readFile(path));
  std::vector<std::map<std::string, std::string>> out;
  for (std::string text; std::getline(in, text);) {
    const auto object = cli_tests::parseJsonObject(text);
    EXPECT_TRUE(object) << "not a whole record: " << text;
    if (object) out.push_back(*object);
  }
  return out;
}

// Leaves the adapter unset; a test that checks the usb fields fills it in itself.
Outcome updated(const std::string& port) {
  Outcome o;
  o.port = port;
  o.kind = Outcome::Kind::Updated;
  o.device = "A1";
  o.version = "8.5";
  o.blocksAcknowledged = 508;
  return o;
}

TEST(RunRecorder, ATornLogIsMendedAndSaysSoBeforeAnyRun) {
  integration::TempDir dir;
  const std::string path = dir.file("line.log");
  // One whole line, then a torn one of 14 bytes, {"time":"2026- counted without a newline, which
  // is the bytes_dropped expected below.
  std::ofstream(path, std::ios::binary) << "{\"outcome\":\"updated\"}\n{\"time\":\"2026-";
  line::LogError why;
  auto recorder = line::RunRecorder::open(path, kSource, why);
  ASSERT_TRUE(recorder) << why.text;
  auto lines = records(path);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1]["event"], "log-repaired");
  EXPECT_EQ(lines[1]["bytes_dropped"], "14");
  EXPECT_EQ(lines[1]["host"], "line3-pc");

  Outcome o = updated("COM7");
  o.adapter = serial::UsbAdapter{"0403:6001", "A50285BI"};
  ASSERT_TRUE(recorder->record(o, why)) << why.text;
  lines = records(path);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2]["outcome"], "updated");
  EXPECT_EQ(lines[2]["usb_id"], "0403:6001");
  EXPECT_EQ(lines[2]["usb_serial"], "A50285BI");
}

TEST(RunRecorder, ARunThatMetNoDeviceLeavesNoRecord) {
  integration::TempDir dir;
  const std::string path = dir.file("line.log");
  line::LogError why;
  auto recorder = line::RunRecorder::open(path, kSource, why);
  ASSERT_TRUE(recorder) << why.text;
  Outcome silent;
  silent.port = "COM7";
  silent.kind = Outcome::Kind::NotIdentified;
  // True here means that nothing failed, not that a line was written.
  ASSERT_TRUE(recorder->record(silent, why)) << why.text;
  EXPECT_EQ(integration::readFile(path), "");
}

TEST(RunRecorder, ALogThatCannotTakeARecordSaysWhy) {
  line::LogError why;
  // Linux's /dev/full opens normally but fails every write with ENOSPC, so the opening succeeds
  // and the error first shows when a record is written.
  auto recorder = line::RunRecorder::open("/dev/full", kSource, why);
  ASSERT_TRUE(recorder) << why.text;
  EXPECT_FALSE(recorder->record(updated("COM7"), why));
  EXPECT_NE(why.text.find("No space"), std::string::npos) << why.text;
  EXPECT_EQ(why.kind, line::LogError::Kind::DiskFull);
}

}  // namespace
