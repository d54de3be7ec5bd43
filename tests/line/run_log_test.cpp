// The production log's file: a reader can trust every line that ends in a newline, whatever
// happened while it was written, and every record goes to the file the path names when it is
// written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "line/run_log.h"
#include "support/temp_dir.h"

namespace {

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The file may grow to this size and no further, as on a disk that is full; undone on leaving.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  sighandler_t previous_;
};

// A log in a folder of its own whose repair records say how many bytes were dropped.
struct LogFolder {
  integration::TempDir dir;
  std::string path = dir.file("line.log");

  std::unique_ptr<line::RunLog> open(line::LogError& why) const {
    return line::RunLog::open(
        path, [](std::uint64_t bytes) { return "{\"dropped\":" + std::to_string(bytes) + "}"; },
        why);
  }
  std::string text() const { return integration::readFile(path); }
};

// A power cut in the middle of a line leaves it torn; whether the log was there when the
// program started or was put at the path later, the torn line is cut off, not ended, and the
// cut is the first thing recorded.
TEST(RunLog, ATornLastLineIsCutOffAndTheRepairRecordedFirst) {
  const std::string torn = "{\"time\":\"2026-12";
  const std::string repair = "{\"dropped\":" + std::to_string(torn.size()) + "}\n";
  {
    LogFolder log;
    writeFile(log.path, "{\"a\":1}\n" + torn);
    line::LogError why;
    auto file = log.open(why);
    ASSERT_TRUE(file) << why.text;
    EXPECT_EQ(log.text(), "{\"a\":1}\n" + repair) << "recorded at the opening";
    ASSERT_TRUE(file->append("{\"b\":2}", why)) << why.text;
    EXPECT_EQ(log.text(), "{\"a\":1}\n" + repair + "{\"b\":2}\n");
  }
  {
    LogFolder log;
    line::LogError why;
    auto file = log.open(why);
    ASSERT_TRUE(file) << why.text;
    ASSERT_TRUE(file->append("{\"a\":1}", why)) << why.text;
    // Another log put in its place, torn, as a restore from a backup taken mid-write would be.
    const std::string other = log.dir.file("other.log");
    writeFile(other, "{\"x\":1}\n" + torn);
    ASSERT_EQ(std::rename(other.c_str(), log.path.c_str()), 0);
    ASSERT_TRUE(file->append("{\"b\":2}", why)) << why.text;
    EXPECT_EQ(log.text(), "{\"x\":1}\n" + repair + "{\"b\":2}\n");
  }
}

TEST(RunLog, AWholeLogIsLeftAsItIs) {
  LogFolder log;
  writeFile(log.path, "{\"a\":1}\n");
  line::LogError why;
  auto file = log.open(why);
  ASSERT_TRUE(file) << why.text;
  ASSERT_TRUE(file->append("{\"b\":2}", why)) << why.text;
  EXPECT_EQ(log.text(), "{\"a\":1}\n{\"b\":2}\n");
}

// Rotation by renaming (logrotate's create mode, or none at all): what was written stays in the
// renamed file, the next record goes to the file at the path, made anew when there is none.
TEST(RunLog, EachRecordGoesToTheFileAtThePath) {
  struct Case {
    const char* name;
    bool createdByRotator;  // logrotate's create mode puts an empty file at the path
  };
  for (const Case c : {Case{"renamed, a new file put at the path", true},
                       Case{"renamed, nothing put at the path", false}}) {
    LogFolder log;
    line::LogError why;
    auto file = log.open(why);
    ASSERT_TRUE(file) << why.text;
    ASSERT_TRUE(file->append("{\"first\":1}", why)) << why.text;
    const std::string rotated = log.path + ".1";
    ASSERT_EQ(std::rename(log.path.c_str(), rotated.c_str()), 0);
    if (c.createdByRotator) writeFile(log.path, "");
    ASSERT_TRUE(file->append("{\"second\":2}", why)) << c.name << ": " << why.text;
    EXPECT_EQ(integration::readFile(rotated), "{\"first\":1}\n") << c.name;
    EXPECT_EQ(log.text(), "{\"second\":2}\n") << c.name;
  }
}

TEST(RunLog, ADeletedLogIsCreatedAgain) {
  LogFolder log;
  line::LogError why;
  auto file = log.open(why);
  ASSERT_TRUE(file) << why.text;
  ASSERT_TRUE(file->append("{\"first\":1}", why)) << why.text;
  ASSERT_EQ(std::remove(log.path.c_str()), 0);
  ASSERT_TRUE(file->append("{\"second\":2}", why)) << why.text;
  EXPECT_EQ(log.text(), "{\"second\":2}\n");
}

// The log that cannot be written where the path leads says why, and the caller stops.
TEST(RunLog, AFolderThatWentAwaySaysWhy) {
  LogFolder log;
  const std::string folder = log.dir.file("line");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string path = folder + "/line.log";
  line::LogError why;
  auto file = line::RunLog::open(
      path, [](std::uint64_t) { return std::string("{}"); }, why);
  ASSERT_TRUE(file) << why.text;
  ASSERT_EQ(std::remove(path.c_str()), 0);
  ASSERT_EQ(::rmdir(folder.c_str()), 0);
  EXPECT_FALSE(file->append("{\"b\":2}", why));
  EXPECT_NE(why.text.find("No such file"), std::string::npos) << why.text;
  EXPECT_EQ(why.kind, line::LogError::Kind::NoFolder);
  EXPECT_EQ(why.code, ENOENT);
}

TEST(RunLog, ALineThatDoesNotFitIsCutOffAgainAndSaidSo) {
  LogFolder log;
  line::LogError why;
  auto file = log.open(why);
  ASSERT_TRUE(file) << why.text;
  ASSERT_TRUE(file->append("{\"first\":1}", why)) << why.text;
  {
    FileSizeLimit full(20);
    EXPECT_FALSE(file->append("{\"second\":\"this record does not fit\"}", why));
  }
  EXPECT_NE(why.text.find("too large"), std::string::npos) << why.text;
  EXPECT_EQ(why.kind, line::LogError::Kind::Other);
  EXPECT_EQ(why.systemText, why.text);
  EXPECT_EQ(log.text(), "{\"first\":1}\n");
  // Room again: the next record follows the last whole one.
  ASSERT_TRUE(file->append("{\"third\":3}", why)) << why.text;
  EXPECT_EQ(log.text(), "{\"first\":1}\n{\"third\":3}\n");
}

TEST(RunLog, AFileThatCannotBeOpenedSaysWhy) {
  LogFolder log;
  line::LogError why;
  EXPECT_FALSE(line::RunLog::open(
      log.dir.file("missing/line.log"), [](std::uint64_t) { return std::string("{}"); }, why));
  EXPECT_NE(why.text.find("No such file"), std::string::npos) << why.text;
}

}  // namespace
