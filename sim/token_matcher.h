#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace devsim {

// Finds a fixed command word in a byte stream. The words the device knows ("VERS", "PUSK") have
// no prefix that is also a suffix, so on a mismatch only the current byte can restart a match.
class TokenMatcher {
 public:
  explicit constexpr TokenMatcher(std::string_view token) : token_(token) {}

  // Returns how many bytes (earlier partial match plus this byte) turned out not to belong to
  // the word; `complete` is set when the whole word has just been seen.
  std::size_t Feed(std::uint8_t byte, bool& complete) {
    complete = false;
    const std::size_t before = matched_;
    if (byte == Char(matched_)) {
      if (++matched_ == token_.size()) {
        matched_ = 0;
        complete = true;
      }
      return 0;
    }
    matched_ = byte == Char(0) ? 1 : 0;
    return before + 1 - matched_;
  }

  std::size_t matched() const { return matched_; }
  std::string_view token() const { return token_; }
  void Reset() { matched_ = 0; }

 private:
  std::uint8_t Char(std::size_t i) const { return static_cast<std::uint8_t>(token_[i]); }

  std::string_view token_;
  std::size_t matched_ = 0;
};

}  // namespace devsim
