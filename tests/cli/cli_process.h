#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace cli_tests {

// The command-line updater as a child process with its standard output and error captured.
class CliProcess {
 public:
  CliProcess(const std::string& binary, const std::vector<std::string>& args,
             const std::string& portsDir);
  ~CliProcess();
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  void signal(int sig);
  // Waits for the exit, reading the output meanwhile; the exit code, or -1 when it had to
  // be killed at the deadline.
  int wait(std::chrono::milliseconds deadline = std::chrono::seconds(60));
  // Reads what came so far, waiting at most this long for more.
  void pump(std::chrono::milliseconds wait);

  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  std::string out_;
  std::string err_;
  int exitCode_ = -2;
};

std::vector<std::string> lines(const std::string& text);

}  // namespace cli_tests
