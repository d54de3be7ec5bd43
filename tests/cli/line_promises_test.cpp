// The production line's promises, each met by the hardest honest device the simulator plays:
// a strict bootloader, which takes every byte after the "VERS" it answers as image data, so a
// second question, or anything else between its answer and the image, spoils the image. One
// port, one pseudo-terminal that stays open while devices change at its far end; every case is
// judged at each device (what it took as image, whether that is the image, what it got after
// "PUSK") and in the log.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli_process.h"
#include "json_line.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using cli_tests::CliProcess;
using integration::SimProcess;
using integration::SimReport;
using integration::TempDir;
using Strings = std::vector<std::string>;
using Record = std::map<std::string, std::string>;

const std::string kCli = UPDATER_CLI;
const std::string kSim = DEVICE_SIM;
const std::string kImageFile = GUARD_IMAGE_FILE;
const std::string kOld = "QUORVANDELL A1 8.4";
const std::string kNew = "QUORVANDELL A1 8.5";
constexpr std::size_t kBlock = 256;

std::string quoted(const std::string& text) {
  return "\"" + text + "\"";
}

std::string hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

// A strict bootloader of ours that names `id`; `more` are further device options.
std::string strict(const std::string& id, const std::string& more = {}) {
  return "--strict --id " + quoted(id) + (more.empty() ? "" : " " + more);
}

