// The production line on the device's word, as a line meets it: the adapter stays plugged and
// one pseudo-terminal stays open while the simulator changes the device at its far end, boots
// it slowly, makes its port vanish and come back. Every device is judged at the device (its own
// image file and report) and in the log.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli_process.h"
#include "json_line.h"
#include "support/holder_process.h"
#include "support/open_watch.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using cli_tests::CliProcess;
using integration::SimProcess;
using integration::SimReport;
using integration::TempDir;

const std::string kCli = UPDATER_CLI;
const std::string kSim = DEVICE_SIM;
const std::string kImageFile = GUARD_IMAGE_FILE;
const std::string kOld = "QUORVANDELL A1 8.4";
const std::string kOlder = "QUORVANDELL A1 8.3";
const std::string kNew = "QUORVANDELL A1 8.5";

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// One port of a line: the simulator's pty published as COM7, the watch on it, the log.
struct Bench {
  TempDir dir;
  std::string ports = dir.file("ports");
  std::string log = dir.file("line.log");
  std::string report = dir.file("sim.json");
  std::string image = dir.file("sim.bin");
  std::unique_ptr<SimProcess> sim;
  std::unique_ptr<integration::OpenWatch> opens;
  std::unique_ptr<CliProcess> cli;

  // The first device's options; with `countOpens` every open of the pty is counted from before
  // the watch can see it.
  explicit Bench(std::vector<std::string> device, bool countOpens = true,
                 std::vector<std::string> watchOptions = {}, bool watchNow = true) {
    std::vector<std::string> options = {"--image-out", image, "--report", report};
    options.insert(options.end(), device.begin(), device.end());
    const std::string unseen = dir.file("unseen");
    sim = std::make_unique<SimProcess>(kSim, countOpens ? unseen : ports, "COM7", options);
    if (countOpens) {
      opens = std::make_unique<integration::OpenWatch>(std::vector{sim->slavePath()});
      std::filesystem::create_directories(ports);
      std::filesystem::create_symlink(sim->slavePath(), ports + "/COM7");
    }
    if (watchNow) watch(watchOptions);
  }
  void watch(const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = {"--watch", "--port", "COM7", "--log", log};
    args.insert(args.end(), options.begin(), options.end());
    cli = std::make_unique<CliProcess>(kCli, args, ports);
  }

  bool waitFor(const std::string& what, std::size_t times = 1,
               std::chrono::milliseconds deadline = 30s) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (count(cli->err(), what) < times) {
      if (std::chrono::steady_clock::now() > end) return false;
      cli->pump(50ms);
    }
    return true;
  }
  void keep(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) cli->pump(50ms);
  }
  // Ctrl+C, the simulator stopped: every file of every device is written.
  void end() {
    cli->signal(SIGINT);
    EXPECT_EQ(cli->wait(), 130) << cli->err();
    sim->stop();
  }
  int opened() { return opens->takeOpens().at(sim->slavePath()); }

  SimReport device(int n) const { return SimReport::read(report + ".dev" + std::to_string(n)); }
  // Proof of an update at the device: exactly the image, then "PUSK", then only "VERS".
  void expectUpdated(int n) const {
    const SimReport r = device(n);
    EXPECT_TRUE(integration::readFile(image + ".dev" + std::to_string(n)) ==
                integration::readFile(kImageFile))
        << "device " << n << " did not get exactly the image";
    EXPECT_TRUE(r.flag("pusk_seen")) << "device " << n;
    EXPECT_EQ(r.number("bytes_after_image"), 0) << "device " << n;
    EXPECT_EQ(static_cast<long>(r.number("bytes_after_pusk")) % 4, 0)
        << "device " << n << ": something other than VERS came after PUSK";
  }
  void expectNotWritten(int n) const {
    EXPECT_EQ(device(n).number("bytes_received"), 0) << "device " << n << " was written";
  }
  std::vector<std::map<std::string, std::string>> records() const {
    return cli_tests::logRecords(log);
  }
  std::vector<std::string> field(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& r : records()) out.push_back(r.count(name) ? r.at(name) : "-");
    return out;
  }
};

using Strings = std::vector<std::string>;

