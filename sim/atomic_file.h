#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace devsim {

// Replaces `path` in one step (temp file in the same folder, then rename), so a reader never
// sees a half-written file. Throws std::system_error.
void WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes);
void WriteFileAtomically(const std::string& path, const std::string& text);

}  // namespace devsim