// The words of `options`, double quotes keeping blanks inside one.
Strings wordsOf(const std::string& options) {
  Strings words;
  std::string word;
  bool quotedWord = false;
  bool inWord = false;
  for (const char c : options) {
    if (c == '"') {
      quotedWord = !quotedWord;
      inWord = true;
    } else if (c == ' ' && !quotedWord) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

// One watched port: the simulator's pty published as COM7, the watch on it, the log.
struct Port {
  TempDir dir;
  std::string ports = dir.file("ports");
  std::string log = dir.file("line.log");
  std::string report = dir.file("sim.json");
  std::string image = dir.file("sim.bin");
  std::unique_ptr<SimProcess> sim;
  std::unique_ptr<CliProcess> cli;
  int pusks = 0;

  // `device`: the first device's options as on the simulator's command line ("--absent" for
  // none); `bootWait`: the watch's, in seconds (0: its default).
  explicit Port(const std::string& device, int bootWait = 0) {
    Strings options = {"--image-out", image, "--report", report};
    const auto words = wordsOf(device);
    options.insert(options.end(), words.begin(), words.end());
    sim = std::make_unique<SimProcess>(kSim, ports, "COM7", options);
    Strings args = {"--watch", "--port", "COM7", "--log", log};
    if (bootWait > 0) args.insert(args.end(), {"--boot-wait", std::to_string(bootWait)});
    cli = std::make_unique<CliProcess>(kCli, args, ports);
  }

  // Another device at the far end of the same open port; the one before is gone.
  void put(const std::string& device) {
    ASSERT_TRUE(sim->command("device " + device)) << sim->commandError();
  }
  void takeAway() { ASSERT_TRUE(sim->command("absent")) << sim->commandError(); }

  // Lets the watch run this long, reading what it says meanwhile.
  void keep(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) cli->pump(50ms);
  }
  // Until the devices on the line have seen `n` "PUSK" in all.
  bool waitForPusk(int n, std::chrono::milliseconds deadline = 20s) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (pusks < n) {
      if (std::chrono::steady_clock::now() > end) return false;
      if (sim->waitForLine("PUSK", 25ms)) ++pusks;
      cli->pump(25ms);
    }
    return true;
  }
  // Until the log holds `n` records.
  bool waitForRecords(std::size_t n, std::chrono::milliseconds deadline = 20s) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
      const std::string text = integration::readFile(log);
      if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= n) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      cli->pump(50ms);
    }
  }
  // Ctrl+C, the simulator stopped: every device's files are written.
  void end() {
    cli->signal(SIGINT);
    EXPECT_EQ(cli->wait(), 130) << cli->err();
    sim->stop();
  }

  SimReport device(int n) const { return SimReport::read(report + ".dev" + std::to_string(n)); }
  std::string taken(int n) const {
    return integration::readFile(image + ".dev" + std::to_string(n));
  }
  // What device `n` got, in words, for a failure message.
  std::string got(int n) const {
    const SimReport r = device(n);
    const std::string took = taken(n);
    const std::string edition = integration::readFile(kImageFile);
    std::ostringstream s;
    s << "device " << n << " answered " << r.number("queries") << " VERS, took "
      << r.number("bytes_received") << " bytes as image ("
      << (took == edition ? "exactly the image" : "not the image") << ", "
      << r.number("queries_in_image") << " VERS among them"
      << (took.rfind("VERS", 0) == 0 ? ", the first at its start" : "") << "), "
      << (r.flag("pusk_seen") ? "saw PUSK" : "no PUSK") << ", then " << r.number("data_after_pusk")
      << " bytes of data and " << r.number("bytes_after_pusk") - r.number("data_after_pusk")
      << " bytes of VERS; the empty line after it got " << r.number("bytes_while_absent")
      << " bytes";
    return s.str();
  }

  // The image, exactly, then "PUSK".
  void expectImageThenPusk(int n) const {
    const SimReport r = device(n);
    EXPECT_TRUE(taken(n) == integration::readFile(kImageFile)) << got(n);
    EXPECT_TRUE(r.flag("pusk_seen")) << got(n);
    EXPECT_EQ(r.number("bytes_after_image"), 0) << got(n);
  }
  // The image, exactly, then "PUSK", then at most questions.
  void expectUpdated(int n) const {
    expectImageThenPusk(n);
    EXPECT_EQ(device(n).number("data_after_pusk"), 0) << got(n);
  }
  // The image up to the block that failed; after it nothing but questions, which a strict
  // bootloader in the middle of an image takes as image data.
  void expectFailedAfter(int n, std::size_t blocks) const {
    const std::string took = taken(n);
    const std::string edition = integration::readFile(kImageFile);
    ASSERT_GE(took.size(), blocks * kBlock) << got(n);
    EXPECT_TRUE(took.compare(0, blocks * kBlock, edition, 0, blocks * kBlock) == 0) << got(n);
    std::string questions;
    while (questions.size() < took.size() - blocks * kBlock) questions += "VERS";
    EXPECT_EQ(took.substr(blocks * kBlock), questions) << got(n);
    EXPECT_FALSE(device(n).flag("pusk_seen")) << got(n);
  }
  void expectNotWritten(int n) const {
    const SimReport r = device(n);
    EXPECT_EQ(r.number("bytes_received"), 0) << got(n);
    EXPECT_FALSE(r.flag("pusk_seen")) << got(n);
  }
  // How often the port wrote device `n`: its bootloader, then its running firmware after
  // "PUSK", where a write that gets no answer stops after its first block.
  int writes(int n) const {
    const SimReport r = device(n);
    const int intoBootloader = r.number("bytes_received") > 0 ? 1 : 0;
    const double data = r.number("data_after_pusk");
    return intoBootloader + static_cast<int>(std::ceil(data / static_cast<double>(kBlock)));
  }

  std::vector<Record> records() const { return cli_tests::logRecords(log); }
  std::string logText() const { return "the log:\n" + integration::readFile(log); }
};

std::string at(const Record& r, const std::string& field) {
  const auto it = r.find(field);
  return it == r.end() ? "-" : it->second;
}

