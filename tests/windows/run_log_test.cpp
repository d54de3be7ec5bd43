// The production log on Windows: a torn last line is cut off and the repair recorded first, and
// every record goes to the file the path names when it is written (renamed away, deleted).
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "line/run_log.h"

namespace {

namespace fs = std::filesystem;

// A folder of the test's own under the temporary folder, removed with what is in it.
class LogFolder {
 public:
  LogFolder() {
    folder_ = fs::temp_directory_path() / ("run_log_test_" + std::to_string(GetCurrentProcessId()) +
                                           "_" + std::to_string(GetTickCount64()));
    fs::create_directories(folder_);
  }
  ~LogFolder() {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  std::string path(const std::string& name = "line.log") const { return (folder_ / name).string(); }
  std::unique_ptr<line::RunLog> open(line::LogError& why) const {
    return line::RunLog::open(
        path(), [](std::uint64_t bytes) { return "{\"dropped\":" + std::to_string(bytes) + "}"; },
        why);
  }

 private:
  fs::path folder_;
};

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(RunLog, ATornLastLineIsCutOffAndTheRepairRecordedFirst) {
  LogFolder folder;
  const std::string torn = "{\"time\":\"2026-12";
  write(folder.path(), "{\"a\":1}\n" + torn);
  line::LogError why;
  auto log = folder.open(why);
  ASSERT_TRUE(log) << why.text;
  const std::string repair = "{\"dropped\":" + std::to_string(torn.size()) + "}\n";
  EXPECT_EQ(read(folder.path()), "{\"a\":1}\n" + repair);
  ASSERT_TRUE(log->append("{\"b\":2}", why)) << why.text;
  EXPECT_EQ(read(folder.path()), "{\"a\":1}\n" + repair + "{\"b\":2}\n");
}

TEST(RunLog, EachRecordGoesToTheFileAtThePath) {
  LogFolder folder;
  line::LogError why;
  auto log = folder.open(why);
  ASSERT_TRUE(log) << why.text;
  ASSERT_TRUE(log->append("{\"first\":1}", why)) << why.text;
  // Renamed away between two records, as a rotation does: the log holds no file open then.
  ASSERT_TRUE(MoveFileA(folder.path().c_str(), folder.path("line.log.1").c_str()));
  ASSERT_TRUE(log->append("{\"second\":2}", why)) << why.text;
  EXPECT_EQ(read(folder.path("line.log.1")), "{\"first\":1}\n");
  EXPECT_EQ(read(folder.path()), "{\"second\":2}\n");
  ASSERT_TRUE(DeleteFileA(folder.path().c_str()));
  ASSERT_TRUE(log->append("{\"third\":3}", why)) << why.text;
  EXPECT_EQ(read(folder.path()), "{\"third\":3}\n");
}

}  // namespace
