#pragma once

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "link/serial_backend.h"

namespace testing_support {

// The state of a scripted serial line, kept by the test while the port element owns the
// backend. Chunks are delivered the way the shells do: one notification, then the read.
struct FakeLine {
  std::vector<std::string> ports;   // what listing reports
  std::set<std::string> openable;   // names that open
  std::vector<std::string> log;     // "open COM3", "close", "write <n>"
  std::string written;              // every byte written, in order
  std::vector<std::string> writes;  // each write on its own
  std::string queue;                // bytes waiting to be read
  std::function<void()> notification;
  bool open = false;
  std::function<void(const std::string&)> onWrite;  // the scripted device listens here
  serial::Reception reception = serial::Reception::WholeReply;
  std::size_t refuseAfter = std::string::npos;  // the line takes this many bytes, then no more
  int discards = 0;
  int aborts = 0;
  bool gone = false;   // the line hung up
  bool drains = true;  // what a drain reports
  bool cut = false;    // the reply being read never went quiet
  int drainCalls = 0;
  int lists = 0;     // how often the ports were listed
  std::string node;  // the device node of the port last opened or tried

  // Puts bytes on the line and runs one receive notification, as a receive thread would.
  void deliver(const std::string& chunk) {
    queue += chunk;
    if (open && notification) notification();
  }
  // The device goes away: the last notification a receive thread gives, with whatever came
  // before the hang-up still waiting.
  void hangUp() {
    gone = true;
    // A copy: the chain may close the port, which drops the line's own.
    if (!open || !notification) return;
    const std::function<void()> last = notification;
    last();
  }
};

class FakeBackend : public serial::SerialBackend {
 public:
  explicit FakeBackend(FakeLine& line) : line_(line) {}
  std::vector<std::string> listFreePorts() override {
    ++line_.lists;
    return line_.ports;
  }
  bool open(const std::string& name, std::function<void()> notification) override {
    line_.log.push_back("open " + name);
    line_.node = "/dev/fake-" + name;
    if (!line_.openable.count(name)) return false;
    line_.open = true;
    line_.gone = false;
    line_.reception = serial::Reception::WholeReply;
    line_.notification = std::move(notification);
    return true;
  }
  void close() override {
    line_.log.push_back("close");
    line_.open = false;
    line_.notification = nullptr;
  }
  std::optional<std::size_t> write(std::string_view bytes) override {
    if (!line_.open) return std::nullopt;
    const std::size_t room =
        line_.refuseAfter == std::string::npos
            ? bytes.size()
            : std::min(bytes.size(),
                       line_.refuseAfter - std::min(line_.refuseAfter, line_.written.size()));
    const std::string_view taken = bytes.substr(0, room);
    line_.written += taken;
    line_.writes.emplace_back(taken);
    if (line_.onWrite) line_.onWrite(std::string(taken));
    return taken.size();
  }
  bool drain() override {
    line_.log.push_back("drain");
    ++line_.drainCalls;
    return line_.open && line_.drains;
  }
  void setReception(serial::Reception reception) override { line_.reception = reception; }
  void discardInput() override {
    ++line_.discards;
    line_.queue.clear();
  }
  void abortTransfers() override { ++line_.aborts; }
  std::size_t bytesWaiting() override { return line_.queue.size(); }
  bool lineGone() const override { return line_.gone; }
  bool replyCut() const override { return line_.cut; }
  std::string deviceNode() const override { return line_.node; }
  std::optional<std::string> read(std::size_t count) override {
    const std::size_t n = std::min(count, line_.queue.size());
    std::string out = line_.queue.substr(0, n);
    line_.queue.erase(0, n);
    return out;
  }

 private:
  FakeLine& line_;
};

}  // namespace testing_support
