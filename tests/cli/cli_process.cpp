/*
 * Runs a program as a child with its standard streams wired to pipes, a file or nothing, and
 * collects what it prints. The constructor spawns it. Output is read only in pump(), which wait()
 * and waitForError() call in a loop, so a child that fills a pipe stalls until one of them runs.
 * Only wait() records an exit code; the destructor kills and reaps a child that has none.
 */
#include "cli_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace cli_tests {

CliProcess::CliProcess(const std::string& binary, const std::vector<std::string>& args,
                       const std::string& portsDir, const Streams& streams) {
  int out[2];
  // -1 marks a pipe that was not made; the fields take it over, and polling, closing and type()
  // skip it.
  int err[2] = {-1, -1};
  int in[2] = {-1, -1};
  // Close-on-exec keeps the raw pipe ends out of the child, while the copies dup2 makes at 0, 1
  // and 2 survive. A child holding in[1] would never see its input end.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (streams.inputPipe && ::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (streams.error == Streams::Error::Pipe && ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (streams.outputClosed) {
    posix_spawn_file_actions_addclose(&actions, 1);
  } else if (streams.outputFile.empty()) {
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, streams.outputFile.c_str(), O_WRONLY, 0);
  }
  if (streams.inputClosed) posix_spawn_file_actions_addclose(&actions, 0);
  if (streams.inputPipe) posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  switch (streams.error) {
    case Streams::Error::Pipe:
      posix_spawn_file_actions_adddup2(&actions, err[1], 2);
      break;
    case Streams::Error::Closed:
      posix_spawn_file_actions_addclose(&actions, 2);
      break;
    case Streams::Error::IntoOutput:
      posix_spawn_file_actions_adddup2(&actions, out[1], 2);
      break;
  }
  std::vector<std::string> argStore = {binary};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into argStore's strings, so it must be complete before this loop and
  // outlive the spawn.
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  for (char** e = environ; *e != nullptr; ++e) {
    // An inherited setting is dropped so that the one added below is the only one; 18 is the
    // prefix length, "=" included.
    if (std::strncmp(*e, "UPDATER_PORTS_DIR=", 18) != 0) envStore.emplace_back(*e);
  }
  envStore.push_back("UPDATER_PORTS_DIR=" + portsDir);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  const int rc = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // While the parent held a write end, the pipe would never report end of file.
  if (err[1] >= 0) ::close(err[1]);
  if (in[0] >= 0) ::close(in[0]);
  inFd_ = in[1];
  outFd_ = out[0];
  errFd_ = err[0];
  // posix_spawn returns the error number instead of setting errno.
  if (rc != 0) throw std::runtime_error("cannot start " + binary + ": " + std::strerror(rc));
}

CliProcess::~CliProcess() {
  // -2 means not yet collected. After wait() has reaped the child, its pid may belong to another
  // process and must not be signalled.
  if (exitCode_ == -2 && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  stopReadingOutput();
  stopReadingError();
  if (inFd_ >= 0) ::close(inFd_);
}

void CliProcess::signal(int sig) {
  ::kill(pid_, sig);
}

void CliProcess::type(const std::string& text) {
  if (inFd_ >= 0 && ::write(inFd_, text.data(), text.size()) < 0) {
    throw std::runtime_error("the program's input is closed");
  }
}

void CliProcess::stopReadingError() {
  if (errFd_ >= 0) ::close(errFd_);
  errFd_ = -1;
}

void CliProcess::stopReadingOutput() {
  if (outFd_ >= 0) ::close(outFd_);
  outFd_ = -1;
}

void CliProcess::pump(std::chrono::milliseconds wait) {
  // A closed end is left out (poll skips a negative descriptor).
  pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
  if (::poll(fds, 2, static_cast<int>(wait.count())) <= 0) return;
  char buf[4096];
  for (int i = 0; i < 2; ++i) {
    // After a hang-up, reads still drain what is buffered, then return 0 and add nothing.
    if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP))) {
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) (i == 0 ? out_ : err_).append(buf, static_cast<std::size_t>(n));
    }
  }
}

bool CliProcess::waitForError(const std::string& text, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  // Without an error pipe the text is looked for in the output; the reference sees each append by
  // pump().
  const std::string& seen = errFd_ >= 0 ? err_ : out_;
  while (seen.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > end) return false;
    siginfo_t info{};
    // Whether it has ended, leaving it to wait() to collect.
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid_) {
      pump(std::chrono::milliseconds(0));
      return seen.find(text) != std::string::npos;
    }
    pump(std::chrono::milliseconds(50));
  }
  return true;
}

int CliProcess::wait(std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    // Reading comes before the exit check, so a child blocked on a full pipe can go on and finish.
    pump(std::chrono::milliseconds(50));
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // Whatever is still in the pipes.
      for (int i = 0; i < 20; ++i) pump(std::chrono::milliseconds(0));
      // Death by a signal is reported as shells do: SIGKILL, 9, gives 137.
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exitCode_;
    }
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      // Being other than -2, this also tells the destructor that the child is already reaped.
      exitCode_ = -1;
      return -1;
    }
  }
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // A final newline adds no empty item: "a\nb\n" gives two, "a\n\nb" three, empty text none.
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace cli_tests
