#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace elements {

// The length of the well-formed UTF-8 sequence at `at` and its code point; 0 when the bytes
// there are not one (a stray continuation byte, an overlong form, a surrogate, a cut end).
std::size_t utf8SequenceAt(std::string_view text, std::size_t at, std::uint32_t& codePoint);

}  // namespace elements
