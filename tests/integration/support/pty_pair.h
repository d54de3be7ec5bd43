#pragma once

#include <chrono>
#include <string>

namespace integration {

// A pseudo-terminal that a test plays the device on: the test reads and writes the master,
// the code under test opens the slave by its path. A slave descriptor is kept open as well,
// as the simulator does, so the pair lives on while the code under test closes and reopens.
class PtyPair {
 public:
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& slavePath() const { return slavePath_; }
  int keptSlave() const { return slave_; }

  void send(const std::string& bytes);
  // Reads from the master until `count` bytes came or the deadline passed.
  std::string receive(std::size_t count, std::chrono::milliseconds deadline);
  // Closes both sides held here, as unplugging the device would.
  void hangUp();

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};

}  // namespace integration
