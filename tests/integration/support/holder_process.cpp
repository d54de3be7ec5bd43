/*
 * Runs the helper program with pipes on its standard input and output, waits for it to report the
 * device held, and later ends it by closing the input pipe. The destructor, kill() and a failed
 * start all go through release(), which reaps the child and resets both members, so calling it
 * again does nothing.
 */
#include "support/holder_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace integration {

std::string HolderProcess::helperPath() {
  return PORT_HOLDER_PATH;
}

HolderProcess::HolderProcess(const std::string& path, const std::vector<std::string>& options,
                             const std::string& program) {
  int in[2], out[2];
  // Close-on-exec keeps the parent's ends out of the child. Had it inherited in[1], closing input_
  // would not give it end of file. The dup2 copies on descriptors 0 and 1 lose the flag and
  // survive.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe2 failed");
  }
  std::vector<std::string> args = {program};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(path);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  input_ = in[1];
  if (rc != 0) {
    ::close(out[0]);
    pid_ = -1;
    throw std::runtime_error(std::string("cannot start port-holder: ") + std::strerror(rc));
  }
  // "held\n", or nothing when it failed; the deadline only guards against a hang.
  std::string said;
  pollfd fd{out[0], POLLIN, 0};
  while (said.find('\n') == std::string::npos && ::poll(&fd, 1, 10000) > 0) {
    char buffer[64];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    said.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  if (said != "held\n") {
    // A throwing constructor runs no destructor, so the child must be reaped here.
    release();
    throw std::runtime_error("port-holder did not hold " + path);
  }
}

HolderProcess::~HolderProcess() {
  release();
}

void HolderProcess::kill() {
  // With pid_ at -1, ::kill would signal every process this one may signal.
  if (pid_ > 0) ::kill(pid_, SIGKILL);
  release();
}

void HolderProcess::release() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
  if (pid_ <= 0) return;
  // It ends as soon as its input closes; the deadline only guards against a stuck one.
  const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (process >= 0) {
    pollfd fd{process, POLLIN, 0};
    // A pidfd turns readable when its process ends.
    if (::poll(&fd, 1, 10000) <= 0) ::kill(pid_, SIGKILL);
    ::close(process);
  }
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace integration
