/*
 * Runs the simulator as a child process, reads its output line by line, sends it commands over a
 * socket and parses the report it writes. The constructor spawns the child and waits for READY;
 * from then on waitForLine(), command() and waitForPort() all draw on nextLine(), which serves
 * kept_ first, then pending_, then the pipe. A line taken by one of them is gone for the others,
 * except those command() sets aside. SimReport keeps raw value texts, which its getters convert
 * when asked.
 */
#include "support/sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "support/temp_dir.h"

extern char** environ;

namespace integration {

namespace {

using Clock = std::chrono::steady_clock;

// The early return means a non-blank character exists, so the second search cannot fail. For "  ab
// \n" first is 2 and last is 3, which gives 3 - 2 + 1 = 2 characters.
std::string trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// Waits for the child to end until `end`; its exit code, or nullopt.
std::optional<int> waitForExit(pid_t pid, Clock::time_point end) {
  // Through syscall(): this C library's header for it lacks C linkage.
  const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  // waitpid() comes before the time check, so a child that has already ended is reaped even when
  // the deadline has passed.
  for (;;) {
    int status = 0;
    const pid_t rc = ::waitpid(pid, &status, WNOHANG);
    std::optional<int> code;
    // Death by a signal is reported the way a shell does it: SIGTERM, 15, gives 143.
    if (rc == pid) code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (rc < 0 && errno != EINTR) code = -1;
    // Rounded up, 0.4 ms left still counts as 1 ms; cut down to 0 it would end the wait early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
    if (code || left.count() <= 0 || process < 0) {
      if (process >= 0) ::close(process);
      return code;
    }
    // A pidfd becomes readable when its process ends, so poll() wakes at once without a sleep
    // loop.
    pollfd fd{process, POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(left.count()));
  }
}

}  // namespace

SimProcess::SimProcess(const std::string& binary, const std::string& portsDir,
                       const std::string& name, const std::vector<std::string>& options,
                       std::chrono::milliseconds readyDeadline)
    : name_(name) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  output_ = pipeFds[0];
  // A socket rather than a pipe: send() can then refuse to raise SIGPIPE when the simulator
  // has gone.
  int controlFds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, controlFds) != 0) {
    ::close(pipeFds[1]);
    throw std::runtime_error("socketpair failed");
  }
  control_ = controlFds[0];

  std::vector<std::string> args = {binary, "--ports-dir", portsDir, "--name", name, "--control"};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the copies, so the child keeps these as its standard streams
  // while the original descriptors close at exec.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, controlFds[1], STDIN_FILENO);
  const int rc = ::posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  ::close(controlFds[1]);
  // posix_spawn() returns its error number, so the message is built from rc and not from errno.
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + binary + ": " + std::strerror(rc));
  }

  const auto line = nextLine(Clock::now() + readyDeadline);
  const std::string prefix = "READY " + name + " ";
  // The first line has to be READY; unlike in waitForPort(), nothing is skipped on the way to it.
  if (!line || line->rfind(prefix, 0) != 0) {
    // The destructor does not run for a constructor that throws, so the child is ended here.
    stop(std::chrono::seconds(5));
    throw std::runtime_error("device-sim did not get ready (got '" + line.value_or("nothing") +
                             "')");
  }
  slavePath_ = line->substr(prefix.size());
}

SimProcess::~SimProcess() {
  stop();
  if (output_ >= 0) ::close(output_);
  if (control_ >= 0) ::close(control_);
}

