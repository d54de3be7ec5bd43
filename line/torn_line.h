#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace line {

// Reads `count` bytes at `offset` into `into`; false when it could not read them all.
using ReadAt = std::function<bool(std::uint64_t offset, char* into, std::size_t count)>;

// Where the last whole line of a log of `size` bytes ends: just past its last newline, 0 when
// it has none, `size` when it ends in one. The bytes after it are a torn line, a write cut
// short by a power cut. Read from the end backwards, a piece at a time, so that a long log
// costs one read when it is whole. nullopt when a read failed.
std::optional<std::uint64_t> wholeLinesEnd(std::uint64_t size, const ReadAt& readAt);

}  // namespace line
