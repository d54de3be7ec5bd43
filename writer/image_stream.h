#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace writer {

// The firmware image as the writer reads it: its own copy, read one byte at a time from
// position 0 upward. Nothing moves the position back, so a run sends the image once.
class ImageStream {
 public:
  explicit ImageStream(std::span<const std::uint8_t> image) : bytes_(image.begin(), image.end()) {}

  // The byte at the read position, which then advances; past the end 0, and the position
  // stays where it is.
  std::uint8_t readByte() { return position_ < bytes_.size() ? bytes_[position_++] : 0; }
  std::size_t position() const { return position_; }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

}  // namespace writer
