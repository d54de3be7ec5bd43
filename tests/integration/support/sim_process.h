#pragma once

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace integration {

// One device simulator as a child process: it publishes its pseudo-terminal as the symbolic
// link <portsDir>/<name>, and is stopped (SIGTERM, then SIGKILL past a deadline) when the
// object goes. Every wait has a deadline, so a stuck simulator fails a test instead of
// hanging it.
//
// It always runs with its control channel on its standard input, so a test can change the
// device at the far end of the open port (command()).
class SimProcess {
 public:
  // Starts the simulator and waits for its READY line; throws std::runtime_error with the
  // reason when it does not come.
  SimProcess(const std::string& binary, const std::string& portsDir, const std::string& name,
             const std::vector<std::string>& options,
             std::chrono::milliseconds readyDeadline = std::chrono::seconds(10));
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  const std::string& slavePath() const { return slavePath_; }

  // Waits for the next output line equal to `line`; false at the deadline.
  bool waitForLine(const std::string& line, std::chrono::milliseconds deadline);

  // Sends one control command, e.g. "device QUORVANDELL A2 8.3", "absent", "nul", "banner 40",
  // "hangup 500", and waits until the simulator says it has taken effect. False when it refused
  // it (commandError() says why) or did not answer by the deadline. Output lines that came
  // before the answer are kept for waitForLine().
  bool command(const std::string& text,
               std::chrono::milliseconds deadline = std::chrono::seconds(10));
  const std::string& commandError() const { return commandError_; }

  // Waits for the port to come back after it went away ("hangup", --reenumerate-after-pusk);
  // slavePath() then names the new pty. False at the deadline.
  bool waitForPort(std::chrono::milliseconds deadline);
  // Asks the simulator to stop and waits for it; its exit code, or -1 when it had to be
  // killed.
  int stop(std::chrono::milliseconds deadline = std::chrono::seconds(10));

 private:
  std::optional<std::string> nextLine(std::chrono::steady_clock::time_point end);

  pid_t pid_ = -1;
  int output_ = -1;
  int control_ = -1;
  std::string pending_;
  // Whole lines that command() read past.
  std::deque<std::string> kept_;
  std::string slavePath_;
  std::string name_;
  std::string commandError_;
};

// The simulator's JSON report: one flat object of numbers, booleans and nulls.
class SimReport {
 public:
  // Empty when the file is missing or holds no fields.
  static SimReport read(const std::string& path);

  bool has(const std::string& key) const { return fields_.count(key) != 0; }
  double number(const std::string& key) const;  // NaN when missing or null
  bool flag(const std::string& key) const;      // true only for "true"
  // A string value with its escapes undone; nullopt when missing or not a string.
  std::optional<std::string> text(const std::string& key) const;
  std::size_t size() const { return fields_.size(); }

 private:
  std::map<std::string, std::string> fields_;
};

}  // namespace integration
