#pragma once

#include <cstdint>

#include "token_matcher.h"

namespace devsim {

// Counts what reaches a line with nobody at its far end, and the "VERS" queries among it: what
// a host that looks for a device sends into the void.
class QueryCounter {
 public:
  void Feed(std::uint8_t byte) {
    ++bytes_;
    bool complete = false;
    vers_.Feed(byte, complete);
    if (complete) ++queries_;
  }
  std::uint64_t bytes() const { return bytes_; }
  std::uint32_t queries() const { return queries_; }

 private:
  TokenMatcher vers_{"VERS"};
  std::uint64_t bytes_ = 0;
  std::uint32_t queries_ = 0;
};

}  // namespace devsim