// Lines already kept or buffered are handed out even when `end` has passed; the deadline limits
// only the wait for new bytes. Nullopt means either the deadline or the end of the output.
std::optional<std::string> SimProcess::nextLine(Clock::time_point end) {
  if (!kept_.empty()) {
    std::string line = std::move(kept_.front());
    kept_.pop_front();
    return line;
  }
  for (;;) {
    const auto newline = pending_.find('\n');
    if (newline != std::string::npos) {
      std::string line = trim(pending_.substr(0, newline));
      // What follows the newline stays for the next call: "a\nb\nc" gives "a", then "b", and "c"
      // waits for its own newline.
      pending_.erase(0, newline + 1);
      return line;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0 || output_ < 0) return std::nullopt;
    pollfd fd{output_, POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char buffer[512];
    const ssize_t n = ::read(output_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;  // the simulator has gone
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

// Lines that do not match are dropped, so a test has to wait for lines in the order they are
// printed.
bool SimProcess::waitForLine(const std::string& wanted, std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  while (const auto line = nextLine(end)) {
    if (*line == wanted) return true;
  }
  return false;
}

bool SimProcess::command(const std::string& text, std::chrono::milliseconds deadline) {
  commandError_.clear();
  const std::string line = text + "\n";
  std::size_t sent = 0;
  while (sent < line.size()) {
    const ssize_t n = ::send(control_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      commandError_ = std::string("cannot send the command: ") + std::strerror(errno);
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  // The simulator answers with the command as it was sent, without surrounding blanks.
  const std::string echoed = trim(text);
  const std::string ok = "OK " + echoed;
  // For "nul" the answer is either "OK nul" or "ERR nul: " and a reason, and that reason becomes
  // commandError_.
  const std::string refused = "ERR " + echoed + ": ";
  const auto end = Clock::now() + deadline;
  // Lines read past here stay for waitForLine(), behind those kept before.
  std::deque<std::string> others = std::exchange(kept_, {});
  // kept_ is empty during the loop, so nextLine() cannot return a line that an earlier command()
  // had set aside.
  bool done = false;
  for (;;) {
    const auto next = nextLine(end);
    if (!next) {
      commandError_ = "no answer to '" + echoed + "'";
      break;
    }
    if (*next == ok) {
      done = true;
      break;
    }
    if (next->rfind(refused, 0) == 0) {
      commandError_ = next->substr(refused.size());
      break;
    }
    others.push_back(*next);
  }
  // Done on each way out of the loop, so the lines also survive a refusal or a missing answer.
  kept_ = std::move(others);
  return done;
}

bool SimProcess::waitForPort(std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  const std::string prefix = "READY " + name_ + " ";
  while (const auto line = nextLine(end)) {
    if (line->rfind(prefix, 0) == 0) {
      slavePath_ = line->substr(prefix.size());
      return true;
    }
  }
  return false;
}

int SimProcess::stop(std::chrono::milliseconds deadline) {
  // A repeated call, such as the destructor's after a test's own, ends here. Going on would be
  // harmful: kill() with -1 signals every process the user may signal.
  if (pid_ < 0) return -1;
  ::kill(pid_, SIGTERM);
  std::optional<int> code = waitForExit(pid_, Clock::now() + deadline);
  if (!code) {
    ::kill(pid_, SIGKILL);
    // SIGKILL only ends the child; this second wait reaps it, so that no zombie is left.
    waitForExit(pid_, Clock::now() + std::chrono::seconds(10));
    code = -1;
  }
  pid_ = -1;
  return *code;
}

// Scans for a quoted key, a colon and a value that runs to the next comma or closing brace. {"a":
// 1, "b": null} gives a as 1 and b as null, both kept as text.
SimReport SimReport::read(const std::string& path) {
  SimReport report;
  const std::string text = readFile(path);
  std::size_t pos = 0;
  for (;;) {
    const auto keyStart = text.find('"', pos);
    if (keyStart == std::string::npos) break;
    const auto keyEnd = text.find('"', keyStart + 1);
    const auto colon = text.find(':', keyEnd);
    if (keyEnd == std::string::npos || colon == std::string::npos) break;
    auto valueEnd = text.find_first_of(",}", colon);
    if (valueEnd == std::string::npos) valueEnd = text.size();
    report.fields_[text.substr(keyStart + 1, keyEnd - keyStart - 1)] =
        trim(text.substr(colon + 1, valueEnd - colon - 1));
    pos = valueEnd;
  }
  return report;
}

// NaN equals nothing, so a test comparing a missing field with 0 fails instead of passing by
// chance.
double SimReport::number(const std::string& key) const {
  const auto it = fields_.find(key);
  if (it == fields_.end() || it->second == "null" || it->second.empty()) return std::nan("");
  try {
    return std::stod(it->second);
  } catch (const std::exception&) {
    return std::nan("");
  }
}

bool SimReport::flag(const std::string& key) const {
  const auto it = fields_.find(key);
  return it != fields_.end() && it->second == "true";
}

std::optional<std::string> SimReport::text(const std::string& key) const {
  const auto it = fields_.find(key);
  if (it == fields_.end()) return std::nullopt;
  const std::string& raw = it->second;
  // The size check turns away a lone quote, which would be both front and back.
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
    // A backslash directly before the closing quote has nothing to escape and is kept as it is.
    if (raw[i] != '\\' || i + 2 >= raw.size()) {
      out += raw[i];
      continue;
    }
    const char kind = raw[++i];
    if (kind == 'u' && i + 4 < raw.size()) {
      // The simulator writes every byte outside printable ASCII as \u00XX.
      out += static_cast<char>(std::stoi(raw.substr(i + 1, 4), nullptr, 16));
      i += 4;
    } else {
      // Any other escaped character stands for itself, which undoes an escaped quote or backslash.
      out += kind;
    }
  }
  return out;
}

}  // namespace integration
