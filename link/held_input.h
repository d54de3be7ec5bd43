#pragma once

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <string>

namespace serial {

// Bytes that a receive thread took out of the driver while it waited for a reply to end. A
// device that keeps talking fills the driver's buffer, and a full buffer stops changing just
// like a quiet line: only bytes taken out as they come tell the two apart. The chain reads
// these before anything still in the driver, so the order on the line is kept.
class HeldInput {
 public:
  void append(const char* data, std::size_t count) {
    const std::lock_guard lock(mutex_);
    bytes_.append(data, count);
  }
  std::size_t size() const {
    const std::lock_guard lock(mutex_);
    return bytes_.size();
  }
  // Takes at most `count` bytes from the front.
  std::string take(std::size_t count) {
    const std::lock_guard lock(mutex_);
    const std::size_t n = std::min(count, bytes_.size());
    std::string out = bytes_.substr(0, n);
    bytes_.erase(0, n);
    return out;
  }
  void clear() {
    const std::lock_guard lock(mutex_);
    bytes_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::string bytes_;
};

}  // namespace serial