// A updated, then B (older) behind the same open port in under a second: both updated, on
// one open.
TEST(Line, ADeviceSwappedBehindTheSameOpenPortIsUpdated) {
  Bench b({"--id", kOld, "--after-pusk-id", kNew});
  ASSERT_TRUE(b.waitFor("updated, runs 8.5")) << b.cli->err();
  ASSERT_TRUE(b.sim->command("absent"));
  b.keep(400ms);  // the next device comes in under a second
  ASSERT_TRUE(b.sim->command("device --id \"" + kOlder + "\" --after-pusk-id \"" + kNew + "\""));
  ASSERT_TRUE(b.waitFor("updated, runs 8.5", 2)) << b.cli->err();
  EXPECT_EQ(b.opened(), 1) << "the port was opened anew";
  b.end();
  b.expectUpdated(1);
  b.expectUpdated(2);
  EXPECT_EQ(b.device(1).number("queries"), 1) << "asked again before the image";
  EXPECT_EQ(b.device(2).number("queries"), 1) << "asked again before the image";
  EXPECT_EQ(b.field("version"), (Strings{"8.4", "8.3"}));
  EXPECT_EQ(b.field("version_after"), (Strings{"8.5", "8.5"}));
  EXPECT_EQ(b.field("boot"), (Strings{"confirmed", "confirmed"}));
}

