/*
 * Decodes one UTF-8 sequence: the lead byte fixes the length and the smallest value that length
 * may carry, each continuation byte adds six bits, and the range is checked last.
 */
#include "elements/utf8.h"

namespace elements {

// `at` must be below text.size(); after a 0 return, `codePoint` may hold a partial value.
std::size_t utf8SequenceAt(std::string_view text, std::size_t at, std::uint32_t& codePoint) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  std::uint32_t min = 0;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, codePoint = lead & 0x1Fu, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, codePoint = lead & 0x0Fu, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, codePoint = lead & 0x07u, min = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (next & 0x3Fu);
  }
  const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
  // C0 80 decodes to 0, below the two-byte minimum 0x80, hence overlong.
  if (codePoint < min || codePoint > 0x10FFFF || surrogate) return 0;
  return length;
}

}  // namespace elements
