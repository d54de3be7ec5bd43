/*
 * Searches backwards through a caller-supplied reader for the newline that closes the last whole
 * line.
 */
#include "line/torn_line.h"

#include <algorithm>
#include <array>

namespace line {

std::optional<std::uint64_t> wholeLinesEnd(std::uint64_t size, const ReadAt& readAt) {
  std::array<char, 4096> piece{};
  for (std::uint64_t end = size; end > 0;) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(end, piece.size()));
    const std::uint64_t from = end - count;
    if (!readAt(from, piece.data(), count)) return std::nullopt;
    for (std::size_t i = count; i > 0; --i) {
      // A newline at piece[9] with from at 4096 gives i = 10, so the result is 4106.
      if (piece[i - 1] == '\n') return from + i;
    }
    end = from;
  }
  return 0;
}

}  // namespace line