// A device that restarts slowly, or whose port vanishes and comes back, is the same device:
// one update, and the boot judged by what it names afterwards. (New firmware that names the old
// version cannot be told from the next board: see the line's promises cases.)
TEST(Line, ARestartingDeviceIsUpdatedOnceAndItsBootJudged) {
  struct Case {
    const char* name;
    Strings device;
    std::string boot;
    std::string versionAfter;
    bool countOpens;
  };
  const Case cases[] = {
      {"first answers 6 s after PUSK",
       {"--id", kOld, "--after-pusk-id", kNew, "--boot-ms", "6000"},
       "confirmed",
       "8.5",
       true},
      {"port vanishes at PUSK and returns 2 s later",
       {"--id", kOld, "--after-pusk-id", kNew, "--reenumerate-after-pusk", "2000"},
       "confirmed",
       "8.5",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b(c.device, c.countOpens);
    ASSERT_TRUE(b.waitFor("COM7 (")) << b.cli->err();  // the verdict
    b.keep(4000ms);                                    // no second update meanwhile
    if (c.countOpens) {
      EXPECT_EQ(b.opened(), 1);
    }
    b.end();
    b.expectUpdated(1);
    EXPECT_EQ(count(b.cli->err(), "device identified"), 1u) << b.cli->err();
    EXPECT_EQ(b.field("boot"), Strings{c.boot});
    EXPECT_EQ(b.field("version_after"), Strings{c.versionAfter});
  }
}

// New firmware that never answers: after the boot wait its restart is recorded as silent, and
// a new (older) device that comes later is updated.
TEST(Line, ASilentBootIsRecordedAndTheNextDeviceUpdated) {
  Bench b({"--id", kOld}, true, {"--boot-wait", "2"});
  ASSERT_TRUE(b.waitFor("named no firmware after its restart")) << b.cli->err();
  b.keep(1000ms);
  ASSERT_TRUE(b.sim->command("device --id \"" + kOlder + "\" --after-pusk-id \"" + kNew + "\""));
  ASSERT_TRUE(b.waitFor("updated, runs 8.5")) << b.cli->err();
  b.end();
  b.expectUpdated(1);
  b.expectUpdated(2);
  EXPECT_EQ(b.field("boot"), (Strings{"silent", "confirmed"}));
}

// A device that failed stays on the fixture for a while, its bootloader taking the watch's
// questions as image data: one failure record, nothing else for it; the next device updated.
TEST(Line, AFailedDeviceLeavesOneRecordAndTheNextIsUpdated) {
  Bench b({"--id", kOld, "--wrong-crc-at", "5"});
  ASSERT_TRUE(b.waitFor("transfer failed")) << b.cli->err();
  b.keep(10000ms);
  ASSERT_TRUE(b.sim->command("device --id \"" + kOld + "\" --after-pusk-id \"" + kNew + "\""));
  ASSERT_TRUE(b.waitFor("updated, runs 8.5")) << b.cli->err();
  b.end();
  const SimReport failed = b.device(1);
  EXPECT_LE(failed.number("bytes_received"), 6 * 256 + 4 * 5)
      << "more than a few VERS went to the failed bootloader";
  b.expectUpdated(2);
  EXPECT_EQ(b.field("outcome"), (Strings{"transfer-failed", "updated"}));
}

// What a device says before its answer is no verdict: a break when it is plugged in, a boot
// banner, an answer that takes 600 ms.
TEST(Line, NoiseAndSlowAnswersDoNotBlockAGoodDevice) {
  struct Case {
    const char* name;
    std::string connect;
  };
  const Case cases[] = {
      {"a NUL on connect", "device --on-connect nul --id \"" + kOld + "\""},
      {"a 200-byte banner on connect", "device --on-connect banner:200 --id \"" + kOld + "\""},
      {"answers after 600 ms", "device --id-delay-ms 600 --id \"" + kOld + "\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b({"--absent"});
    ASSERT_TRUE(b.waitFor("port found")) << b.cli->err();
    b.keep(500ms);
    ASSERT_TRUE(b.sim->command(c.connect + " --after-pusk-id \"" + kNew + "\""));
    ASSERT_TRUE(b.waitFor("updated, runs 8.5")) << b.cli->err();
    EXPECT_EQ(b.opened(), 1);
    b.end();
    b.expectUpdated(1);
    EXPECT_EQ(b.field("outcome"), Strings{"updated"});
  }
}

// A foreign device: never written, one record.
TEST(Line, WhatIsNotOursGetsOnlyVersAndOneRecord) {
  Bench b({"--foreign-id"});
  ASSERT_TRUE(b.waitFor("no device identified")) << b.cli->err();
  b.keep(8000ms);
  b.end();
  b.expectNotWritten(1);
  EXPECT_EQ(b.field("outcome"), Strings{"not-identified"});
}

// A stream that never goes quiet although it begins with an old version of ours: its answer is
// never whole, and a strict bootloader would take another question as image data, so the port
// says why and asks nothing more: never written, and no record of a device nobody identified.
TEST(Line, AnAnswerOfOursThatNeverEndsHaltsThePortWithWords) {
  Bench b({"--id", kOld + " ", "--id-then-banner", "100000", "--byte-paced"});
  ASSERT_TRUE(b.waitFor("CHECK: a device of ours began its answer")) << b.cli->err();
  b.keep(8000ms);
  b.end();
  b.expectNotWritten(1);
  EXPECT_EQ(b.device(1).number("queries"), 1) << "asked again after its answer";
  EXPECT_TRUE(b.records().empty());
}

// A port held by another program is shown with its holder, and used as soon as it is free.
TEST(Line, AHeldPortShowsItsHolderAndIsUsedOnceFree) {
  Bench b({"--id", kOld, "--after-pusk-id", kNew}, false, {});
  // The watch was quicker than any holder: a second watch on the same port is refused, and
  // names the first as the holder.
  ASSERT_TRUE(b.waitFor("updated, runs 8.5")) << b.cli->err();
  CliProcess second(kCli, {"--watch", "--port", "COM7"}, b.ports);
  ASSERT_TRUE(second.waitForError("cannot use the port: busy: held by", 10s)) << second.err();
  CliProcess once(kCli, {"--port", "COM7"}, b.ports);
  EXPECT_EQ(once.wait(), 3) << once.err();
  EXPECT_NE(once.out().find("busy: held by"), std::string::npos) << once.out();
  b.end();
  second.signal(SIGINT);
  EXPECT_EQ(second.wait(), 130);
  b.expectUpdated(1);
  EXPECT_EQ(b.device(1).number("queries"), 1);

  // Now another program holds it first; once it lets go the watch updates the device.
  Bench held({"--absent"}, false, {}, false);
  auto holder = std::make_unique<integration::HolderProcess>(held.sim->slavePath());
  held.watch();
  ASSERT_TRUE(held.waitFor("cannot use the port: busy: held by")) << held.cli->err();
  ASSERT_TRUE(held.sim->command("device --id \"" + kOld + "\" --after-pusk-id \"" + kNew + "\""));
  holder.reset();
  ASSERT_TRUE(held.waitFor("updated, runs 8.5")) << held.cli->err();
  held.end();
  held.expectUpdated(1);

  // A watch started while a single run writes the device waits for the port, and does not
  // write the device that run has just updated.
  Bench single({"--id", kOld, "--after-pusk-id", kNew, "--slow-ms", "2"}, false, {}, false);
  CliProcess run(kCli, {"--port", "COM7"}, single.ports);
  ASSERT_TRUE(run.waitForError("COM7", 10s)) << run.err();  // its progress: the port is held
  single.watch();
  ASSERT_TRUE(single.waitFor("cannot use the port: busy: held by")) << single.cli->err();
  EXPECT_EQ(run.wait(), 0) << run.out();
  ASSERT_TRUE(single.waitFor("port is back")) << single.cli->err();
  single.keep(3000ms);
  single.end();
  single.expectUpdated(1);
  EXPECT_EQ(count(single.cli->err(), "device identified"), 0u) << single.cli->err();
  EXPECT_GE(single.device(1).number("queries_after_pusk"), 1) << "the watch never asked";
}

// The port goes away after an update: a hang-up with another device behind the returned port
// updates it; a loose contact that blinks with the same device on it updates nothing twice.
TEST(Line, AHangUpOrABlinkingPortIsJudgedByWhoAnswers) {
  {
    Bench b({"--id", kOld, "--after-pusk-id", kNew}, false);
    ASSERT_TRUE(b.waitFor("updated, runs 8.5")) << b.cli->err();
    ASSERT_TRUE(b.sim->command("device --id \"" + kOlder + "\" --after-pusk-id \"" + kNew + "\""));
    ASSERT_TRUE(b.sim->command("hangup 500"));
    ASSERT_TRUE(b.waitFor("updated, runs 8.5", 2)) << b.cli->err();
    b.end();
    b.expectUpdated(1);
    b.expectUpdated(2);
  }
  {
    Bench b({"--id", kOld, "--after-pusk-id", kNew}, false);
    ASSERT_TRUE(b.waitFor("updated, runs 8.5")) << b.cli->err();
    ASSERT_TRUE(b.sim->command("blink 400 600"));
    b.keep(8000ms);
    ASSERT_TRUE(b.sim->command("blink off"));
    b.end();
    b.expectUpdated(1);
    EXPECT_EQ(count(b.cli->err(), "device identified"), 1u) << b.cli->err();
    EXPECT_EQ(b.field("outcome"), Strings{"updated"});
  }
}

// Answers read as the device means them: an answer in two pieces is one answer and gets the
// image with nothing between; a stray byte before the version does not make the edition's
// version an old one; our word inside another word is not ours, and what is not ours is never
// written, nor counted towards a port written over and over.
TEST(Line, AnswersAreReadAsTheDeviceMeansThem) {
  struct Case {
    const char* name;
    Strings device;
    std::string verdict;  // the event that says it was judged; empty: none comes
    bool updated;
    Strings outcomes;
  };
  const Case cases[] = {
      {"split after \"QUORVANDELL A1 \" with a 45 ms pause",
       {"--strict", "--id", kOld, "--split-id-after", "15", "--split-pause-ms", "45",
        "--after-pusk-id", kNew},
       "updated, runs 8.5",
       true,
       {"updated"}},
      {"a stray 0xFF before the edition's version",
       {"--id-hex", "51 55 4f 52 56 41 4e 44 45 4c 4c 20 41 31 20 ff 38 2e 35"},
       "",
       false,
       {}},
      {"the word inside another word",
       {"--id", "QUORVANDELL-PSU B2 1.0"},
       "no device identified",
       false,
       {"not-identified"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b(c.device);
    if (!c.verdict.empty()) {
      ASSERT_TRUE(b.waitFor(c.verdict)) << b.cli->err();
    }
    // Long enough for several more questions, and for a port that kept writing to halt.
    b.keep(6000ms);
    b.end();
    const SimReport r = b.device(1);
    EXPECT_GE(r.number("queries"), 1) << "the device was never asked";
    if (c.updated) {
      b.expectUpdated(1);
      EXPECT_EQ(r.number("queries"), 1) << "asked again before the image";
      EXPECT_EQ(r.number("queries_in_image"), 0);
    } else {
      b.expectNotWritten(1);
      EXPECT_EQ(count(b.cli->err(), "device identified; updating"), 0u) << b.cli->err();
    }
    EXPECT_EQ(count(b.cli->err(), "CHECK:"), 0u) << b.cli->err();
    EXPECT_EQ(b.field("outcome"), c.outcomes) << b.cli->err();
  }
}

// A strict board slower than the line's declared patience takes the next question as image
// data: its reply to block 0 shows how many, the run says so in words and in the record, and
// the port sends it nothing more, for every further question would feed it more.
TEST(Line, ABoardSlowerThanThePatienceIsToldAndGetsNothingMore) {
  Bench b({"--strict", "--id", kOld, "--id-delay-ms", "500"}, true, {"--answer-within", "0.3"});
  ASSERT_TRUE(b.waitFor("CHECK: the board answers slower than --answer-within")) << b.cli->err();
  b.keep(5000ms);  // many times the patience: a port that kept asking would have fed it more
  b.end();
  const SimReport r = b.device(1);
  const auto taken = static_cast<long>(r.number("queries_in_image"));
  ASSERT_GE(taken, 1) << "the board took no question as image data";
  EXPECT_EQ(r.number("queries"), 1);
  // Block 0 as the watch wrote it, behind the questions the board took: nothing after it.
  EXPECT_EQ(r.number("bytes_received"), 256 + 4 * taken) << "sent after the failing block";
  std::string expected;
  for (long q = 0; q < taken; ++q) expected += "VERS";
  expected += integration::readFile(kImageFile).substr(0, 256);
  EXPECT_TRUE(integration::readFile(b.image + ".dev1") == expected)
      << "the board got other than its questions, then block 0";
  const std::string words = "the board took " + std::to_string(taken) + " question" +
                            (taken == 1 ? "" : "s") +
                            " as image data: it answers slower than --answer-within";
  EXPECT_EQ(count(b.cli->err(), words), 1u) << b.cli->err();
  const auto records = b.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].at("outcome"), "transfer-failed");
  EXPECT_NE(records[0].at("reason").find("\"questions_taken_as_image\":" + std::to_string(taken)),
            std::string::npos)
      << records[0].at("reason");
}

// Ctrl+C while a slow board prepares its answer, the answer coming just after: the watch ends
// as it does any other time, and the board gets nothing after the question it is answering.
// The moment the answer meets the stop cannot be placed exactly from here, so several moments
// before it are tried.
TEST(Line, CtrlCAsTheAnswerComesEndsTheWatchAndWritesNothing) {
  for (const auto before : {300ms, 200ms, 100ms, 50ms}) {
    SCOPED_TRACE("Ctrl+C " + std::to_string(before.count()) + " ms before the answer");
    Bench b({"--strict", "--id", kOld, "--id-delay-ms", "1500"});
    // The question goes out as soon as the port is held.
    ASSERT_TRUE(b.waitFor("port found")) << b.cli->err();
    const auto stop = std::chrono::steady_clock::now() + 1500ms - before;
    for (auto now = std::chrono::steady_clock::now(); now < stop;
         now = std::chrono::steady_clock::now()) {
      b.cli->pump(std::min<std::chrono::milliseconds>(
          10ms, std::chrono::duration_cast<std::chrono::milliseconds>(stop - now)));
    }
    b.cli->signal(SIGINT);
    EXPECT_EQ(b.cli->wait(10s), 130) << "the watch did not end: " << b.cli->err();
    b.sim->stop();
    const SimReport r = b.device(1);
    EXPECT_EQ(r.number("queries"), 1);
    EXPECT_EQ(r.number("bytes_received"), 0) << "written after the question";
    EXPECT_TRUE(b.records().empty());
  }
}

}  // namespace
