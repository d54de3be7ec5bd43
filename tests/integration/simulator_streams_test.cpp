// The device simulator started with its standard streams closed, as a launcher may start it:
// its pseudo-terminal must not take their descriptors, or a warning meant for standard error
// would reach the updater as a device answer.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "support/temp_dir.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

std::string descriptorTarget(pid_t pid, int fd) {
  char target[256];
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

TEST(SimulatorStreams, ClosedStandardStreamsAreOpenedOnDevNull) {
  integration::TempDir dir;
  const std::string ports = dir.file("ports");
  std::vector<std::string> args = {DEVICE_SIM_PATH, "--ports-dir", ports, "--name", "COM7"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addclose(&actions, fd);
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, DEVICE_SIM_PATH, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // With standard output closed there is no READY line: the published link says it is up.
  std::error_code ec;
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (!std::filesystem::is_symlink(ports + "/COM7", ec) &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(10ms);
  }
  const std::string slave = std::filesystem::read_symlink(ports + "/COM7", ec).string();
  ASSERT_FALSE(slave.empty()) << "the simulator did not publish its port";
  for (int fd = 0; fd <= 2; ++fd) EXPECT_EQ(descriptorTarget(pid, fd), "/dev/null") << fd;

  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
