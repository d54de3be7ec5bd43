#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace cli_tests {

// Where the program's standard output and error go.
struct Streams {
  enum class Error {
    Pipe,       // a pipe of its own, read by the test
    Closed,     // not open at all (`2>&-`)
    IntoOutput  // the same pipe as standard output (`2>&1 | ...`)
  };
  Error error = Error::Pipe;
  // When set, standard output goes to this file (such as /dev/full) instead of a pipe.
  std::string outputFile;
  // Not open at all (`<&-`, `>&-`).
  bool inputClosed = false;
  // Standard input from a pipe the test types into (see CliProcess::type).
  bool inputPipe = false;
  bool outputClosed = false;
};

// The command-line updater as a child process with its standard output and error captured.
class CliProcess {
 public:
  CliProcess(const std::string& binary, const std::vector<std::string>& args,
             const std::string& portsDir, const Streams& streams = {});
  ~CliProcess();
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  pid_t pid() const { return pid_; }
  void signal(int sig);
  // Written to the program's standard input (Streams::inputPipe), as an operator types it.
  void type(const std::string& text);
  // Waits for the exit, reading the output meanwhile; the exit code, or -1 when it had to be
  // killed at the deadline.
  int wait(std::chrono::milliseconds deadline = std::chrono::seconds(60));
  // Reads what came so far, waiting at most this long for more.
  void pump(std::chrono::milliseconds wait);
  // Reads until `text` has come on standard error (or output, when they share a pipe); false
  // at the deadline or when the program ended first.
  bool waitForError(const std::string& text, std::chrono::milliseconds deadline);
  // The reader goes away, as `head` does once it has what it wants: the test's end of the pipe
  // closes, and later writes of the program fail.
  void stopReadingError();
  void stopReadingOutput();

  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  int inFd_ = -1;
  std::string out_;
  std::string err_;
  int exitCode_ = -2;
};

std::vector<std::string> lines(const std::string& text);

}  // namespace cli_tests
