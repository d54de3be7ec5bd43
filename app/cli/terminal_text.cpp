/*
 * Two walks share one \xNN writer: terminalText and deviceText go by UTF-8 sequence and differ
 * only in doubling backslashes, while escapedBytes goes byte by byte, so valid multi-byte
 * characters are escaped there too.
 */
#include "app/cli/terminal_text.h"

#include "elements/utf8.h"

#include <cstdint>
#include <cstdio>

namespace cli {

namespace {

void appendEscaped(std::string& out, unsigned char byte) {
  // Four characters and the terminator need 5 bytes.
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\x%02x", byte);
  out += buffer;
}

}  // namespace

namespace {

bool isControl(std::uint32_t codePoint) {
  return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

std::string escaped(std::string_view text, bool doubleBackslash) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    std::uint32_t codePoint = 0;
    const std::size_t length = elements::utf8SequenceAt(text, at, codePoint);
    // Length 0 means no valid sequence starts here: one byte is escaped and decoding resumes at
    // the next, so the loop still advances.
    if (length == 0) {
      appendEscaped(out, static_cast<unsigned char>(text[at]));
      ++at;
      continue;
    }
    if (doubleBackslash && codePoint == '\\') {
      out += "\\\\";
    } else if (isControl(codePoint)) {
      // A C1 character has two bytes in UTF-8: U+009B is C2 9B and becomes \xc2\x9b.
      for (std::size_t i = 0; i < length; ++i) {
        appendEscaped(out, static_cast<unsigned char>(text[at + i]));
      }
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

}  // namespace

std::string terminalText(std::string_view text) {
  return escaped(text, false);
}

std::string deviceText(std::string_view text) {
  return escaped(text, true);
}

std::string escapedBytes(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '\\') {
      out += "\\\\";
    } else if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      appendEscaped(out, b);
    }
  }
  return out;
}

}  // namespace cli
