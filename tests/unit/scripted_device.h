#pragma once

#include <deque>
#include <optional>
#include <string>

#include "fake_serial.h"
#include "recorder.h"
#include "sample_image.h"

namespace testing_support {

// A bootloader in memory: answers "VERS", takes 256-byte blocks, answers each with its own
// running CRC (worked out bit by bit), the last one with "FZ", then records what follows.
class ScriptedDevice {
 public:
  std::string id = "QUORVANDELL A1 8.5";
  int blocks = 508;
  std::optional<int> wrongCrcAt;
  std::optional<int> silentAt;
  bool finalMark = true;  // false: the last block is answered by its CRC alone, without "FZ"

  std::string image;       // image bytes received
  std::string afterFinal;  // bytes received after the final reply
  int queries = 0;
  std::deque<std::string> outbox;

  explicit ScriptedDevice(FakeLine& line) {
    line.onWrite = [this](const std::string& bytes) { receive(bytes); };
  }

  // Hands every queued answer to the line, as the receive thread would, until none is left.
  void answerAll(FakeLine& line) {
    while (!outbox.empty()) {
      const std::string chunk = outbox.front();
      outbox.pop_front();
      line.deliver(chunk);
    }
  }

 private:
  void receive(const std::string& bytes) {
    for (char ch : bytes) {
      if (finalSent_) {
        afterFinal += ch;
      } else if (!identified_) {
        pending_ += ch;
        if (pending_.size() >= 4 && pending_.compare(pending_.size() - 4, 4, "VERS") == 0) {
          ++queries;
          identified_ = true;
          outbox.push_back(id);
        }
      } else {
        image += ch;
        crc_ = referenceCrc(crc_, std::string(1, ch));
        if (image.size() % 256 == 0) blockDone(static_cast<int>(image.size() / 256) - 1);
      }
    }
  }
  void blockDone(int k) {
    if (silentAt && *silentAt == k) return;
    std::uint16_t crc = crc_;
    if (wrongCrcAt && *wrongCrcAt == k) crc ^= 0x0001;
    if (k == blocks - 1) {
      outbox.push_back(blockReply(crc) + (finalMark ? "FZ" : ""));
      finalSent_ = true;
    } else {
      outbox.push_back(blockReply(crc));
    }
  }

  bool identified_ = false;
  bool finalSent_ = false;
  std::string pending_;
  std::uint16_t crc_ = 0xFFFF;
};

}  // namespace testing_support
