// The production log's file: a reader can trust every line that ends in a newline, whatever
// happened while it was written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <fstream>

#include "app/cli/run_log.h"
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

TEST(RunLog, ATornLineLeftBehindIsEndedBeforeTheNextRecord) {
  integration::TempDir dir;
  const std::string path = dir.file("line.log");
  writeFile(path, "{\"a\":1}\n{\"time\":\"2026-12");  // a power cut in the middle of a line
  std::string why;
  auto log = cli::RunLog::open(path, why);
  ASSERT_TRUE(log) << why;
  ASSERT_TRUE(log->append("{\"b\":2}", why)) << why;
  EXPECT_EQ(integration::readFile(path), "{\"a\":1}\n{\"time\":\"2026-12\n{\"b\":2}\n");
}

TEST(RunLog, ALineThatDoesNotFitIsCutOffAgainAndSaidSo) {
  integration::TempDir dir;
  const std::string path = dir.file("line.log");
  std::string why;
  auto log = cli::RunLog::open(path, why);
  ASSERT_TRUE(log) << why;
  ASSERT_TRUE(log->append("{\"first\":1}", why)) << why;
  {
    FileSizeLimit full(20);
    EXPECT_FALSE(log->append("{\"second\":\"this record does not fit\"}", why));
  }
  EXPECT_NE(why.find("too large"), std::string::npos) << why;
  EXPECT_EQ(integration::readFile(path), "{\"first\":1}\n");
  // Room again: the next record follows the last whole one.
  ASSERT_TRUE(log->append("{\"third\":3}", why)) << why;
  EXPECT_EQ(integration::readFile(path), "{\"first\":1}\n{\"third\":3}\n");
}

TEST(RunLog, AFileThatCannotBeOpenedSaysWhy) {
  integration::TempDir dir;
  std::string why;
  EXPECT_FALSE(cli::RunLog::open(dir.file("missing/line.log"), why));
  EXPECT_NE(why.find("No such file"), std::string::npos) << why;
}

}  // namespace