// a. A board whose new firmware says nothing is taken away, and the next board of the same
// designation and version put on the port while the watch still waits for the first one's
// restart, or after it. The next board is updated; the first one's record says what was
// heard: an old version within the boot wait leaves its restart unconfirmed, none is silent.
TEST(LinePromises, TheNextBoardAfterASilentRestartIsUpdated) {
  struct Case {
    const char* name;
    std::chrono::milliseconds after;
    int bootWait;
    std::string boot;
    std::string versionAfter;
  };
  const Case cases[] = {
      {"within the boot wait", 500ms, 0, "unconfirmed", "8.4"},
      {"after the boot wait", 3000ms, 2, "silent", "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Port p(strict(kOld), c.bootWait);
    ASSERT_TRUE(p.waitForPusk(1)) << p.cli->err();
    p.keep(c.after);
    p.put(strict(kOld, "--after-pusk-id " + quoted(kNew)));
    EXPECT_TRUE(p.waitForPusk(2, 10s)) << "the next board never saw PUSK\n" << p.cli->err();
    p.waitForRecords(2, 5s);
    p.keep(1500ms);  // nothing more happens
    p.end();
    p.expectUpdated(1);
    p.expectUpdated(2);
    const auto records = p.records();
    ASSERT_EQ(records.size(), 2u) << p.logText();
    EXPECT_EQ(at(records[0], "outcome"), "updated");
    EXPECT_EQ(at(records[0], "boot"), c.boot) << p.logText();
    EXPECT_EQ(at(records[0], "version_after"), c.versionAfter) << p.logText();
    EXPECT_EQ(at(records[1], "outcome"), "updated");
    EXPECT_EQ(at(records[1], "version"), "8.4");
    EXPECT_EQ(at(records[1], "boot"), "confirmed") << p.logText();
  }
}

// b. Boards whose new firmware names the old version, the next one put on half a second after
// the first one's "PUSK": the next board is updated, and the port, hearing the old version
// after every update with no sign that the board changed, writes no more than three times in
// a row; then it sends nothing at all (ПРОВЕРЬТЕ) until the operator acts or the port goes.
TEST(LinePromises, ABoardThatKeepsNamingTheOldVersionIsWrittenThreeTimesAtMost) {
  const std::string board = strict(kOld, "--after-pusk-id " + quoted(kOld));
  Port p(board);
  ASSERT_TRUE(p.waitForPusk(1)) << p.cli->err();
  p.keep(500ms);
  p.put(board);
  EXPECT_TRUE(p.waitForPusk(2, 10s)) << "the next board never saw PUSK\n" << p.cli->err();
  // Long enough for a write into the running firmware to fail, and for the failed board to be
  // asked again at its slower pace.
  p.keep(12000ms);
  p.takeAway();
  p.keep(5000ms);
  p.end();
  // Either board's running firmware may have been written as well: it names an old version
  // just as a bootloader does.
  p.expectImageThenPusk(1);
  p.expectImageThenPusk(2);
  EXPECT_LE(p.writes(1) + p.writes(2), 3) << p.got(1) << "\n" << p.got(2);
  EXPECT_EQ(p.device(2).number("bytes_while_absent"), 0)
      << "the port kept sending after its bound: " << p.got(2);
  const auto records = p.records();
  std::size_t updated = 0;
  for (const Record& r : records) {
    if (at(r, "outcome") != "updated") continue;
    ++updated;
    EXPECT_EQ(at(r, "boot"), "unconfirmed") << p.logText();
    EXPECT_EQ(at(r, "version_after"), "8.4") << p.logText();
  }
  EXPECT_EQ(updated, 2u) << p.logText();
}

// c. Two boards of a batch fail in a row, each put on half a second after the verdict before
// it; a good board of the same designation and version comes next, and is updated.
TEST(LinePromises, TwoFailedBoardsInARowNeverLockThePort) {
  const std::string failing = strict(kOld, "--wrong-crc-at 1");
  Port p(failing);
  ASSERT_TRUE(p.waitForRecords(1)) << p.cli->err();
  p.keep(500ms);
  p.put(failing);
  EXPECT_TRUE(p.waitForRecords(2, 10s)) << "no verdict on the second board\n" << p.cli->err();
  p.keep(500ms);
  p.put(strict(kOld, "--after-pusk-id " + quoted(kNew)));
  EXPECT_TRUE(p.waitForPusk(1, 10s)) << "the good board never saw PUSK\n" << p.cli->err();
  p.waitForRecords(3, 5s);
  p.keep(1000ms);
  p.end();
  p.expectFailedAfter(1, 2);
  p.expectFailedAfter(2, 2);
  p.expectUpdated(3);
  const auto records = p.records();
  ASSERT_EQ(records.size(), 3u) << p.logText();
  EXPECT_EQ(at(records[0], "outcome"), "transfer-failed");
  EXPECT_EQ(at(records[1], "outcome"), "transfer-failed");
  EXPECT_EQ(at(records[2], "outcome"), "updated");
  EXPECT_EQ(at(records[2], "boot"), "confirmed") << p.logText();
}

// d. A board that already runs the new firmware, on a noisy line: stray bytes now and then,
// unasked, and a stray "." right after every answer naming 8.5. It is never written, and
// leaves no record.
TEST(LinePromises, ABoardRunningTheNewFirmwareAmongStrayBytesIsLeftAlone) {
  Port p("--id " + quoted(kNew) + " --stray-after-id 2e --noise-every-ms 200 --seed 7");
  p.keep(6000ms);
  p.end();
  p.expectNotWritten(1);
  const SimReport r = p.device(1);
  EXPECT_GE(r.number("queries"), 2) << "the board was hardly asked: " << p.got(1);
  EXPECT_GE(r.number("noise_bytes"), 3) << "the line was hardly noisy";
  EXPECT_TRUE(p.records().empty()) << p.logText();
}

// e. A native USB board leaves the bus at "PUSK" and is back 12 s later, after the 10 s boot
// wait, naming 8.5: its restart is recorded as silent, once, and it is not written again.
TEST(LinePromises, ABoardBackAfterTheBootWaitNamingTheNewVersionIsNotWrittenAgain) {
  Port p("--absent");
  p.keep(500ms);
  p.put(strict(kOld, "--reenumerate-after-pusk 12000 --after-pusk-id " + quoted(kNew)));
  ASSERT_TRUE(p.waitForPusk(1)) << p.cli->err();
  p.keep(17000ms);  // back at 12 s, then asked a few times
  p.end();
  p.expectUpdated(1);
  const SimReport r = p.device(1);
  EXPECT_EQ(r.number("port_hangups"), 1);
  EXPECT_GE(r.number("queries_after_pusk"), 1) << "never asked once back: " << p.got(1);
  const auto records = p.records();
  ASSERT_EQ(records.size(), 1u) << p.logText();
  EXPECT_EQ(at(records[0], "outcome"), "updated");
  EXPECT_EQ(at(records[0], "boot"), "silent") << p.logText();
}

// f. A strict bootloader that takes 3.1 s to answer: the question is not repeated before its
// answer could come (a repeated one would be the first bytes of its image), and it is updated.
TEST(LinePromises, ASlowStrictBootloaderIsAskedOnceAndUpdated) {
  Port p(strict(kOld, "--id-delay-ms 3100 --after-pusk-id " + quoted(kNew)));
  EXPECT_TRUE(p.waitForRecords(1)) << "no verdict\n" << p.cli->err();
  p.keep(1500ms);
  p.end();
  p.expectUpdated(1);
  const SimReport r = p.device(1);
  EXPECT_EQ(r.number("queries"), 1) << p.got(1);
  EXPECT_EQ(r.number("queries_in_image"), 0) << p.got(1);
  const auto records = p.records();
  ASSERT_EQ(records.size(), 1u) << p.logText();
  EXPECT_EQ(at(records[0], "outcome"), "updated");
}

// g. A foreign board put on after an updated one: one not-identified record, never written.
TEST(LinePromises, AForeignBoardAfterAnUpdatedOneIsRecordedOnce) {
  Port p(strict(kOld, "--after-pusk-id " + quoted(kNew)));
  ASSERT_TRUE(p.waitForRecords(1)) << p.cli->err();
  p.keep(500ms);
  p.put("--foreign-id");
  p.keep(6000ms);
  p.end();
  p.expectUpdated(1);
  p.expectNotWritten(2);
  EXPECT_GE(p.device(2).number("queries"), 2) << p.got(2);
  const auto records = p.records();
  ASSERT_EQ(records.size(), 2u) << p.logText();
  EXPECT_EQ(at(records[0], "outcome"), "updated");
  EXPECT_EQ(at(records[0], "boot"), "confirmed");
  EXPECT_EQ(at(records[1], "outcome"), "not-identified");
  EXPECT_NE(at(records[1], "reason").find("OTHERDEVICE"), std::string::npos) << p.logText();
}

// h. New firmware that ends its answer with CR LF names 8.5 all the same: its restart is
// confirmed.
TEST(LinePromises, AnAnswerEndingInCrLfConfirmsTheRestart) {
  Port p(strict(kOld, "--after-pusk-id-hex " + hex(kNew + "\r\n")));
  ASSERT_TRUE(p.waitForRecords(1)) << p.cli->err();
  p.keep(1500ms);
  p.end();
  p.expectUpdated(1);
  const auto records = p.records();
  ASSERT_EQ(records.size(), 1u) << p.logText();
  EXPECT_EQ(at(records[0], "outcome"), "updated");
  EXPECT_EQ(at(records[0], "boot"), "confirmed") << p.logText();
  // Recorded as received, its CR LF included.
  EXPECT_EQ(at(records[0], "version_after").rfind("8.5", 0), 0u) << p.logText();
}

}  // namespace
